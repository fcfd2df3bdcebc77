/*
 * Provides module lookup and COM activation on top of the dynamic loader. CoCreateInstance finds
 * the server's path in the registry, loads it, asks its DllGetClassObject for a factory and lets
 * that create the object. The module functions rely on dladdr, which maps an address to the
 * library that contains it.
 */
#include <dlfcn.h>

#include "platform/handles.h"
#include "platform/posix/text.h"
#include "platform/posix/win32_api.h"
#include "platform/wide_string.h"

using namespace qx::posix;

namespace {

// The path of the in-process server of a class; empty when it is not registered.
std::string FindServer(REFCLSID clsid) {
  const qx::WideString name = u"CLSID\\" + qx::FormatGuid(clsid) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  const qx::UniqueKey owner(key);
  char path[4096] = "";
  // One byte less than the zeroed buffer, so the path stays terminated whatever was stored. If the
  // query fails, the buffer is still empty and so is the answer.
  DWORD size = sizeof(path) - 1;
  RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
  return path;
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* version) {
  version->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}

BOOL GetModuleHandleExW(DWORD, const WCHAR* address, HMODULE* module) {
  Dl_info info{};
  // `address` is used as an address inside the module, not as a name, whatever the flags say.
  if (dladdr(address, &info) == 0) return FALSE;
  *module = info.dli_fbase;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* path, DWORD capacity) {
  Dl_info info{};
  if (dladdr(module, &info) == 0) return 0;
  const int written = CopyText(ToUtf16(info.dli_fname), path, capacity);
  // CopyText counts the terminator, this function's answer does not; 0 means failure or too little
  // room.
  return written == 0 ? 0 : static_cast<DWORD>(written - 1);
}

HRESULT CoInitialize(void*) { return S_OK; }

void CoUninitialize() {}

// A server stays loaded: nothing here knows when its last object is gone.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  *object = nullptr;
  const std::string path = FindServer(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  // RTLD_NOW makes a server with unresolved symbols fail here and not in the middle of a later
  // call.
  void* server = dlopen(path.c_str(), RTLD_NOW);
  void* entry = server ? dlsym(server, "DllGetClassObject") : nullptr;
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;

  void* factory = nullptr;
  const HRESULT result =
      reinterpret_cast<decltype(&DllGetClassObject)>(entry)(clsid, IID_IClassFactory, &factory);
  if (FAILED(result)) return result;
  // The temporary pointer releases the factory after CreateInstance has returned.
  return qx::ComPtr<IClassFactory>(static_cast<IClassFactory*>(factory))
      ->CreateInstance(outer, iid, object);
}
