// Loading the module by its path and asking it for the class factory: how a host reaches the class
// without registering it.
#pragma once

#include "qx/com.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/// The module's file name on this system.
#ifdef _WIN32
inline constexpr const char* kQXModuleFileName = "qxmediadetect.dll";
#else
inline constexpr const char* kQXModuleFileName = "qxmediadetect.so";
#endif

/// The module, loaded for the life of this object. Objects that it created must be released first.
class QXModule {
 public:
  explicit QXModule(const char* path) {
#ifdef _WIN32
    m_module = LoadLibraryA(path);
#else
    m_module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  QXModule(const QXModule&) = delete;
  QXModule& operator=(const QXModule&) = delete;
  ~QXModule() {
    if (!m_module) return;
#ifdef _WIN32
    FreeLibrary(m_module);
#else
    dlclose(m_module);
#endif
  }

  bool IsLoaded() const { return m_module != nullptr; }

  /// One of the module's exports by its name, such as "DllRegisterServer"; null when the module
  /// was not loaded or has no such export.
  template <class Function>
  Function* Find(const char* name) const {
    if (!m_module) return nullptr;
#ifdef _WIN32
    // Through the one function type that converts to all others.
    return reinterpret_cast<Function*>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
#else
    return reinterpret_cast<Function*>(dlsym(m_module, name));
#endif
  }

  /// The module's DllGetClassObject; CLASS_E_CLASSNOTAVAILABLE when the module was not loaded.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    using Entry = HRESULT STDMETHODCALLTYPE(REFCLSID, REFIID, void**);
    Entry* entry = Find<Entry>("DllGetClassObject");
    if (!entry) {
      if (object) *object = nullptr;
      return CLASS_E_CLASSNOTAVAILABLE;
    }
    return entry(clsid, iid, object);
  }

 private:
#ifdef _WIN32
  HMODULE m_module = nullptr;
#else
  void* m_module = nullptr;
#endif
};
