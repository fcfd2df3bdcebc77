// What the threaded time-table tests share: the host's side of a build.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qx/media_detect.h"

namespace qx::test {

/// The results of the callbacks of one or more builds, in the order that they came.
class Outcomes {
 public:
  static void STDMETHODCALLTYPE Record(void* context, QXTTRESULT result) {
    static_cast<Outcomes*>(context)->Add(result);
  }

  void Add(QXTTRESULT result) {
    const std::lock_guard lock(m_mutex);
    m_results.push_back(result);
    m_changed.notify_all();
  }

  /// Waits for `count` results, but not for ever; answers those that came.
  std::vector<QXTTRESULT> WaitFor(size_t count = 1) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_results.size() >= count; });
    return m_results;
  }

  std::vector<QXTTRESULT> SoFar() {
    const std::lock_guard lock(m_mutex);
    return m_results;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<QXTTRESULT> m_results;
};

/// Holds the store's first write until the test lets it go on.
class WriteGate {
 public:
  static void Hold(void* context, uint32_t number) {
    if (number == 1) static_cast<WriteGate*>(context)->Wait();
  }

  void WaitUntilReached() {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_bReached; });
  }

  void Open() {
    const std::lock_guard lock(m_mutex);
    m_bOpen = true;
    m_changed.notify_all();
  }

 private:
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_bReached = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_bOpen; });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bReached = false;
  bool m_bOpen = false;
};

}  // namespace qx::test
