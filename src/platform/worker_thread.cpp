#include "platform/worker_thread.h"

#include <new>

#include "platform/module_lock.h"

namespace qx {
namespace {

struct Launch {
  WorkerThread::Entry entry;
  void* argument;
  HMODULE module;  // Counted on Windows; null elsewhere.
};

#ifdef _WIN32
// Any address inside this module names it.
const char kThisModule = 0;
#endif

HMODULE HoldThisModule() {
#ifdef _WIN32
  HMODULE module = nullptr;
  // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT this adds a reference.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<const WCHAR*>(&kThisModule), &module)) {
    return module;
  }
#endif
  return nullptr;
}

void RunGuarded(const Launch& launch) noexcept {
  try {
    launch.entry(launch.argument);
  } catch (...) {
    // Nothing may leave a thread; the entry reports its own outcome.
  }
}

DWORD WINAPI ThreadStart(void* parameter) {
  const Launch launch = *static_cast<Launch*>(parameter);
  delete static_cast<Launch*>(parameter);
  RunGuarded(launch);
  ModuleLock::Release();
#ifdef _WIN32
  // The code that returns would belong to a module that the host may free meanwhile.
  if (launch.module) FreeLibraryAndExitThread(launch.module, 0);
#endif
  return 0;
}

}  // namespace

WorkerThread WorkerThread::Start(Entry entry, void* argument) {
  auto* launch = new (std::nothrow) Launch{entry, argument, nullptr};
  if (!launch) return {};
  launch->module = HoldThisModule();
  ModuleLock::Acquire();
  HANDLE thread = CreateThread(nullptr, 0, &ThreadStart, launch, 0, nullptr);
  if (!thread) {
    ModuleLock::Release();
#ifdef _WIN32
    if (launch->module) FreeLibrary(launch->module);
#endif
    delete launch;
    return {};
  }
  return WorkerThread(thread);
}

bool WorkerThread::IsCurrent() const {
  return m_hThread && GetThreadId(m_hThread.get()) == GetCurrentThreadId();
}

void WorkerThread::Finish() {
  if (!m_hThread) return;
  if (!IsCurrent()) WaitForSingleObject(m_hThread.get(), INFINITE);
  m_hThread.reset();
}

}  // namespace qx
