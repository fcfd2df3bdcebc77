// Pack headers of MPEG-1 system streams (ISO/IEC 11172-1 2.4.3.2) and MPEG-2 program streams
// (ISO/IEC 13818-1 2.5.3.3): the system clock reference and the mux rate.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;
inline constexpr size_t kMpeg1PackHeaderSize = 12;
inline constexpr size_t kMpeg2PackHeaderSize = 14;  // Without the stuffing bytes.

/// A system clock reference: the 33-bit base at 90 kHz and the 9-bit extension (MPEG-2 only).
struct PackClock {
  uint64_t m_nBase = 0;
  uint32_t m_nExtension = 0;

  /// base x 300 + extension: the 27 MHz clock.
  constexpr int64_t Ticks27MHz() const {
    return static_cast<int64_t>(m_nBase) * 300 + m_nExtension;
  }
  /// The clock in 90 kHz ticks, rounded down.
  constexpr int64_t Ticks90kHz() const { return Ticks27MHz() / 300; }
};

/// Whether the pack at `pack` (its 00 00 01 BA) is of the MPEG-2 kind ('01' after the start code)
/// rather than MPEG-1 ('0010').
bool IsMpeg2Pack(Bytes pack);

/// The clocks as the pack scanners take them: the marker bits are not checked. Zero when the
/// header is not all there.
PackClock ReadMpeg1PackClock(Bytes pack);
PackClock ReadMpeg2PackClock(Bytes pack);

/// 14 + pack_stuffing_length; 0 when byte 13 is not there.
size_t Mpeg2PackHeaderLength(Bytes pack);

/// mux_rate (MPEG-1) or program_mux_rate (MPEG-2) in bit/s (units of 50 bytes/s x 8).
uint64_t ReadMpeg1PackMuxRate(Bytes pack);
uint64_t ReadMpeg2PackMuxRate(Bytes pack);

}  // namespace qx
