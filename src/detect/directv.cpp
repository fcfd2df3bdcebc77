// DirecTV transport: 130-byte packets, whose services are told apart by their SCID.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the DirecTV demultiplexer is in place.

std::unique_ptr<CPDemux> QXMediaDetect::CreateDirecTvTables(InputStream& /*stream*/) {
  return nullptr;
}

HRESULT QXMediaDetect::ListDirecTvStreams(int32_t* /*videoCount*/, uint32_t* /*videoIds*/,
                                          int32_t* /*audioCount*/, uint32_t* /*audioIds*/) {
  return E_FAIL;
}

HRESULT QXMediaDetect::ParseDirecTvSelection(InputStream& /*stream*/,
                                             const TrackSelection& /*selection*/,
                                             StreamList& /*streams*/) {
  return E_FAIL;
}

std::optional<TimeInfo> QXMediaDetect::BuildDirecTvTime() { return std::nullopt; }

}  // namespace qx
