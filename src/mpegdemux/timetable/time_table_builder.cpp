/*
 * Runs at most one current worker thread per builder, which builds the table and then reports the
 * result through the callback. Start, Stop and the destructor all end the previous worker through
 * StopWorkers, which raises m_bCancel and waits with m_mutex released. Start writes the path,
 * format and callback after that wait, so that they do not change under a running build.
 */
#include "mpegdemux/timetable/time_table_builder.h"

#include <algorithm>
#include <string_view>

#include "base/arithmetic.h"
#include "platform/wide_api.h"

namespace qx {
namespace {

// COM for the worker thread, for as long as the worker runs.
class ComApartment {
 public:
  ComApartment() : m_bInitialised(SUCCEEDED(CoInitialize(nullptr))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    // CoUninitialize must balance each successful CoInitialize, S_FALSE included, and must not
    // follow a failed one.
    if (m_bInitialised) CoUninitialize();
  }

 private:
  bool m_bInitialised;
};

int64_t FileSize(const WCHAR* path) {
  FileStatus status{};
  return WideStat64(path, &status) == 0 ? int64_t{status.st_size} : 0;
}

}  // namespace

CTimeTableBuilder::~CTimeTableBuilder() {
  std::unique_lock lock(m_mutex);
  m_bClosing = true;
  StopWorkers(lock);
}

bool CTimeTableBuilder::Start(const WCHAR* path, uint32_t formatCode, TimeTableCallback callback,
                              void* context, bool disabled) {
  if (!path) return false;
  const std::basic_string_view<WCHAR> name(path);
  if (name.size() >= std::size(m_szPath)) return false;
  // The path is checked before the old worker is stopped, so a refused path leaves a running build
  // alone.
  const int64_t size = FileSize(path);
  if (size < 1) return false;

  std::unique_lock lock(m_mutex);
  if (m_bClosing) return false;
  StopWorkers(lock);
  std::ranges::fill(m_szPath, WCHAR{0});
  std::ranges::copy(name, m_szPath);
  m_pfnCallback = callback;
  m_pCallbackContext = context;
  m_nFormat = formatCode;
  m_bDisabled = disabled;
  m_nFileSize = size;
  m_nBytesDone = 0;
  // StopWorkers has left the flag at 1; it must be cleared before the new thread can look at it.
  m_bCancel = 0;
  m_hThread = WorkerThread::Start(&ThreadProc, this);
  return static_cast<bool>(m_hThread);
}

int64_t CTimeTableBuilder::GetProgress() const {
  const int64_t size = m_nFileSize;
  return size == 0 ? 0 : MulDiv64(m_nBytesDone, 100, size);
}

bool CTimeTableBuilder::Stop() {
  std::unique_lock lock(m_mutex);
  StopWorkers(lock);
  return true;
}

void CTimeTableBuilder::StopWorkers(std::unique_lock<std::mutex>& lock) {
  m_bCancel = 1;
  while (m_hThread) {
    // The handle is moved out under the lock, so another caller finds m_hThread empty and does not
    // finish the same thread twice.
    WorkerThread worker = std::move(m_hThread);
    lock.unlock();
    worker.Finish();
    lock.lock();
    m_bCancel = 1;  // A callback may have started another worker meanwhile.
  }
}

void CTimeTableBuilder::ThreadProc(void* builder) {
  const ComApartment apartment;
  auto& self = *static_cast<CTimeTableBuilder*>(builder);
  self.NotifyCompletion(self.BuildTable());
}

void CTimeTableBuilder::NotifyCompletion(QXTTRESULT result) {
  if (m_pfnCallback) m_pfnCallback(m_pCallbackContext, result);
}

}  // namespace qx
