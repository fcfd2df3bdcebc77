#pragma once

#include "platform/win32.h"
#include "support/files.h"

namespace qx::test {

/// A module loaded by its path, as a host loads the server.
class Module {
 public:
  explicit Module(const Path& path) : m_module(LoadLibraryW(Wide(path).c_str())) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (m_module) FreeLibrary(m_module);
  }

  bool IsLoaded() const { return m_module != nullptr; }

  /// An exported function by its name, or null.
  template <class Function>
  Function* Find(const char* name) const {
    if (!m_module) return nullptr;
    // Through the one function type that converts to all others without a warning.
    return reinterpret_cast<Function*>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
  }

 private:
  HMODULE m_module;
};

/// The server that the build has just made.
inline Path BuiltModulePath() { return QX_MODULE_PATH; }

}  // namespace qx::test
