// The time-table builder behind ITimeTableInfo.
#include "mpegdemux/timetable/time_table_builder.h"

#include "detect/media_detect.h"

namespace qx {

// An empty subclass of the builder, so every member used below is inherited.
class TimeTableWorker final : public CTimeTableBuilder {};

void TimeTableWorkerDeleter::operator()(TimeTableWorker* worker) const { delete worker; }

bool QXMediaDetect::StartTimeTableWorker(const WCHAR* path, QXPROBEFORMAT probe,
                                         TimeTableCallback callback, void* context) {
  // The first start creates the worker; later ones reuse the same object.
  if (!m_timeTable) m_timeTable.reset(new TimeTableWorker);
  return m_timeTable->Start(path, probe, callback, context, m_bDisableTimeTable);
}

uint32_t QXMediaDetect::GetTimeTableProgress() const {
  // Before the first start there is no worker, and progress reads 0.
  return m_timeTable ? static_cast<uint32_t>(m_timeTable->GetProgress()) : 0;
}

void QXMediaDetect::StopTimeTableWorker() {
  // The worker object outlives Stop, so GetTimeTableProgress still reaches it.
  if (m_timeTable) m_timeTable->Stop();
}

}  // namespace qx
