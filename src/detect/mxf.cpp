// MXF files (SMPTE ST 377-1).
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the MXF demultiplexer is in place.

std::unique_ptr<CPDemux> QXMediaDetect::CreateMxfDemux() { return nullptr; }

void QXMediaDetect::TakeMxfTime(CPDemux& /*demux*/) {}

}  // namespace qx
