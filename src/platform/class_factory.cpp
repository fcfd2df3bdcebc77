/*
 * Answers a COM client's request for a class with a factory bound to that class's entry in the
 * template table, and the factory then creates objects through the entry's function. Factories and
 * the objects they make take the same path to their first interface, QueryNewObject. Work that
 * might throw runs inside Guarded, so no exception crosses the COM boundary.
 */
#include <algorithm>
#include <new>

#include "platform/com_server.h"
#include "platform/guarded.h"

namespace qx {
namespace {

// Hands out an interface of a new object, which is destroyed if it has none such.
HRESULT QueryNewObject(CUnknown& created, REFIID iid, void** object) {
  // The object arrives with no references. This one holds it during the query: on success the
  // count goes 0, 1, 2, 1 and the caller owns the last; on failure it goes 0, 1, 0. The
  // non-delegating calls act on the object itself even when it is aggregated.
  created.NonDelegatingAddRef();
  const HRESULT result = created.NonDelegatingQueryInterface(iid, object);
  created.NonDelegatingRelease();
  return result;
}

class CClassFactory final : public ComObject<IClassFactory> {
 public:
  explicit CClassFactory(const CFactoryTemplate& entry) : ComObject(nullptr), m_entry(entry) {}

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IClassFactory) return GetInterface<IClassFactory>(this, object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An outer object can only control the inner one through its non-delegating IUnknown.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    return Guarded([&] {
      HRESULT result = S_OK;
      CUnknown* created = m_entry.m_lpfnNew(outer, &result);
      // A creator that answers null without setting a failure code is taken to have run out of
      // memory.
      if (!created) return FAILED(result) ? result : E_OUTOFMEMORY;
      return QueryNewObject(*created, iid, object);
    });
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    return Guarded([&] {
      // The count is shared by the whole module, so each TRUE must be paired with one FALSE.
      lock ? ModuleLock::Acquire() : ModuleLock::Release();
      return S_OK;
    });
  }

 private:
  // Refers into the caller's table, which must outlive the factory.
  const CFactoryTemplate& m_entry;
};

}  // namespace

HRESULT GetClassObject(FactoryTemplates templates, REFCLSID clsid, REFIID iid,
                       void** object) noexcept {
  return Guarded([&] {
    if (!object) return E_POINTER;
    *object = nullptr;
    const auto entry = std::ranges::find_if(
        templates, [&](const CFactoryTemplate& candidate) { return *candidate.m_ClsID == clsid; });
    if (entry == templates.end()) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CClassFactory(*entry);
    return factory ? QueryNewObject(*factory, iid, object) : E_OUTOFMEMORY;
  });
}

HRESULT CanUnloadNow() noexcept { return ModuleLock::IsHeld() ? S_FALSE : S_OK; }

}  // namespace qx
