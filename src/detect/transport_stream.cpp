// MPEG-2 transport streams (ISO/IEC 13818-1), with 188-, 192- or 204-byte packets.
#include "detect/media_detect.h"

namespace qx {

// Nothing is found until the transport-stream demultiplexer is in place.

std::unique_ptr<CPDemux> QXMediaDetect::CreateTsProgramTables(InputStream& /*stream*/) {
  return nullptr;
}

HRESULT QXMediaDetect::ListTsPrograms(uint32_t* /*count*/, uint32_t* /*pmtPids*/) { return E_FAIL; }

HRESULT QXMediaDetect::ListTsStreams(uint32_t /*program*/, int32_t* /*videoCount*/,
                                     uint32_t* /*videoIds*/, int32_t* /*audioCount*/,
                                     uint32_t* /*audioIds*/) {
  return E_FAIL;
}

HRESULT QXMediaDetect::ParseTsSelection(InputStream& /*stream*/,
                                        const TrackSelection& /*selection*/,
                                        StreamList& /*streams*/) {
  return E_FAIL;
}

int64_t QXMediaDetect::FindTsKeyFramePts(InputStream& /*stream*/) { return kNoTime; }

std::optional<TimeInfo> QXMediaDetect::BuildTsTime() { return std::nullopt; }

}  // namespace qx
