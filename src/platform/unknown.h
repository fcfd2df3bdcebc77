#pragma once

#include <atomic>

#include "platform/module_lock.h"
#include "qx/com.h"

namespace qx {

/// The base of a COM object: reference counting, identity and aggregation. The object's interfaces
/// hand their IUnknown methods to GetOwner().
class CUnknown {
 public:
  /// `outer` is the aggregating object, or null. The count of references starts at 0.
  explicit CUnknown(IUnknown* outer) : m_owner(outer ? outer : &m_inner) {}

  /// Knows IUnknown; a derived class adds its own interfaces.
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object);
  virtual ULONG NonDelegatingAddRef() { return ++m_references; }
  virtual ULONG NonDelegatingRelease();
  virtual ~CUnknown() = default;

  IUnknown* GetOwner() const { return m_owner; }

 protected:
  /// Hands out `self` with a new reference.
  template <class Interface>
  static HRESULT GetInterface(Interface* self, void** object) {
    if (!object) return E_POINTER;
    *object = self;
    self->AddRef();
    return S_OK;
  }

 private:
  // The IUnknown that never delegates: the identity of the object, or an outer object's hold on it.
  struct Inner final : IUnknown {
    explicit Inner(CUnknown& object) : self(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      return self.NonDelegatingQueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return self.NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return self.NonDelegatingRelease(); }

    CUnknown& self;
  };

  ModuleLock m_moduleLock;
  std::atomic<ULONG> m_references = 0;
  Inner m_inner{*this};
  IUnknown* m_owner;
};

/// A CUnknown that implements `Interfaces`.
template <class... Interfaces>
class ComObject : public CUnknown, public Interfaces... {
 public:
  using CUnknown::CUnknown;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final {
    return GetOwner()->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return GetOwner()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() final { return GetOwner()->Release(); }
};

}  // namespace qx
