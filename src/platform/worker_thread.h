// A thread of the module's own.
#pragma once

#include "platform/handles.h"

namespace qx {

/// Owns a thread that runs one function. While the thread runs, the module stays loaded: it holds
/// a ModuleLock, so that DllCanUnloadNow says no, and on Windows a reference to the module, which
/// it gives up only as it exits.
class WorkerThread {
 public:
  using Entry = void (*)(void* argument);

  WorkerThread() = default;
  WorkerThread(WorkerThread&&) = default;
  WorkerThread& operator=(WorkerThread&&) = default;
  ~WorkerThread() { Finish(); }

  /// Runs `entry(argument)` on a new thread; an empty object when no thread could be created.
  /// What `entry` throws ends it and goes no further.
  static WorkerThread Start(Entry entry, void* argument);

  explicit operator bool() const { return m_hThread != nullptr; }

  /// Whether the calling thread is this one.
  bool IsCurrent() const;

  /// Waits without a time limit for the thread to end and lets go of it. The thread itself cannot
  /// wait for its own end, so from there this only lets go.
  void Finish();

 private:
  explicit WorkerThread(HANDLE thread) : m_hThread(thread) {}

  UniqueHandle m_hThread;
};

}  // namespace qx
