// The time-table builder behind ITimeTableInfo.
#include "detect/media_detect.h"

namespace qx {

// No worker starts until the time-table builder is in place, so there is none to stop or free.

void TimeTableWorkerDeleter::operator()(TimeTableWorker* /*worker*/) const {}

bool QXMediaDetect::StartTimeTableWorker(const WCHAR* /*path*/, QXPROBEFORMAT /*probe*/,
                                         TimeTableCallback /*callback*/, void* /*context*/) {
  return false;
}

uint32_t QXMediaDetect::GetTimeTableProgress() const { return 0; }

void QXMediaDetect::StopTimeTableWorker() {}

}  // namespace qx
