/*
 * Writes and removes the registry entries through which COM finds the module's classes. Each
 * template gets a key under CLSID with its name, and below that an InprocServer32 key with the
 * module's path and threading model; unregistering deletes the class key with everything under it.
 * Both directions stop at the first error and return it as an HRESULT, and what was changed before
 * it stays changed.
 */
#include "platform/com_server.h"
#include "platform/guarded.h"
#include "platform/handles.h"
#include "platform/wide_api.h"
#include "platform/wide_string.h"

namespace qx {
namespace {

// The path of the module that holds this code; empty when the system does not tell.
WideString GetModulePath() {
  constexpr DWORD kLongestPath = 32768;
  // A static object lies in the module's own image, as a local would not, so its address leads to
  // this module and not to the host program.
  static const WCHAR addressInModule = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &addressInModule, &module)) {
    return {};
  }
  WideString path(kLongestPath, 0);
  // The result is the length without the terminator, or 0 on failure, which leaves the path empty
  // and makes RegisterServer return E_FAIL.
  path.resize(GetModuleFileNameW(module, path.data(), kLongestPath));
  return path;
}

WideString GetClassKey(const CFactoryTemplate& entry) {
  return QX_WIDE("CLSID\\") + FormatGuid(*entry.m_ClsID);
}

// A null `valueName` sets the key's default value.
LSTATUS WriteString(const WideString& keyName, const WCHAR* valueName, const WideString& text) {
  HKEY key = nullptr;
  const LSTATUS status = WideRegCreateKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0,
                                            KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const UniqueKey owner(key);
  // The size is in bytes and includes the terminator: "Both" counts as 5 characters.
  return WideRegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LSTATUS RegisterClassKeys(const CFactoryTemplate& entry, const WideString& modulePath) {
  const WideString classKey = GetClassKey(entry);
  const WideString serverKey = classKey + QX_WIDE("\\InprocServer32");
  LSTATUS status = WriteString(classKey, nullptr, entry.m_Name);
  if (status == ERROR_SUCCESS) status = WriteString(serverKey, nullptr, modulePath);
  if (status == ERROR_SUCCESS) {
    status = WriteString(serverKey, QX_WIDE("ThreadingModel"), QX_WIDE("Both"));
  }
  return status;
}

}  // namespace

HRESULT RegisterServer(FactoryTemplates templates) noexcept {
  return Guarded([&]() -> HRESULT {
    const WideString modulePath = GetModulePath();
    if (modulePath.empty()) return E_FAIL;
    for (const CFactoryTemplate& entry : templates) {
      const LSTATUS status = RegisterClassKeys(entry, modulePath);
      if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
  });
}

HRESULT UnregisterServer(FactoryTemplates templates) noexcept {
  return Guarded([&]() -> HRESULT {
    for (const CFactoryTemplate& entry : templates) {
      const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, GetClassKey(entry).c_str());
      // A class without a key counts as removed, so unregistering twice succeeds.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return HRESULT_FROM_WIN32(status);
      }
    }
    return S_OK;
  });
}

}  // namespace qx
