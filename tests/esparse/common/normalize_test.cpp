/*
 * Checks the arithmetic that reduces aspect ratios and moves measured frame rates and ratios to
 * nominal ones. Each table pairs inputs with the exact result, including values just outside a
 * range, which must come back unchanged.
 */
#include <gtest/gtest.h>

#include "esparse/common/normalize.h"

namespace qx {
namespace {

TEST(ComputeGcd, Values) {
  EXPECT_EQ(ComputeGcd(7200, 5280), 480);
  // With one operand zero the other is the result.
  EXPECT_EQ(ComputeGcd(0, 9), 9);
  EXPECT_EQ(ComputeGcd(9, 0), 9);
}

TEST(NormalizeAspectRatio, DisplayAspects) {
  struct Case {
    uint32_t width, height, sarWidth, sarHeight;
    Ratio display;
  };
  // 720x480 at 10:11 is 7200:5280, divided by 480 to 15:11. The r is the ratio in hundredths; 177
  // gives 16:9 even where the exact quotient differs slightly, as with 300000:300001.
  const Case kCases[] = {
      {720, 480, 10, 11, {15, 11}},  // 7200:5280, r = 136
      {720, 576, 16, 11, {20, 11}},  // r = 181
      {1920, 1080, 1, 1, {16, 9}},   // r = 177
      {640, 480, 1, 1, {4, 3}},      // r = 133
      {0, 0, 4, 3, {4, 3}},          // no picture: the sample aspect ratio itself
      {0, 0, 8, 6, {4, 3}},
      {0, 0, 0, 0, {1, 1}},
      {720, 480, 0, 11, {1, 1}},
      // Products beyond 31 bits, which signed 32-bit arithmetic would turn negative.
      {7680, 4320, 300000, 300001, {16, 9}},
      {4000, 3000, 1000003, 1000000, {4, 3}},
      {2880, 1080, 1048576, 786432, {32, 9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " " << c.sarWidth << ":" << c.sarHeight);
    EXPECT_EQ(NormalizeAspectRatio(c.width, c.height, c.sarWidth, c.sarHeight), c.display);
  }
  // The largest inputs keep their proportion within 32 bits.
  const Ratio huge = NormalizeAspectRatio(UINT32_MAX, 1, UINT32_MAX - 2, 1);
  EXPECT_GT(huge.x, 0U);
  EXPECT_EQ(huge.y, 1U);
}

TEST(SnapFrameRate, NominalRates) {
  struct Case {
    double measured, snapped;
  };
  // The ranges are narrow: 30.01 becomes 30, but 30.02 stays.
  const Case kCases[] = {
      {25.0, 25.0},   {24.0, 24.0},   {50.0, 50.0},    {29.979, 29.97},
      {29.9, 29.97},  {29.98, 30.0},  // just above the single-precision bound
      {30.01, 30.0},  {30.02, 30.02}, {23.95, 23.976}, {59.95, 59.94},
      {60.005, 60.0}, {15.005, 15.0}, {14.98, 14.98},  {23.99, 23.99},
  };
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(SnapFrameRate(c.measured), c.snapped) << c.measured;
  }
}

TEST(SnapDisplayAspectRatio, NominalRatios) {
  struct Case {
    Ratio measured, snapped;
  };
  // 20:11 is 1.818 and goes to 16:9. A ratio with a zero height is returned as it is, without a
  // division.
  const Case kCases[] = {
      {{1250, 1000}, {5, 4}}, {{20, 11}, {16, 9}},      {{15, 11}, {4, 3}},
      {{3, 2}, {3, 2}},       {{2200, 1000}, {11, 5}},  {{2250, 1000}, {9, 4}},
      {{23, 10}, {23, 10}},  // exactly 2.3 as a float: between the ranges
      {{235, 100}, {47, 20}}, {{2370, 1000}, {64, 27}}, {{2400, 1000}, {12, 5}},
      {{1, 1}, {1, 1}},       {{5, 0}, {5, 0}},         {{3, 0x80000000}, {3, 0x80000000}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.measured.x << ":" << c.measured.y);
    EXPECT_EQ(SnapDisplayAspectRatio(c.measured), c.snapped);
  }
}

}  // namespace
}  // namespace qx
