#include "esparse/common/normalize.h"

namespace qx {
namespace {

__extension__ using Uint128 = unsigned __int128;

// The bounds are the single-precision values of the decimal numbers, compared in double
// precision, so that a rate measured as 29.98 lands above 29.98f.
constexpr bool Within(double value, float low, float high) { return value >= low && value <= high; }
constexpr bool Above(double value, float low, float high) { return value > low && value <= high; }

}  // namespace

int64_t ComputeGcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

Ratio NormalizeAspectRatio(uint32_t width, uint32_t height, uint32_t sarWidth, uint32_t sarHeight) {
  // Products of 32-bit sizes and ratios need 64 bits, and a hundred times one of them more.
  uint64_t a = uint64_t{sarWidth} * width;
  uint64_t b = uint64_t{sarHeight} * height;
  if (a == 0 && b == 0) {
    a = sarWidth;
    b = sarHeight;
  }
  if (a == 0 || b == 0) return {1, 1};
  const Uint128 ratio = Uint128{a} * 100 / b;
  if (ratio == 133) return {4, 3};
  if (ratio == 177) return {16, 9};
  return ReduceRatio(a, b);
}

double SnapFrameRate(double fps) {
  if (Within(fps, 29.9F, 29.98F)) return 29.97;
  if (Above(fps, 29.98F, 30.01F)) return 30.0;
  if (Within(fps, 23.9F, 23.98F)) return 23.976;
  if (Within(fps, 59.9F, 59.98F)) return 59.94;
  if (Above(fps, 59.98F, 60.01F)) return 60.0;
  if (Within(fps, 14.99F, 15.01F)) return 15.0;
  return fps;
}

Ratio SnapDisplayAspectRatio(Ratio aspect) {
  if (aspect.y == 0 || aspect.y > INT32_MAX || aspect.x > INT32_MAX) return aspect;
  const float r = static_cast<float>(aspect.x) / static_cast<float>(aspect.y);
  struct Range {
    float low;
    float high;
    bool lowIncluded;
    Ratio nominal;
  };
  static constexpr Range kRanges[] = {
      {1.23F, 1.27F, false, {5, 4}},  {1.3F, 1.37F, false, {4, 3}},  {1.45F, 1.55F, false, {3, 2}},
      {1.7F, 1.85F, false, {16, 9}},  {2.1F, 2.22F, false, {11, 5}}, {2.23F, 2.3F, false, {9, 4}},
      {2.3F, 2.37F, false, {47, 20}}, {2.37F, 2.4F, true, {64, 27}}, {2.4F, 2.45F, true, {12, 5}},
  };
  for (const Range& range : kRanges) {
    const bool aboveLow = range.lowIncluded ? r >= range.low : r > range.low;
    if (aboveLow && r < range.high) return range.nominal;
  }
  return aspect;
}

}  // namespace qx
