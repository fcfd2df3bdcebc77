#include "esparse/common/mpeg_video_fields.h"

#include "base/arithmetic.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/mpeg_video.h"

namespace qx {

bool ReadMpegGopFlags(Bytes data, GopFlags& flags) {
  uint8_t closedGop = 0;
  uint8_t brokenLink = 0;
  if (!IsStartCode(kGroupStartCode, data) || !FindMpegGopHeader(data, &closedGop, &brokenLink))
    return false;
  flags.m_bClosedGop = closedGop != 0;
  flags.m_bBrokenLink = brokenLink != 0;
  return true;
}

bool ReadPictureTemporalReference(Bytes data, uint32_t& temporalReference) {
  if (data.size() < 8 || !IsStartCode(kPictureStartCode, data)) return false;
  return FindMpegTemporalReference(data, temporalReference);
}

bool GetMpegVideoByteRate(Bytes data, uint32_t& bytesPerSecond) {
  // ISO/IEC 13818-2 6.2.2.1: bit_rate_value, 18 bits from byte 8, in units of 400 bit/s.
  if (data.size() < 12) return false;
  bytesPerSecond = (U24At(data, 8) >> 6) * 50;
  return true;
}

bool GetMpegFrameDuration(Bytes data, uint32_t& duration) {
  if (data.size() < 13) return false;
  // By frame_rate_code; the codes that are not standard ones count as 29.97 frames per second.
  constexpr uint32_t kCode2997 = 4;
  const std::optional<MpegFrameRate> rate = MpegFrameRateOf(data[7] & 0x0F);
  duration = static_cast<uint32_t>(rate.value_or(*MpegFrameRateOf(kCode2997)).m_rtDuration);
  return true;
}

bool ParseMpeg4VolTiming(Bytes data, uint32_t& frameDuration, uint32_t& bytesPerSecond) {
  const auto vol = ParseMpeg4VideoObjectLayer(data);
  if (!vol) return false;
  bytesPerSecond = Mpeg4BitRate(*vol) / 8;
  const double fps = Mpeg4FixedVopRate(*vol).value_or(0);
  frameDuration = fps > 0 ? Truncate<uint32_t>(1e7 / fps) : 333667;  // 29.97 without a rate.
  return true;
}

}  // namespace qx
