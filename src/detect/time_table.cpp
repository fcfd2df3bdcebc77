// ITimeTableInfo: the time table of a program stream, built on a worker thread.
#include "detect/media_detect.h"
#include "platform/guarded.h"

namespace qx {

HRESULT QXMediaDetect::Start(const WCHAR* path, TimeTableCallback callback, void* context) {
  return Guarded([&] {
    if (!callback || !IsAcceptablePath(path)) return E_INVALIDARG;
    uint32_t probe = QXPROBEFORMAT_UNKNOWN;
    {
      MSFileInputStream stream(path);
      stream.Seek(0);
      // The host's hint is not used here: DirecTV has no time table.
      probe = ProbeContainerFormat(&stream, 0, 0, kProbeWindowSize);
    }
    if (probe == QXPROBEFORMAT_UNKNOWN || probe == QXPROBEFORMAT_MPEG2_TS) return E_FAIL;
    // S_OK promises the host its callback, so it needs a running worker.
    return StartTimeTableWorker(path, static_cast<QXPROBEFORMAT>(probe), callback, context)
               ? S_OK
               : E_FAIL;
  });
}

HRESULT QXMediaDetect::GetProgress(uint32_t* percent) {
  return Guarded([&] {
    if (!percent) return E_INVALIDARG;
    *percent = GetTimeTableProgress();
    return S_OK;
  });
}

HRESULT QXMediaDetect::Stop() {
  return Guarded([&] {
    StopTimeTableWorker();
    return S_OK;
  });
}

}  // namespace qx
