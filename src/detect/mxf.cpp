// MXF files (SMPTE ST 377-1).
#include "detect/media_detect.h"
#include "filedemux/mxf/mxf_demux.h"

namespace qx {

std::unique_ptr<CPDemux> QXMediaDetect::CreateMxfDemux() { return std::make_unique<MXFDemux>(); }

void QXMediaDetect::TakeMxfTime(CPDemux& demux) {
  const auto* mxf = dynamic_cast<const MXFDemux*>(&demux);
  TimeInfo time;
  if (!mxf || !mxf->GetTimeRange(&time)) return;
  // Sound that is timed only by its frames ends with the pictures.
  if (time.m_rtAudioEnd == 0 && time.m_nAudioFrameDuration >= 1) {
    time.m_rtAudioEnd = time.m_rtVideoEnd;
  }
  m_pTimeInfo = std::make_unique<TimeInfo>(time);
}

}  // namespace qx
