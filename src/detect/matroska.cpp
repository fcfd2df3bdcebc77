// Matroska and WebM files.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the Matroska demultiplexer is in place.

std::unique_ptr<CPDemux> QXMediaDetect::CreateMatroskaTracks(InputStream& /*stream*/) {
  return nullptr;
}

HRESULT QXMediaDetect::ListMatroskaTracks(int32_t* /*videoCount*/, uint32_t* /*videoIds*/,
                                          int32_t* /*audioCount*/, uint32_t* /*audioIds*/,
                                          uint32_t* /*subtitleCount*/, uint32_t* /*subtitleIds*/) {
  return E_FAIL;
}

HRESULT QXMediaDetect::ParseMatroskaSelection(InputStream& /*stream*/,
                                              const TrackSelection& /*selection*/,
                                              StreamList& /*streams*/) {
  return E_FAIL;
}

std::optional<TimeInfo> QXMediaDetect::BuildMatroskaTime() { return std::nullopt; }

std::optional<int64_t> QXMediaDetect::GetMatroskaDuration() { return std::nullopt; }

}  // namespace qx
