// Single fields of MPEG-1/2 video headers (ISO/IEC 13818-2 6.2) and of the MPEG-4 Part 2 video
// object layer (ISO/IEC 14496-2 6.2.3), read where the program-stream scans need no more.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

struct GopFlags {
  bool m_bClosedGop = false;
  bool m_bBrokenLink = false;
};

/// closed_gop and broken_link of the group of pictures header that starts `data` (00 00 01 B8).
bool ReadMpegGopFlags(Bytes data, GopFlags& flags);

/// temporal_reference of the picture header that starts `data` (00 00 01 00).
bool ReadPictureTemporalReference(Bytes data, uint32_t& temporalReference);

/// bit_rate_value x 400 / 8 of the sequence header that starts `data`; the start code is not
/// checked.
bool GetMpegVideoByteRate(Bytes data, uint32_t& bytesPerSecond);

/// The frame time in 100-ns units of the sequence header's frame_rate_code; codes that are not
/// standard ones give that of 29.97 fps.
bool GetMpegFrameDuration(Bytes data, uint32_t& duration);

/// From the first video object layer header in `data`: the frame time of a fixed VOP rate (that
/// of 29.97 fps without one) and the byte rate of its bit_rate (2,000,000 bit/s without VBV
/// parameters). False without a layer start code.
bool ParseMpeg4VolTiming(Bytes data, uint32_t& frameDuration, uint32_t& bytesPerSecond);

}  // namespace qx
