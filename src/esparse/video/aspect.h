// Sample aspect ratios and display aspects of video pictures. Products of a picture size and a
// sample aspect ratio are formed in 64 bits: 16-bit ratios times large sizes overflow 32.
#pragma once

#include <cstdint>
#include <optional>

namespace qx {

struct Ratio {
  uint32_t x = 0;
  uint32_t y = 0;

  bool operator==(const Ratio&) const = default;
};

/// A picture size times a sample aspect ratio: the display aspect before it is reduced.
struct AspectProduct {
  uint64_t x = 0;
  uint64_t y = 0;
};

/// aspect_ratio_idc Extended_SAR: sar_width and sar_height follow in the VUI.
inline constexpr uint32_t kExtendedSar = 255;

/// The sample aspect ratio of aspect_ratio_idc (ITU-T H.264 and H.265 Table E-1): 0 (unspecified)
/// gives 0:0, 1 to 16 the table, 255 (Extended_SAR) `sarWidth`:`sarHeight`; the reserved values
/// give nullopt.
std::optional<Ratio> H26xSampleAspectRatio(uint32_t aspectRatioIdc, uint32_t sarWidth = 0,
                                           uint32_t sarHeight = 0);

constexpr AspectProduct ScaleBySar(uint32_t width, uint32_t height, Ratio sar) {
  return {uint64_t{width} * sar.x, uint64_t{height} * sar.y};
}

/// x x 100 / y, rounded down: 133 is 4:3, 177 is 16:9. 0 when y is 0.
constexpr uint64_t AspectPercent(AspectProduct aspect) {
  return aspect.y == 0 ? 0 : aspect.x * 100 / aspect.y;
}
inline constexpr uint64_t kAspectPercent4x3 = 133;
inline constexpr uint64_t kAspectPercent16x9 = 177;

/// x:y divided by their greatest common divisor; a pair that still exceeds 32 bits is scaled down
/// to the nearest pair that fits. 1:1 when either is 0.
Ratio ReduceRatio(uint64_t x, uint64_t y);
inline Ratio ReduceRatio(AspectProduct aspect) { return ReduceRatio(aspect.x, aspect.y); }

/// The display aspect that the sample aspect ratios of ITU-R BT.601 pictures stand for: 720x480
/// with aspect_ratio_idc 3 or 720x576 with 2 is 4:3; 720x480 with 5 or 720x576 with 4 is 16:9.
std::optional<Ratio> Bt601DisplayAspect(uint32_t width, uint32_t height, uint32_t aspectRatioIdc);

}  // namespace qx
