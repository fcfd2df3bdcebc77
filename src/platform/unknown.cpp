#include "platform/unknown.h"

namespace qx {

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IUnknown) return GetInterface<IUnknown>(&m_inner, object);
  if (!object) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingRelease() {
  const ULONG left = --m_references;
  if (left == 0) {
    // The destructor may wait for a callback that takes and drops a reference of its own.
    m_references = 1;
    delete this;
  }
  return left;
}

}  // namespace qx
