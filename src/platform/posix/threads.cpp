#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/posix/kernel_object.h"
#include "platform/posix/win32_api.h"

using namespace qx::posix;

namespace {

std::atomic<DWORD> g_lastThreadId = 0;

// Ids are handed out as threads first ask for theirs; 0 is no thread.
DWORD& CurrentId() {
  thread_local DWORD id = 0;
  return id;
}

// What the thread and its handle share: the handle may go before the thread ends.
struct Ending {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

struct Thread final : KernelObject {
  // A thread that still runs, or the calling one itself, goes on without its handle.
  bool Close() override {
    if (!thread.joinable()) return true;
    bool done = false;
    {
      const std::lock_guard lock(ending->mutex);
      done = ending->done;
    }
    if (done && id != GetCurrentThreadId()) {
      thread.join();
    } else {
      thread.detach();
    }
    return true;
  }

  DWORD id = 0;
  std::shared_ptr<Ending> ending = std::make_shared<Ending>();
  std::thread thread;
};

}  // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* id) {
  try {
    auto object = std::make_unique<Thread>();
    object->id = ++g_lastThreadId;
    object->thread =
        std::thread([start, parameter, threadId = object->id, ending = object->ending] {
          CurrentId() = threadId;
          start(parameter);
          const std::lock_guard lock(ending->mutex);
          ending->done = true;
          ending->ended.notify_all();
        });
    if (id) *id = object->id;
    return object.release();
  } catch (...) {
    return nullptr;  // No memory, or the system has no thread to give.
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* thread = dynamic_cast<Thread*>(static_cast<KernelObject*>(handle));
  if (!thread) return WAIT_FAILED;
  Ending& ending = *thread->ending;
  std::unique_lock lock(ending.mutex);
  const auto done = [&] { return ending.done; };
  if (milliseconds == INFINITE) {
    ending.ended.wait(lock, done);
    return WAIT_OBJECT_0;
  }
  return ending.ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0
                                                                                    : WAIT_TIMEOUT;
}

DWORD GetCurrentThreadId() {
  DWORD& id = CurrentId();
  if (id == 0) id = ++g_lastThreadId;
  return id;
}

DWORD GetThreadId(HANDLE thread) {
  auto* object = dynamic_cast<Thread*>(static_cast<KernelObject*>(thread));
  return object ? object->id : 0;
}
