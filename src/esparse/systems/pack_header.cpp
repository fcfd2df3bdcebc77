#include "esparse/systems/pack_header.h"

namespace qx {

bool IsMpeg2Pack(Bytes pack) { return (U8At(pack, 4) & 0xC0) == 0x40; }

PackClock ReadMpeg1PackClock(Bytes pack) {
  // ISO/IEC 11172-1 2.4.3.2: '0010', SCR[32..30], marker, SCR[29..15], marker, SCR[14..0], marker.
  if (pack.size() < kMpeg1PackHeaderSize) return {};
  PackClock clock;
  const uint64_t bits = BigEndianAt(pack, 4, 5);
  clock.m_nBase = (bits >> 33 & 0x7) << 30 | (bits >> 17 & 0x7FFF) << 15 | (bits >> 1 & 0x7FFF);
  return clock;
}

PackClock ReadMpeg2PackClock(Bytes pack) {
  // ISO/IEC 13818-1 2.5.3.3: '01', SCR base[32..30], marker, [29..15], marker, [14..0], marker,
  // then the 9-bit extension and a marker.
  if (pack.size() < kMpeg2PackHeaderSize) return {};
  const uint64_t bits = BigEndianAt(pack, 4, 6);  // 48 bits from the '01'.
  PackClock clock;
  clock.m_nBase = (bits >> 43 & 0x7) << 30 | (bits >> 27 & 0x7FFF) << 15 | (bits >> 11 & 0x7FFF);
  clock.m_nExtension = static_cast<uint32_t>(bits >> 1 & 0x1FF);
  return clock;
}

size_t Mpeg2PackHeaderLength(Bytes pack) {
  return pack.size() < kMpeg2PackHeaderSize ? 0 : kMpeg2PackHeaderSize + (pack[13] & 7U);
}

uint64_t ReadMpeg1PackMuxRate(Bytes pack) {
  if (pack.size() < kMpeg1PackHeaderSize) return 0;
  return (uint64_t{pack[9] & 0x7FU} << 15 | uint64_t{pack[10]} << 7 | pack[11] >> 1) * 400;
}

uint64_t ReadMpeg2PackMuxRate(Bytes pack) {
  if (pack.size() < kMpeg2PackHeaderSize) return 0;
  return (uint64_t{pack[10]} << 14 | uint64_t{pack[11]} << 6 | pack[12] >> 2) * 400;
}

}  // namespace qx
