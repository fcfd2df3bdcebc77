// The time table of an MPEG program stream: for each pack that starts a key picture, the time of
// that picture and the pack's offset in the file. A worker thread of its own builds it into the
// store that the host registered, and tells the host the outcome through its callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32.h"
#include "platform/worker_thread.h"
#include "qx/enums.h"
#include "qx/media_detect.h"

struct ITimeTableStore;

namespace QXMP {
class InputStream;
}

namespace qx {

using QXMP::InputStream;

class MpegPackCheck;

class CTimeTableBuilder {
 public:
  CTimeTableBuilder() = default;
  CTimeTableBuilder(const CTimeTableBuilder&) = delete;
  CTimeTableBuilder& operator=(const CTimeTableBuilder&) = delete;
  /// Stops a running worker first.
  ~CTimeTableBuilder();

  /// Stops a running worker, then starts one on `path` with the pack scanner of `formatCode` (a
  /// QXPROBEFORMAT). True when it runs: then exactly one callback comes, on the worker thread.
  /// False for a path of MAX_PATH characters or more, an empty or missing file, or when no thread
  /// can be created. A `disabled` build ends at once with QXTTRESULT_STORE_FAILED.
  bool Start(const WCHAR* path, uint32_t formatCode, TimeTableCallback callback, void* context,
             bool disabled);

  /// The percentage of the file that the worker has scanned and let go of.
  int64_t GetProgress() const;

  /// Cancels a running worker and waits for it, callback included. From inside the callback it
  /// only cancels: the worker then touches nothing of the builder any more.
  bool Stop();

 private:
  enum class ScanEnd { kComplete, kCancelled, kFailed };

  static void ThreadProc(void* builder);
  // Hands the result to the host. The worker's last touch of the builder: the host may free it
  // from inside the callback.
  void NotifyCompletion(QXTTRESULT result);

  // The worker's body (build_table.cpp).
  QXTTRESULT BuildTable();
  QXTTRESULT FillTable(ITimeTableStore& store, uint32_t table);
  ScanEnd ScanFile(InputStream& stream, MpegPackCheck& scanner, ITimeTableStore& store,
                   uint32_t table);

  // Cancels and ends the running worker, and any that a callback starts meanwhile.
  void StopWorkers(std::unique_lock<std::mutex>& lock);

  TimeTableCallback m_pfnCallback = nullptr;
  void* m_pCallbackContext = nullptr;
  std::atomic<uint32_t> m_bCancel = 0;
  WorkerThread m_hThread;
  std::atomic<int64_t> m_nFileSize = 0;
  std::atomic<int64_t> m_nBytesDone = 0;  // The file offset of the data still buffered.
  WCHAR m_szPath[MAX_PATH] = {};
  uint32_t m_nFormat = 0;
  bool m_bDisabled = false;

  // Start, Stop and the destructor may meet when the callback calls back into the builder: the
  // lock guards the hand-over of m_hThread, and is never held while a thread is awaited.
  std::mutex m_mutex;
  bool m_bClosing = false;  // Set by the destructor: no worker starts any more.
};

}  // namespace qx
