#pragma once

#include <atomic>

namespace qx {

/// Keeps the module loaded: DllCanUnloadNow says no while any of these exists.
class ModuleLock {
 public:
  ModuleLock() { Acquire(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  ~ModuleLock() { Release(); }

  static void Acquire() { ++s_count; }
  static void Release() { --s_count; }
  static bool IsHeld() { return s_count > 0; }

 private:
  static inline std::atomic<int> s_count = 0;
};

}  // namespace qx
