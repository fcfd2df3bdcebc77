// The stream_id values of MPEG system streams that the program-stream readers tell apart
// (ISO/IEC 13818-1 Table 2-22; ISO/IEC 11172-1 2.4.4.2 gives the same). Private stream 2 is
// in esparse/systems/start_codes.h, beside the start codes.
#pragma once

#include <cstdint>

namespace qx {

inline constexpr uint8_t kPrivateStream1 = 0xBD;

/// 110x xxxx: MPEG audio streams 0 to 31.
constexpr bool IsAudioId(uint32_t id) { return id >= 0xC0 && id <= 0xDF; }

/// 1110 xxxx: MPEG video streams 0 to 15.
constexpr bool IsVideoId(uint32_t id) { return id >= 0xE0 && id <= 0xEF; }

}  // namespace qx
