#include "esparse/common/mpeg_video_fields.h"

#include "base/arithmetic.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/mpeg_video.h"

namespace qx {

bool ReadMpegGopFlags(Bytes data, GopFlags& flags) {
  // ISO/IEC 13818-2 6.2.2.6: time_code (25 bits), closed_gop, broken_link.
  if (data.size() < 8 || !IsStartCode(0xB8, data)) return false;
  flags.m_bClosedGop = (data[7] & 0x40) != 0;
  flags.m_bBrokenLink = (data[7] & 0x20) != 0;
  return true;
}

bool ReadPictureTemporalReference(Bytes data, uint32_t& temporalReference) {
  if (data.size() < 8 || !IsStartCode(0x00, data)) return false;
  temporalReference = U16At(data, 4) >> 6;
  return true;
}

bool GetMpegVideoByteRate(Bytes data, uint32_t& bytesPerSecond) {
  // ISO/IEC 13818-2 6.2.2.1: bit_rate_value, 18 bits from byte 8, in units of 400 bit/s.
  if (data.size() < 12) return false;
  bytesPerSecond = (U24At(data, 8) >> 6) * 50;
  return true;
}

bool GetMpegFrameDuration(Bytes data, uint32_t& duration) {
  if (data.size() < 13) return false;
  // 10^7 / frame rate in single precision, truncated, by frame_rate_code (Table 6-4); the codes
  // that are not standard ones count as 29.97.
  switch (data[7] & 0x0F) {
    case 1: duration = 417083; break;  // 23.976
    case 2: duration = 416666; break;  // 24
    case 3: duration = 400000; break;  // 25
    case 5: duration = 333333; break;  // 30
    case 6: duration = 200000; break;  // 50
    case 7: duration = 166833; break;  // 59.94
    case 8: duration = 166666; break;  // 60
    default: duration = 333667; break;
  }
  return true;
}

bool ParseMpeg4VolTiming(Bytes data, uint32_t& frameDuration, uint32_t& bytesPerSecond) {
  const auto vol = ParseMpeg4VideoObjectLayer(data);
  if (!vol) return false;
  // ISO/IEC 14496-2 6.3.3: bit_rate in units of 400 bit/s, in two halves of 15 bits.
  uint64_t bitRate = 2'000'000;
  if (vol->vbv_parameters) {
    bitRate = (uint64_t{vol->first_half_bit_rate} << 15 | vol->latter_half_bit_rate) * 400;
  }
  bytesPerSecond = static_cast<uint32_t>(bitRate / 8);
  frameDuration = 333667;  // 29.97 fps when the layer states no fixed rate.
  if (vol->fixed_vop_rate && vol->fixed_vop_time_increment > 0 &&
      vol->vop_time_increment_resolution > 0) {
    const double fps =
        static_cast<double>(vol->vop_time_increment_resolution) / vol->fixed_vop_time_increment;
    frameDuration = Truncate<uint32_t>(1e7 / fps);
  }
  return true;
}

}  // namespace qx
