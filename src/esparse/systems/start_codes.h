// The codes that follow the prefix 00 00 01 where the parsers look for them: the start codes of
// MPEG-1/2 video (ISO/IEC 13818-2 Table 6-1) and MPEG-4 Part 2 video (ISO/IEC 14496-2 Table 6-3),
// and the stream id of private stream 2 (ISO/IEC 13818-1 Table 2-22). Pack and system headers
// have theirs beside their readers.
#pragma once

#include <cstdint>

namespace qx {

inline constexpr uint8_t kPictureStartCode = 0x00;
inline constexpr uint8_t kFirstSliceStartCode = 0x01;
inline constexpr uint8_t kLastSliceStartCode = 0xAF;
inline constexpr uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr uint8_t kExtensionStartCode = 0xB5;
inline constexpr uint8_t kGroupStartCode = 0xB8;

inline constexpr uint8_t kVisualObjectSequenceCode = 0xB0;
inline constexpr uint8_t kGroupOfVopStartCode = 0xB3;
inline constexpr uint8_t kVopStartCode = 0xB6;

inline constexpr uint8_t kPrivateStream2 = 0xBF;

}  // namespace qx
