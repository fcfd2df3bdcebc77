/*
 * Checks the H.264 SPS and PPS parsers on recorded streams and on units written bit by bit. The
 * helpers build an SPS in stages: SpsHead writes the part up to the id, a test may add the fields
 * of the High profiles, SpsTail goes on to the cropping, and the caller ends with the VUI flag.
 * The order is that of the bit stream, so a field left out or added shifts the meaning of all that
 * follow. Parsed fields then go into H264FrameSize, which is also tested on structures filled by
 * hand.
 */
#include "esparse/video/h264_parameter_sets.h"

#include "esparse/bits/bit_fifo.h"
#include "nal_builders.h"

namespace qx {
namespace {

using test::BitWriter;

// An SPS NAL unit: header, profile_idc, no constraint flags, level 4.0, seq_parameter_set_id 0.
BitWriter SpsHead(uint32_t profileIdc) {
  BitWriter bits;
  bits.Bits(0x67, 8).Bits(profileIdc, 8).Bits(0, 8).Bits(40, 8).Ue(0);
  return bits;
}

// The rest of a 1920x1080 progressive SPS (1088 lines cropped by 4), without VUI.
BitWriter& SpsTail(BitWriter& bits) {
  // Appends to the caller's writer and stops just before vui_parameters_present_flag, so each
  // caller must add that flag itself.
  bits.Ue(0).Ue(0).Ue(2);          // log2_max_frame_num_minus4, pic_order_cnt_type 0, lsb
  bits.Ue(4).Flag(false);          // max_num_ref_frames, gaps
  bits.Ue(119).Ue(67).Flag(true);  // 120 x 68 macroblocks, frame_mbs_only_flag
  bits.Flag(true).Flag(true);      // direct_8x8_inference_flag, frame_cropping_flag
  bits.Ue(0).Ue(0).Ue(0).Ue(4);    // crop bottom 4 (8 lines in 4:2:0)
  return bits;
}

ByteVector SimpleSps(uint32_t profileIdc) {
  BitWriter bits = SpsHead(profileIdc);
  // Profile 100 carries extra fields after the id: chroma format 1, two bit depths of 8, and two
  // flags that are off. The branch covers 100 alone, so another profile of that family needs its
  // fields written by the test, as is done below.
  if (profileIdc == 100) bits.Ue(1).Ue(0).Ue(0).Flag(false).Flag(false);
  return test::Rbsp(SpsTail(bits).Flag(false));
}

TEST(H264Sps, RealStreams) {
  struct Case {
    const char* file;
    uint32_t width, height, frameMbsOnly, mbaff, aspectRatioIdc, colourPrimaries;
    uint64_t frameDuration;
    uint32_t picStructPresent;
  };
  // Durations are in units of 100 ns, so 400'000 is 40 ms, or 25 frames per second.
  const Case kCases[] = {
      {"es/h264_high.h264", 1280, 720, 1, 0, 14, 1, 400'000, 0},
      {"es/h264_interlaced.h264", 720, 576, 0, 1, 4, 0, 400'000, 1},
  };
  for (const Case& c : kCases) {
    const ByteVector stream = test::LoadMedia(c.file);
    const ByteVector nal = test::FirstH264Nal(stream, kH264NalSps);
    H264SpsInfo sps;
    size_t consumed = 0;
    ASSERT_TRUE(ParseH264Sps(sps, nal, &consumed)) << c.file;
    EXPECT_TRUE(sps.valid);
    EXPECT_EQ(consumed, nal.size());
    EXPECT_EQ(sps.profile_idc, 100U);
    EXPECT_EQ(sps.chroma_format_idc, 1U);
    const PictureSize size = H264FrameSize(sps);
    EXPECT_EQ(size.m_nWidth, c.width) << c.file;
    EXPECT_EQ(size.m_nHeight, c.height) << c.file;
    EXPECT_EQ(sps.frame_mbs_only_flag, c.frameMbsOnly) << c.file;
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, c.mbaff) << c.file;
    EXPECT_EQ(sps.aspect_ratio_idc, c.aspectRatioIdc) << c.file;
    EXPECT_EQ(sps.colour_primaries, c.colourPrimaries) << c.file;
    EXPECT_EQ(sps.frame_duration, c.frameDuration) << c.file;
    EXPECT_EQ(sps.pic_struct_present_flag, c.picStructPresent) << c.file;

    H264PpsInfo pps;
    const ByteVector ppsNal = test::FirstH264Nal(stream, kH264NalPps);
    ASSERT_TRUE(ParseH264Pps(pps, ppsNal, &consumed)) << c.file;
    EXPECT_EQ(pps.entropy_coding_mode_flag, 1U);  // CABAC in the High profile.
    EXPECT_EQ(pps.transform_8x8_mode_flag, 1U);
    EXPECT_LE(consumed, ppsNal.size());
    // The PPS parser may leave the last byte unread when nothing but the stop bit and padding is
    // in it, so two values are accepted. The SPS of both streams must be consumed to the end.
    EXPECT_GE(consumed, ppsNal.size() - 1);
  }
}

TEST(H264Sps, ProfilesOfTheHighFamilyCarryChromaFormatAndScalingLists) {
  struct Case {
    uint32_t profileIdc;
    uint32_t chromaFormatIdc;
  };
  // 44, 118 and 244 have profile codes of their own and must give a picture size as the others.
  const Case kCases[] = {{100, 1}, {110, 1}, {122, 2}, {144, 1}, {44, 3}, {118, 1}, {244, 3}};
  for (const Case& c : kCases) {
    BitWriter bits = SpsHead(c.profileIdc);
    bits.Ue(c.chromaFormatIdc);
    // This flag exists in the bit stream for chroma format 3 alone. Writing it for the others
    // would shift the bit depths and everything after them.
    if (c.chromaFormatIdc == 3) bits.Flag(false);  // separate_colour_plane_flag
    bits.Ue(2).Ue(2).Flag(false).Flag(true);       // 10 bits, seq_scaling_matrix_present_flag
    // 4:4:4 has twelve lists; only the last is sent, with its first delta ending it at once.
    const int lists = c.chromaFormatIdc == 3 ? 12 : 8;
    for (int i = 0; i < lists - 1; ++i) bits.Flag(false);
    // A list starts from a scale of 8, so a first delta of -8 gives 0, which means "use the
    // default matrix". No further deltas follow, and the next bit already belongs to the tail.
    bits.Flag(true).Se(-8);
    H264SpsInfo sps;
    ASSERT_TRUE(ParseH264Sps(sps, test::Rbsp(SpsTail(bits).Flag(false)))) << c.profileIdc;
    EXPECT_EQ(sps.chroma_format_idc, c.chromaFormatIdc);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2U);
    EXPECT_EQ(sps.seq_scaling_list_present_flag[lists - 1], 1U) << c.profileIdc;
    EXPECT_EQ(sps.scaling.UseDefaultScalingMatrixFlag[lists - 1], 1U) << c.profileIdc;
    EXPECT_EQ(H264FrameSize(sps).m_nWidth, 1920U) << c.profileIdc;
    // The tail crops 4 units at the bottom. In 4:2:0 a unit is two lines, so 1088 - 8 = 1080; in
    // 4:2:2 and 4:4:4 it is one line, so 1088 - 4 = 1084.
    EXPECT_EQ(H264FrameSize(sps).m_nHeight, c.chromaFormatIdc == 1 ? 1080U : 1084U) << c.profileIdc;
  }

  H264SpsInfo baseline;
  ASSERT_TRUE(ParseH264Sps(baseline, SimpleSps(66)));
  // A profile without the field has to come out as 4:2:0, since the crop calculation depends on
  // this value.
  EXPECT_EQ(baseline.chroma_format_idc, 1U);
  EXPECT_EQ(H264FrameSize(baseline).m_nHeight, 1080U);
  H264SpsInfo unknown;
  // Starts at 7 to show that a failed parse sets the count to 0. The bits are laid out as in the
  // profile 66 unit that parsed above, so it is the profile number that is refused.
  size_t consumed = 7;
  EXPECT_FALSE(ParseH264Sps(unknown, SimpleSps(99), &consumed));
  EXPECT_FALSE(unknown.valid);
  EXPECT_EQ(consumed, 0U);
  EXPECT_FALSE(ParseH264Sps(unknown, {}));
}

TEST(H264Sps, RangeChecks) {
  struct Case {
    const char* name;
    uint32_t spsId, log2MaxFrameNumMinus4, pocCycle, maxRefFrames;
    bool parses;
  };
  const Case kCases[] = {
      {"largest values", 31, 12, 255, 16, true},
      {"seq_parameter_set_id 32", 32, 0, 0, 1, false},
      {"log2_max_frame_num_minus4 13", 0, 13, 0, 1, false},
      {"256 frames in the POC cycle", 0, 0, 256, 1, false},
      {"17 reference frames", 0, 0, 0, 17, false},
  };
  for (const Case& c : kCases) {
    BitWriter bits;
    bits.Bits(0x67, 8).Bits(77, 8).Bits(0, 8).Bits(30, 8).Ue(c.spsId);
    bits.Ue(c.log2MaxFrameNumMinus4).Ue(1).Flag(false).Se(-2).Se(1).Ue(c.pocCycle);
    // Writes 255 offsets at most. The row with 256 must fail on the count itself, before any
    // offset is stored. In the largest valid row the last offset has i = 254, and 254 % 5 - 2 = 2
    // is the value checked below.
    for (uint32_t i = 0; i < std::min(c.pocCycle, 255U); ++i)
      bits.Se(static_cast<int32_t>(i % 5) - 2);
    // The size is 45 x 36 macroblocks, or 720 x 576, with neither cropping nor VUI. A right width
    // shows that all the offsets before it were read with the proper lengths.
    bits.Ue(c.maxRefFrames).Flag(false).Ue(44).Ue(35).Flag(true).Flag(true).Flag(false).Flag(false);
    H264SpsInfo sps;
    EXPECT_EQ(ParseH264Sps(sps, test::Rbsp(bits)), c.parses) << c.name;
    if (!c.parses) continue;
    EXPECT_EQ(sps.offset_for_non_ref_pic, -2);
    EXPECT_EQ(sps.offset_for_ref_frame[254], 2);
    EXPECT_EQ(H264FrameSize(sps).m_nWidth, 720U);
  }
}

TEST(H264Sps, VuiTimingAspectAndColour) {
  const auto sps = [](uint32_t numUnitsInTick, uint32_t timeScale) {
    BitWriter bits = SpsHead(77);
    SpsTail(bits).Flag(true);                                // vui_parameters_present_flag
    // The value 255 is followed by an explicit 16-bit width and height; other values have no such
    // fields.
    bits.Flag(true).Bits(255, 8).Bits(64, 16).Bits(45, 16);  // Extended_SAR 64:45
    bits.Flag(false);                                        // overscan_info_present_flag
    bits.Flag(true).Bits(5, 3).Flag(true).Flag(true).Bits(9, 8).Bits(18, 8).Bits(9, 8);
    bits.Flag(false);  // chroma_loc_info_present_flag
    bits.Flag(true).Bits(numUnitsInTick, 32).Bits(timeScale, 32).Flag(true);
    bits.Flag(false).Flag(false).Flag(true).Flag(false);  // no HRD, pic_struct_present_flag
    return test::Rbsp(bits);
  };
  H264SpsInfo parsed;
  ASSERT_TRUE(ParseH264Sps(parsed, sps(1001, 48000)));
  EXPECT_EQ(parsed.sar_width, 64U);
  EXPECT_EQ(parsed.sar_height, 45U);
  EXPECT_EQ(parsed.video_full_range_flag, 1U);
  EXPECT_EQ(parsed.transfer_characteristics, 18U);
  EXPECT_EQ(parsed.time_scale, 48000U);
  // The tick is cut to whole units before it is doubled: 208,541.67 becomes 208,541, and twice
  // that is 417,082. Doubling first would give 417,083.
  EXPECT_EQ(parsed.frame_duration, 417'082U);  // (1001 x 10^7 / 48000) x 2
  EXPECT_EQ(parsed.fixed_frame_rate_flag, 1U);
  EXPECT_EQ(parsed.pic_struct_present_flag, 1U);

  // Its zero runs need emulation prevention; escaped and plain parse alike.
  const ByteVector rbsp = sps(1, 2);
  const ByteVector escaped = test::Escape(rbsp);
  // Makes sure that the escaped form really differs; otherwise the loop would test the same bytes
  // twice.
  ASSERT_GT(escaped.size(), rbsp.size());
  for (const ByteVector* nal : {&rbsp, &escaped}) {
    H264SpsInfo timing;
    ASSERT_TRUE(ParseH264Sps(timing, *nal));
    EXPECT_EQ(timing.num_units_in_tick, 1U);
    EXPECT_EQ(timing.time_scale, 2U);
    EXPECT_EQ(timing.pic_struct_present_flag, 1U);
  }

  H264SpsInfo plain;
  ASSERT_TRUE(ParseH264Sps(plain, SimpleSps(100)));
  // Without VUI the parser supplies defaults: square pixels and a time scale of 60000. The
  // duration matches 1001 units per tick, as 1001 x 10^7 / 60000 is cut to 166,833 and doubled.
  EXPECT_EQ(plain.frame_duration, 333'666U);
  EXPECT_EQ(plain.aspect_ratio_idc, 1U);
  EXPECT_EQ(plain.time_scale, 60000U);
}

TEST(H264Sps, ScalingListsAreStoredInRasterOrder) {
  CBitFifo fifo(16);
  // The deltas add up from 8: 16, 17, 18, 19, and then -19 brings the next scale to 0, which ends
  // the list early without the default flag.
  fifo.Write(BitWriter().Se(8).Se(1).Se(1).Se(1).Se(-19).Done());
  std::array<uint16_t, 16> list{};
  // A starting value of 7 shows that the flag is written in both cases and not just set when the
  // default applies.
  uint32_t useDefault = 7;
  ReadH264ScalingList(list, useDefault, fifo);
  EXPECT_EQ(useDefault, 0U);
  // Scan positions 0-3 are raster positions 0, 1, 4 and 8; a next scale of 0 repeats the last.
  EXPECT_EQ(list[0], 16);
  EXPECT_EQ(list[1], 17);
  EXPECT_EQ(list[4], 18);
  EXPECT_EQ(list[8], 19);
  EXPECT_EQ(list[5], 19);
  EXPECT_EQ(list[15], 19);

  CBitFifo defaults(4);
  defaults.Write(BitWriter().Se(-8).Done());
  std::array<uint16_t, 64> list8x8{};
  ReadH264ScalingList(list8x8, useDefault, defaults);
  EXPECT_EQ(useDefault, 1U);
  // The list holds the starting scale of 8 and not the default matrix. Whoever uses it must look
  // at the flag first.
  EXPECT_THAT(list8x8, testing::Each(8));
}

TEST(H264Pps, OptionalTailAndRangeChecks) {
  const auto pps = [](bool tail, uint32_t refIdxL0, uint32_t sliceGroups = 0) {
    BitWriter bits;
    bits.Bits(0x68, 8).Ue(3).Ue(1).Flag(false).Flag(false).Ue(sliceGroups);
    // Map type 6 announces an explicit group id for each of 0x7FFFFFFF map units, while just 16
    // bits follow.
    if (sliceGroups > 0) bits.Ue(6).Ue(0x7FFFFFFE).Bits(0xAAAA, 16);  // map units beyond the data
    bits.Ue(refIdxL0).Ue(0).Flag(false).Bits(0, 2).Se(0).Se(0).Se(-2);
    bits.Flag(true).Flag(false).Flag(false);
    if (tail) bits.Flag(true).Flag(false).Se(3);
    return test::Rbsp(bits);
  };
  H264PpsInfo plain;
  size_t consumed = 0;
  const ByteVector plainNal = pps(false, 31);
  ASSERT_TRUE(ParseH264Pps(plain, plainNal, &consumed));
  EXPECT_EQ(plain.pic_parameter_set_id, 3U);
  // Without the optional tail the second chroma offset takes the value of the first, here -2. With
  // the tail, below, it has its own value 3.
  EXPECT_EQ(plain.second_chroma_qp_index_offset, -2);
  EXPECT_EQ(consumed, plainNal.size() - 1);  // The byte of the stop bit is not read.

  H264PpsInfo withTail;
  ASSERT_TRUE(ParseH264Pps(withTail, pps(true, 0)));
  EXPECT_EQ(withTail.transform_8x8_mode_flag, 1U);
  EXPECT_EQ(withTail.second_chroma_qp_index_offset, 3);

  // With scaling lists: two 8x8 lists, or six in a 4:4:4 stream.
  for (const uint32_t chromaFormatIdc : {1U, 3U}) {
    BitWriter bits;
    bits.Bits(0x68, 8).Ue(0).Ue(0).Flag(true).Flag(false).Ue(0).Ue(0).Ue(0).Flag(false).Bits(0, 2);
    bits.Se(0).Se(0).Se(1).Flag(true).Flag(false).Flag(false);
    bits.Flag(true).Flag(true);  // transform_8x8_mode_flag, pic_scaling_matrix_present_flag
    // A PPS does not say which chroma format it belongs to, so the caller passes it in. With the
    // wrong number of list flags the parser would lose its place, and the offset of -5 after them
    // would come out wrong.
    const int lists = chromaFormatIdc == 3 ? 12 : 8;
    for (int i = 0; i < lists; ++i) bits.Flag(i == lists - 1);
    bits.Se(-8).Se(-5);  // The last list takes the default; second_chroma_qp_index_offset -5.
    H264PpsInfo scaled;
    ASSERT_TRUE(ParseH264Pps(scaled, test::Rbsp(bits), nullptr, chromaFormatIdc));
    EXPECT_EQ(scaled.pic_scaling_list_present_flag[lists - 1], 1U) << chromaFormatIdc;
    EXPECT_EQ(scaled.scaling.UseDefaultScalingMatrixFlag[lists - 1], 1U) << chromaFormatIdc;
    EXPECT_EQ(scaled.second_chroma_qp_index_offset, -5) << chromaFormatIdc;
  }

  H264PpsInfo bad;
  // An index count field of 31 parsed above and 32 is refused, which sets the consumed count back
  // to 0.
  EXPECT_FALSE(ParseH264Pps(bad, pps(false, 32), &consumed));
  EXPECT_EQ(consumed, 0U);
  // A slice group map larger than the unit ends with the unit.
  H264PpsInfo groups;
  // The parse succeeds although the map is cut short, so the loop over the map has to stop at the
  // end of the data and not at the announced size.
  EXPECT_TRUE(ParseH264Pps(groups, pps(false, 0, 7)));
  EXPECT_EQ(groups.pic_size_in_map_units_minus1, 0x7FFFFFFEU);
}

TEST(H264Sps, FrameSizeByCropUnits) {
  struct Case {
    const char* name;
    uint32_t chromaFormatIdc, frameMbsOnly, cropBottom;
    uint32_t height;
  };
  // The second row has 68 x 16 x 2 = 2176 lines, because map units cover two fields, and crops 2 x
  // 4 = 8 of them. The last row would crop 600 x 2 = 1200 of 1088 lines; the subtraction would
  // wrap, so the window is dropped and the full height returned.
  const Case kCases[] = {
      {"4:2:0 frames crop two lines a unit", 1, 1, 4, 1080},
      {"4:2:0 fields crop four", 1, 0, 2, 2168},
      {"4:4:4 frames crop one", 3, 1, 8, 1080},
      {"a window larger than the picture is ignored", 1, 1, 600, 1088},
  };
  for (const Case& c : kCases) {
    H264SpsInfo sps;
    sps.chroma_format_idc = c.chromaFormatIdc;
    sps.pic_width_in_mbs_minus1 = 119;
    sps.pic_height_in_map_units_minus1 = 67;
    sps.frame_mbs_only_flag = c.frameMbsOnly;
    sps.frame_cropping_flag = 1;
    sps.frame_crop_bottom_offset = c.cropBottom;
    EXPECT_EQ(H264FrameSize(sps).m_nHeight, c.height) << c.name;
    // The left and right offsets stay at their defaults, so cropping at the bottom must leave the
    // width at 120 x 16.
    EXPECT_EQ(H264FrameSize(sps).m_nWidth, 1920U) << c.name;
  }
}

}  // namespace
}  // namespace qx
