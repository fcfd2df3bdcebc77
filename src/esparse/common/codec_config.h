// Copies of the decoder configuration of MPEG-2, H.264 and HEVC streams, found in an elementary
// stream payload: sequence-level and picture-level headers, each unit from its start code on.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/stream_info.h"

namespace qx {

/// Whether the payload holds a sequence header (stream types 0x02 and 0x80), an H.264 SPS or
/// subset SPS (0x1B, 0x20) or an HEVC SPS (0x24, 0x27).
bool HasSequenceHeader(Bytes payload, int32_t streamType);

struct CodecConfiguration {
  HeaderBytes m_sequence;  // MPEG-2 sequence header and extensions; SPS (and subset SPS).
  HeaderBytes m_picture;   // MPEG-2 picture header and coding extension; PPS.
  bool m_bSubsetSps = false;
};

/// The sequence-level and picture-level units of `payload`, each ending where the next start code
/// begins (so a unit at the very end of the payload is never taken, being perhaps incomplete).
/// MPEG-2 stops at the first slice and succeeds then; H.264 and HEVC succeed when both kinds got a
/// unit. Each kind keeps at most HeaderBytes::kCapacity bytes.
bool ExtractCodecConfiguration(Bytes payload, int32_t streamType, CodecConfiguration& out);

/// Every HEVC VPS of `payload` that a further start code follows, one after another (stream types
/// 0x24 and 0x27 only). False when there is none.
bool ExtractHevcVps(Bytes payload, int32_t streamType, HeaderBytes& out);

}  // namespace qx
