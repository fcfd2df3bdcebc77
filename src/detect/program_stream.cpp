// MPEG-1 and MPEG-2 program streams (ISO/IEC 11172-1, ISO/IEC 13818-1): Video CD, Super Video CD,
// DVD-Video and DVD-VR among them.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the program-stream demultiplexers are in place.

std::unique_ptr<CPDemux> QXMediaDetect::CreateProgramDemux(QXPROBEFORMAT /*probe*/) {
  return nullptr;
}

bool QXMediaDetect::ScanMpeg2PictureStructure(InputStream& /*stream*/) { return false; }

std::optional<TimeInfo> QXMediaDetect::BuildProgramStreamTime(MSFileInputStream& /*stream*/) {
  return std::nullopt;
}

}  // namespace qx
