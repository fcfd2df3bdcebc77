/*
 * Turns coded aspect information into ratios: a table lookup for the sample aspect ratio, a
 * reduction to 32-bit terms, and fixed answers for BT.601 picture sizes.
 */
#include "esparse/video/aspect.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace qx {
namespace {

// ITU-T H.264 and H.265 Table E-1, aspect_ratio_idc 1 to 16.
constexpr std::array<Ratio, 16> kTableE1 = {{
    {1, 1},
    {12, 11},
    {10, 11},
    {16, 11},
    {40, 33},
    {24, 11},
    {20, 11},
    {32, 11},
    {80, 33},
    {18, 11},
    {15, 11},
    {64, 33},
    {160, 99},
    {4, 3},
    {3, 2},
    {2, 1},
}};

}  // namespace

std::optional<Ratio> H26xSampleAspectRatio(uint32_t aspectRatioIdc, uint32_t sarWidth,
                                           uint32_t sarHeight) {
  if (aspectRatioIdc == 0) return Ratio{0, 0};
  // Entry 0 holds idc 1, so idc 16 reads entry 15, 2:1. Zero has to be handled before this, or the
  // index would wrap.
  if (aspectRatioIdc <= kTableE1.size()) return kTableE1[aspectRatioIdc - 1];
  if (aspectRatioIdc == kExtendedSar) return Ratio{sarWidth, sarHeight};
  return std::nullopt;
}

Ratio ReduceRatio(uint64_t x, uint64_t y) {
  if (x == 0 || y == 0) return {1, 1};
  const uint64_t divisor = std::gcd(x, y);
  x /= divisor;
  y /= divisor;
  // Too large for 32 bits: the nearest pair that fits.
  const int excess = std::max(static_cast<int>(std::bit_width(std::max(x, y))) - 32, 0);
  if (excess > 0) {
    x = std::max<uint64_t>(x >> excess, 1);
    // 2^33:3 has an excess of 2 and becomes 2^31:1, since 3 >> 2 is 0 and is raised to 1. Shifting
    // can create new common factors, hence the second gcd.
    y = std::max<uint64_t>(y >> excess, 1);
    const uint64_t again = std::gcd(x, y);
    x /= again;
    y /= again;
  }
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

std::optional<Ratio> Bt601DisplayAspect(uint32_t width, uint32_t height, uint32_t aspectRatioIdc) {
  // Multiplying out would miss the nominal shape: 720x480 at 10:11 gives 15:11, not 4:3.
  if (width != 720) return std::nullopt;
  if ((height == 480 && aspectRatioIdc == 3) || (height == 576 && aspectRatioIdc == 2))
    return Ratio{4, 3};
  if ((height == 480 && aspectRatioIdc == 5) || (height == 576 && aspectRatioIdc == 4))
    return Ratio{16, 9};
  return std::nullopt;
}

}  // namespace qx
