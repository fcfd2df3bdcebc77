/*
 * Checks lookups and small calculations on numbers taken from video headers, with tables of
 * constants and no stream data. One half maps profile, pic_struct and colour values to codes and
 * flags, including what comes back for values outside the tables. The other half follows the path
 * to a display aspect ratio: an aspect_ratio_idc becomes a sample ratio, ScaleBySar multiplies it
 * into the picture size, and the product is then read as a percentage or as a reduced pair. The
 * tests share no state and can run in any order.
 */
#include "esparse/video/codec_facts.h"

#include "esparse/video/aspect.h"

namespace qx {
namespace {

TEST(CodecFacts, ProfileCodes) {
  const std::pair<uint32_t, uint32_t> kH264[] = {{66, 0},
                                                 {77, 1},
                                                 {100, 2},
                                                 {128, 3},
                                                 {44, 10},
                                                 {88, 11},
                                                 {110, 12},
                                                 {118, 13},
                                                 {122, 14},
                                                 {244, 15},
                                                 {144, kUnknownProfileCode},
                                                 {0, kUnknownProfileCode}};
  // Profile 66 has the code 0, so zero cannot stand for "unknown"; callers have to compare with
  // kUnknownProfileCode.
  for (const auto& [idc, code] : kH264) EXPECT_EQ(H264ProfileCode(idc), code) << idc;

  // In these rows the code is the profile plus 3 without the flag and plus 6 with it, so profile 2
  // gives 5 or 8. Unknown profiles give an empty result here, not a special code as for H.264.
  EXPECT_EQ(HevcProfileCode(1, false), 4U);
  EXPECT_EQ(HevcProfileCode(2, false), 5U);
  EXPECT_EQ(HevcProfileCode(3, true), 9U);
  EXPECT_EQ(HevcProfileCode(2, true), 8U);
  EXPECT_FALSE(HevcProfileCode(4, false));
  EXPECT_FALSE(HevcProfileCode(0, true));
}

TEST(CodecFacts, PicStruct) {
  struct Case {
    int32_t picStruct;
    uint32_t numClockTs, fieldOrder;
    bool progressiveWithoutClock, progressiveCtType0, progressiveCtType1;
  };
  // Field order 1 goes with the structures that start with the top field (1, 3, 5), 2 with those
  // that start with the bottom field (2, 4, 6) and 0 with whole frames. The rows 9 and -1 are
  // outside the defined range and must be treated as progressive without a clock type, with no
  // clock time stamps.
  const Case kCases[] = {
      {0, 1, 0, true, false, false}, {1, 1, 1, false, false, false}, {2, 1, 2, false, false, false},
      {3, 2, 1, false, true, false}, {4, 2, 2, false, true, false},  {5, 3, 1, true, true, true},
      {6, 3, 2, true, true, true},   {7, 2, 0, true, false, false},  {8, 3, 0, true, false, false},
      {9, 0, 0, true, false, false}, {-1, 0, 0, true, false, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(H264NumClockTs(c.picStruct), c.numClockTs) << c.picStruct;
    EXPECT_EQ(FieldOrderOfPicStruct(c.picStruct), c.fieldOrder) << c.picStruct;
    // -1 means that no clock type was sent. The type can turn the answer either way: structure 0
    // is progressive without one but not with 0 or 1, while structure 3 is progressive with type 0
    // alone.
    EXPECT_EQ(IsProgressiveFromPicStruct(c.picStruct, -1), c.progressiveWithoutClock)
        << c.picStruct;
    EXPECT_EQ(IsProgressiveFromPicStruct(c.picStruct, 0), c.progressiveCtType0) << c.picStruct;
    EXPECT_EQ(IsProgressiveFromPicStruct(c.picStruct, 1), c.progressiveCtType1) << c.picStruct;
  }
  EXPECT_EQ(PulldownOfPicStruct(7), QXPULLDOWN_FRAME_DOUBLING);
  EXPECT_EQ(PulldownOfPicStruct(8), QXPULLDOWN_FRAME_TRIPLING);
  EXPECT_EQ(PulldownOfPicStruct(3), QXPULLDOWN_NONE);
}

TEST(CodecFacts, Hdr) {
  EXPECT_TRUE(IsHdrColour(kPrimariesBt2020, kTransferPq));
  EXPECT_TRUE(IsHdrColour(kPrimariesUnspecified, kTransferPq));
  EXPECT_FALSE(IsHdrColour(1, kTransferPq));
  // HLG does not count as HDR for IsHdrColour, although HdrTypeOfTransfer gives it a type of its
  // own below. The two functions cannot replace each other.
  EXPECT_FALSE(IsHdrColour(kPrimariesBt2020, kTransferHlg));
  EXPECT_EQ(HdrTypeOfTransfer(kTransferPq), QXHDRTYPE_PQ);
  EXPECT_EQ(HdrTypeOfTransfer(kTransferHlg), QXHDRTYPE_HLG);
  EXPECT_EQ(HdrTypeOfTransfer(1), QXHDRTYPE_SDR);
}

TEST(Aspect, SampleAspectRatios) {
  // Value 0 means unspecified and gives the pair 0:0, which is a result and not a failure. A
  // caller that divides by it has to test for it first.
  EXPECT_EQ(H26xSampleAspectRatio(0), (Ratio{0, 0}));
  EXPECT_EQ(H26xSampleAspectRatio(1), (Ratio{1, 1}));
  EXPECT_EQ(H26xSampleAspectRatio(5), (Ratio{40, 33}));
  EXPECT_EQ(H26xSampleAspectRatio(13), (Ratio{160, 99}));
  EXPECT_EQ(H26xSampleAspectRatio(16), (Ratio{2, 1}));
  EXPECT_EQ(H26xSampleAspectRatio(255, 64, 45), (Ratio{64, 45}));
  // Values between the table's end at 16 and the extended value 255 give no ratio, so the result
  // must be tested before it is dereferenced.
  EXPECT_FALSE(H26xSampleAspectRatio(17));
  EXPECT_FALSE(H26xSampleAspectRatio(254));
}

TEST(Aspect, DisplayAspect) {
  struct Case {
    const char* name;
    uint32_t width, height, aspectRatioIdc;
    uint64_t percent;
    Ratio reduced;
  };
  // The percentage is cut off, not rounded. For the first row the sample ratio is 10:11, so 7200 /
  // 5280 = 1.3636 gives 136, and dividing both by 480 gives 15:11.
  const Case kCases[] = {
      {"NTSC 4:3", 720, 480, 3, 136, {15, 11}},
      {"PAL 16:9", 720, 576, 4, 181, {20, 11}},
      {"HD square pixels", 1920, 1080, 1, 177, {16, 9}},
      {"anamorphic HD", 1440, 1080, 14, 177, {16, 9}},
  };
  for (const Case& c : kCases) {
    const AspectProduct product =
        ScaleBySar(c.width, c.height, *H26xSampleAspectRatio(c.aspectRatioIdc));
    EXPECT_EQ(AspectPercent(product), c.percent) << c.name;
    EXPECT_EQ(ReduceRatio(product), c.reduced) << c.name;
  }
  // The same picture reduced to 15:11 above. Exactly 4:3 belongs to 704 of the 720 samples, as 704
  // x 10 / (480 x 11) = 4/3, and this lookup returns that nominal shape. It depends on width,
  // height and ratio together, so 576 lines with value 3 give nothing.
  EXPECT_EQ(Bt601DisplayAspect(720, 480, 3), (Ratio{4, 3}));
  EXPECT_EQ(Bt601DisplayAspect(720, 576, 2), (Ratio{4, 3}));
  EXPECT_EQ(Bt601DisplayAspect(720, 480, 5), (Ratio{16, 9}));
  EXPECT_EQ(Bt601DisplayAspect(720, 576, 4), (Ratio{16, 9}));
  EXPECT_FALSE(Bt601DisplayAspect(720, 576, 3));
  EXPECT_FALSE(Bt601DisplayAspect(704, 480, 3));
}

TEST(Aspect, ProductsBeyond32Bits) {
  // 8192 x 65535 wide pixels: 32 bits would wrap; the reduced pair stays exact when it fits.
  const AspectProduct wide = ScaleBySar(8192, 4320, {65535, 3});
  EXPECT_EQ(wide.x, uint64_t{8192} * 65535);
  // The product 536,862,720 becomes 53,686,272,000 when multiplied by 100, so this step needs 64
  // bits. Divided by 12,960 it gives 4,142,459.
  EXPECT_EQ(AspectPercent(wide), uint64_t{8192} * 65535 * 100 / (4320 * 3));
  EXPECT_EQ(ReduceRatio(wide), (Ratio{1'118'464, 27}));  // Divided by 480.
  // A pair that does not fit after reduction keeps its ratio closely.
  constexpr uint64_t kX = 0xFF'FFFF'FFFF, kY = 0x7'0000'0001;
  const Ratio scaled = ReduceRatio(kX, kY);
  // kX takes 40 bits and has to lose at least eight to fit. A result above half the 32-bit range
  // shows that no more precision was given up than necessary.
  EXPECT_GT(scaled.x, UINT32_MAX / 2);
  EXPECT_NEAR(static_cast<double>(scaled.x) / scaled.y, static_cast<double>(kX) / kY, 1e-6);
  // A zero side falls back to square, 1:1, so callers do not get a pair with a zero in it from
  // this input.
  EXPECT_EQ(ReduceRatio(0, 5), (Ratio{1, 1}));
}

}  // namespace
}  // namespace qx
