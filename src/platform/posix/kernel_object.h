#pragma once

namespace qx::posix {

/// What a HANDLE points to. CloseHandle closes and deletes it.
struct KernelObject {
  virtual ~KernelObject() = default;
  virtual bool Close() { return true; }
};

}  // namespace qx::posix
