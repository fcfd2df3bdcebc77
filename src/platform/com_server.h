// The four duties of an in-process COM server, for the classes of a template table.
#pragma once

#include <span>

#include "platform/unknown.h"
#include "platform/win32.h"

namespace qx {

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  /// Creates an object without references, or answers null with the reason in `result`. It
  /// throws nothing: the factory's barrier still turns what it might throw into a code.
  CUnknown* (*m_lpfnNew)(IUnknown* outer, HRESULT* result);
};

using FactoryTemplates = std::span<const CFactoryTemplate>;

// Each of these is an exception barrier: what its work throws comes back as a code.
HRESULT GetClassObject(FactoryTemplates templates, REFCLSID clsid, REFIID iid,
                       void** object) noexcept;

/// S_FALSE while an object, a factory, a server lock or a worker thread exists.
HRESULT CanUnloadNow() noexcept;

/// Writes HKEY_CLASSES_ROOT\CLSID\{...} for each class, with this module as its server.
HRESULT RegisterServer(FactoryTemplates templates) noexcept;

/// Removes those keys and all below them. Keys that are not there are no error.
HRESULT UnregisterServer(FactoryTemplates templates) noexcept;

}  // namespace qx
