/*
 * Divides x by y and replaces both with the nominal pair of the range that holds the quotient. A
 * ratio between the ranges, such as 1.6, stays as it is and still counts as success.
 */
#include "detect/aspect_ratio.h"

namespace qx {
namespace {

struct AspectRange {
  float low, high;  // Exclusive, but for the low ends marked inclusive.
  bool lowInclusive;
  uint32_t x, y;
};

constexpr AspectRange kAspects[] = {
    {1.23F, 1.27F, false, 5, 4},  {1.3F, 1.37F, false, 4, 3},  {1.45F, 1.55F, false, 3, 2},
    {1.7F, 1.85F, false, 16, 9},  {2.1F, 2.22F, false, 11, 5}, {2.23F, 2.3F, false, 9, 4},
    {2.3F, 2.37F, false, 47, 20}, {2.37F, 2.4F, true, 64, 27}, {2.4F, 2.45F, true, 12, 5},
};

}  // namespace

bool SnapDisplayAspectRatio(uint32_t* x, uint32_t* y) {
  if (!x || !y || static_cast<int32_t>(*y) <= 0) return false;
  const float ratio =
      static_cast<float>(static_cast<int32_t>(*x)) / static_cast<float>(static_cast<int32_t>(*y));
  for (const AspectRange& range : kAspects) {
    // 1920:1080 gives about 1.78 and becomes 16:9. A ratio of exactly 2.37F falls to 64:27, as the
    // range before it excludes its high end.
    const bool aboveLow = range.lowInclusive ? ratio >= range.low : ratio > range.low;
    if (aboveLow && ratio < range.high) {
      *x = range.x;
      *y = range.y;
      break;
    }
  }
  return true;
}

}  // namespace qx
