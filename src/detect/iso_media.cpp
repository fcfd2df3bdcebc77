// ISO base media files (ISO/IEC 14496-12): MP4, QuickTime, 3GP and XAVC.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the ISO media demultiplexer and its box reader are in place. No box
// tree is made before then, so there is none to free.
void Mp4BoxTreeDeleter::operator()(Mp4Box* /*tree*/) const {}

std::unique_ptr<CPDemux> QXMediaDetect::CreateIsoDemux() { return nullptr; }

void QXMediaDetect::TakeIsoMediaFacts(CPDemux& /*demux*/, QXFORMAT* /*format*/) {}

bool QXMediaDetect::ScanH264FieldOrder(InputStream& /*stream*/) { return false; }

bool QXMediaDetect::ScanMp4Mpeg2FieldOrder(InputStream& /*stream*/) { return false; }

bool QXMediaDetect::ScanMpeg4FieldOrder(InputStream& /*stream*/) { return false; }

std::optional<TimeInfo> QXMediaDetect::BuildIsoMediaTime() { return std::nullopt; }

}  // namespace qx
