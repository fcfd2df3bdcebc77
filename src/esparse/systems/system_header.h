// The system header of MPEG-1 system streams and MPEG-2 program streams (ISO/IEC 13818-1
// 2.5.3.5) and the streams that it lists.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// Checks the system header at the start of `data` (its 00 00 01 BB) and stores the first listed
/// video stream id (0xE0 to 0xEF) in `videoId` and the first audio stream id (0xC0 to 0xDF, or
/// private stream 1, 0xBD) in `audioId`, each only when it is not null and still holds 0. Returns
/// the header length, kPacketIncomplete or kPacketInvalid.
int32_t ParseMpegSystemHeader(Bytes data, uint32_t* videoId, uint32_t* audioId);

}  // namespace qx
