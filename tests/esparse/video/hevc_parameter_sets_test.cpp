/*
 * Checks the HEVC SPS and VPS parsers, the size and aspect calculation and the elementary stream
 * probe. One test reads a real HDR10 stream; the others work on SPS units that SpsBuilder writes
 * bit by bit, with WriteProfileTierLevel for the nested part. Each case overrides a few builder
 * fields and keeps the defaults for the rest. Every built SPS carries scaling lists and reference
 * picture sets, so a parser that miscounts their bits gets the fields behind them wrong.
 */
#include "esparse/video/hevc_parameter_sets.h"

#include "esparse/video/codec_facts.h"
#include "nal_builders.h"

namespace qx {
namespace {

using test::BitWriter;

// The general part is 88 bits of profile data and 8 of level, 12 bytes in all. Sub-layer data
// follows only when maxSubLayersMinus1 is above 0.
void WriteProfileTierLevel(BitWriter& bits, uint32_t maxSubLayersMinus1) {
  bits.Bits(0, 2).Flag(false).Bits(1, 5).Bits(0x60000000, 32);  // Main, compatible with 1 and 2
  bits.Flag(true).Flag(false).Flag(false).Flag(true).Bits(0, 32).Bits(0, 12);
  bits.Bits(120, 8);  // level 4
  // Every sub-layer announces a level but only the first a profile, so the two flags must be
  // honoured separately.
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) bits.Flag(i == 0).Flag(true);
  // The flag pairs are padded to 16 bits: with maxSubLayersMinus1 2, 4 flag bits and 2 * (8 - 2) =
  // 12 zero bits.
  if (maxSubLayersMinus1 > 0) bits.Bits(0, 2 * (8 - static_cast<int>(maxSubLayersMinus1)));
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (i == 0)
      bits.Bits(0, 2).Flag(true).Bits(2, 5).Bits(0, 32).Bits(0, 4).Bits(0, 32).Bits(0, 12);
    bits.Bits(90, 8);
  }
}

// An SPS with the given picture, window and VUI; the reference picture sets exercise both forms.
struct SpsBuilder {
  // One less than the number of sub-layers, written in 3 bits, so 7 is the largest value that
  // fits.
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t chromaFormatIdc = 1;
  uint32_t width = 1920, height = 1088;
  // Counted in chroma units, as in the bitstream; 0 leaves the whole window out.
  uint32_t windowBottom = 0;
  bool vui = false;
  // Takes effect only with vui set. 0 writes no aspect, and 255 adds an explicit 4:3 sample aspect
  // ratio.
  uint32_t aspectRatioIdc = 0;
  bool timing = false;

  // The conditions here mirror those of the SPS syntax, so the order and width of the writes must
  // not change on their own.
  ByteVector Build() const {
    BitWriter bits;
    bits.Bits(0x4201, 16).Bits(0, 4).Bits(maxSubLayersMinus1, 3).Flag(true);
    WriteProfileTierLevel(bits, maxSubLayersMinus1);
    bits.Ue(0).Ue(chromaFormatIdc);
    if (chromaFormatIdc == 3) bits.Flag(false);
    bits.Ue(width).Ue(height);
    bits.Flag(windowBottom != 0);
    if (windowBottom != 0) bits.Ue(0).Ue(0).Ue(0).Ue(windowBottom);
    bits.Ue(2).Ue(2).Ue(4);  // 10 bits, log2_max_pic_order_cnt_lsb 8
    bits.Flag(true);
    for (uint32_t i = 0; i <= maxSubLayersMinus1; ++i) bits.Ue(4).Ue(2).Ue(0);
    // The smallest coding block is 8 and the difference 3, so the CTB is 8 << 3 = 64, which the
    // tests expect in CtbSizeY.
    bits.Ue(0).Ue(3).Ue(0).Ue(3).Ue(1).Ue(1);  // block sizes, hierarchy depths
    bits.Flag(true).Flag(true);                // scaling_list_enabled, data present
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
      // The 32x32 size has only matrices 0 and 3. Even ones are predicted and odd ones explicit,
      // so each size exercises both forms.
      for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
        if (matrixId % 2 == 0) {
          bits.Flag(false).Ue(0);  // predicted
          continue;
        }
        bits.Flag(true);
        // Only the 16x16 and 32x32 lists carry a DC coefficient before their 64 deltas.
        if (sizeId > 1) bits.Se(8);
        for (int i = 0; i < (sizeId == 0 ? 16 : 64); ++i) bits.Se(i % 3 - 1);
      }
    }
    bits.Flag(false).Flag(true).Flag(true);  // amp, sao, pcm
    // PCM sample depths are stored less one, so 7 here is the PcmBitDepthY of 8 expected later.
    bits.Bits(7, 4).Bits(7, 4).Ue(0).Ue(1).Flag(false);
    bits.Ue(3);  // num_short_term_ref_pic_sets
    // The first set has no prediction flag. Its order count deltas are -1 and -3, then an unused
    // +1.
    bits.Ue(2).Ue(1).Ue(0).Flag(true).Ue(1).Flag(true).Ue(0).Flag(false);  // 2 negative, 1 positive
    bits.Flag(true).Flag(false).Ue(1);  // predicted from the first, 2 later: 3 + 1 entries
    // The shift is +2. Entry one is used, entry two is unused but kept, entry three is dropped by
    // two clear flags and entry four, the shift itself, is used. That leaves the deltas 1, -1 and
    // 2.
    bits.Flag(true).Flag(false).Flag(true).Flag(false).Flag(false).Flag(true);  // 3 pictures
    bits.Flag(true).Flag(false).Ue(1);  // predicted from the second, which has 3 pictures
    bits.Flag(true).Flag(true).Flag(false).Flag(true).Flag(true);
    // The entries are 8 bits wide because log2_max_pic_order_cnt_lsb was set to 8 above.
    bits.Flag(true).Ue(2).Bits(0xA5, 8).Flag(true).Bits(0x5A, 8).Flag(false);  // long-term
    bits.Flag(true).Flag(true).Flag(vui);
    if (vui) {
      bits.Flag(aspectRatioIdc != 0);
      if (aspectRatioIdc != 0) bits.Bits(aspectRatioIdc, 8);
      if (aspectRatioIdc == 255) bits.Bits(4, 16).Bits(3, 16);
      bits.Flag(false).Flag(true).Bits(5, 3).Flag(false).Flag(true).Bits(9, 8).Bits(18, 8).Bits(9,
                                                                                                8);
      bits.Flag(false).Flag(false).Flag(true).Flag(false);  // field_seq_flag set
      bits.Flag(true).Ue(0).Ue(0).Ue(0).Ue(0);              // default display window
      bits.Flag(timing);
      if (timing) bits.Bits(1001, 32).Bits(60000, 32).Flag(true).Ue(0).Flag(false);
      bits.Flag(false);  // bitstream_restriction_flag
    }
    bits.Flag(false);  // sps_extension_present_flag
    return test::Rbsp(bits);
  }
};

TEST(HevcSps, RealStream) {
  const ByteVector stream = test::LoadMedia("es/hevc_hdr10.hevc");
  HevcSpsInfo sps;
  size_t consumed = 0;
  const ByteVector nal = test::FirstHevcNal(stream, kHevcNalSps);
  ASSERT_TRUE(ParseHevcSps(sps, nal, &consumed));
  EXPECT_GT(consumed, 20U);
  EXPECT_LE(consumed, nal.size());
  EXPECT_EQ(sps.ptl.general.profile_idc, 2U);  // Main 10
  EXPECT_EQ(HevcProfileCode(sps.ptl.general.profile_idc, sps.ptl.general.tier_flag), 5U);
  EXPECT_EQ(sps.bit_depth_luma_minus8, 2U);
  EXPECT_EQ(sps.chroma_format_idc, 1U);
  const HevcSizeAndAspect size = GetHevcSpsSizeAndAspect(sps);
  EXPECT_EQ(size.m_nWidth, 640U);
  EXPECT_EQ(size.m_nHeight, 360U);
  EXPECT_EQ(size.m_nAspectX, 16U);
  EXPECT_EQ(size.m_nAspectY, 9U);
  const VideoColourInfo colour = ColourOfVui(sps);
  EXPECT_EQ(colour.m_nBitDepth, 10U);
  EXPECT_TRUE(colour.m_bColourDescription);
  EXPECT_EQ(colour.m_nColourPrimaries, kPrimariesBt2020);
  EXPECT_EQ(colour.m_nTransferCharacteristics, kTransferPq);
  EXPECT_EQ(colour.m_nMatrixCoefficients, 9U);
  EXPECT_TRUE(IsHdrColour(colour.m_nColourPrimaries, colour.m_nTransferCharacteristics));

  HevcVpsInfo vps;
  ASSERT_TRUE(ParseHevcVps(vps, test::FirstHevcNal(stream, kHevcNalVps)));
  EXPECT_EQ(vps.vps_max_sub_layers, sps.sps_max_sub_layers);
  EXPECT_EQ(vps.ptl.general.profile_idc, 2U);
  EXPECT_EQ(vps.vps_max_dec_pic_buffering_minus1[0], 4U);
  EXPECT_EQ(vps.vps_max_num_reorder_pics[0], 2U);
  EXPECT_EQ(vps.vps_timing_info_present_flag, 0U);  // x265 times the stream in the VUI only.
  ASSERT_EQ(sps.vui_timing_info_present_flag, 1U);
  // Integer division: 24000 / 1001 would give 23, so this tells 24 from 23.976.
  EXPECT_EQ(sps.vui_time_scale / sps.vui_num_units_in_tick, 24U);

  EXPECT_TRUE(ProbeHevcElementaryStream(stream));
}

TEST(HevcSps, SizeWindowAndAspect) {
  struct Case {
    const char* name;
    SpsBuilder sps;
    // The aspect is that of the whole picture, the cropped size times the sample ratio: 1440 * 4
    // to 1080 * 3 is 16:9, and 720 * 4 to 576 * 3 is 5:3.
    uint32_t width, height, aspectX, aspectY;
  };
  const Case kCases[] = {
      {"a 4:2:0 window counts in chroma lines", {.windowBottom = 4}, 1920, 1080, 16, 9},
      {"a monochrome window counts in lines",
       {.chromaFormatIdc = 0, .windowBottom = 8},
       1920,
       1080,
       16,
       9},
      {"aspect_ratio_idc 14 is 4:3",
       {.width = 1440, .height = 1080, .vui = true, .aspectRatioIdc = 14},
       1440,
       1080,
       16,
       9},
      {"an extended SAR",
       {.width = 720, .height = 576, .vui = true, .aspectRatioIdc = 255},
       720,
       576,
       5,
       3},
      {"sub-layers",
       {.maxSubLayersMinus1 = 2, .width = 1280, .height = 720, .vui = true, .timing = true},
       1280,
       720,
       16,
       9},
  };
  for (const Case& c : kCases) {
    HevcSpsInfo sps;
    ASSERT_TRUE(ParseHevcSps(sps, c.sps.Build())) << c.name;
    const HevcSizeAndAspect size = GetHevcSpsSizeAndAspect(sps);
    EXPECT_EQ(size.m_nWidth, c.width) << c.name;
    EXPECT_EQ(size.m_nHeight, c.height) << c.name;
    EXPECT_EQ(size.m_nAspectX, c.aspectX) << c.name;
    EXPECT_EQ(size.m_nAspectY, c.aspectY) << c.name;
    // What follows the scaling lists and reference picture sets is read in step.
    EXPECT_EQ(sps.PcmBitDepthY, 8U) << c.name;
    EXPECT_EQ(sps.num_long_term_ref_pics_sps, 2U) << c.name;
    EXPECT_EQ(sps.lt_ref_pic_poc_lsb_sps[1], 0x5AU) << c.name;
    EXPECT_EQ(sps.CtbSizeY, 64U) << c.name;
    if (c.sps.vui) {
      EXPECT_EQ(sps.transfer_characteristics, kTransferHlg) << c.name;
      EXPECT_EQ(sps.field_seq_flag, 1U) << c.name;
    }
    if (c.sps.timing) {
      EXPECT_EQ(sps.vui_time_scale, 60000U);
      EXPECT_EQ(sps.vui_num_units_in_tick, 1001U);
      EXPECT_EQ(sps.sps_max_sub_layers, 3U);
      // The builder gives sub-layer 0 profile 2 and the general part profile 1, so a mix-up of the
      // two would show.
      EXPECT_EQ(sps.ptl.sub_layer[0].profile_idc, 2U);
      EXPECT_EQ(sps.ptl.sub_layer[1].level_idc, 90U);
    }
  }
}

TEST(HevcSps, RefusesWhatCannotBe) {
  struct Case {
    const char* name;
    SpsBuilder sps;
  };
  const Case kCases[] = {
      {"width 0", {.width = 0}},
      {"height 0", {.height = 0}},
      {"chroma_format_idc 4", {.chromaFormatIdc = 4}},
      {"eight sub-layers", {.maxSubLayersMinus1 = 7}},
  };
  for (const Case& c : kCases) {
    HevcSpsInfo sps;
    // Starts at a value other than 0, so the check below proves that a refusal resets it.
    size_t consumed = 9;
    EXPECT_FALSE(ParseHevcSps(sps, c.sps.Build(), &consumed)) << c.name;
    EXPECT_FALSE(sps.valid) << c.name;
    EXPECT_EQ(consumed, 0U) << c.name;
  }
}

TEST(HevcProbe, NeedsAnSpsThatParsesAndAPps) {
  const ByteVector vps = test::Hex("40 01 0C 01 FF FF");
  const ByteVector sps = SpsBuilder{}.Build();
  const ByteVector pps = test::Hex("44 01 C1 72");
  const ByteVector idr = test::Hex("26 01 AF 00 00 80");
  ByteVector layerSps = sps;
  layerSps[1] = 0x09;  // nuh_layer_id 1, nuh_temporal_id_plus1 1
  // The mask keeps the VPS id and the nesting flag around the 3-bit field: 0x01 becomes 0x0F.
  layerSps[2] =
      static_cast<uint8_t>((layerSps[2] & 0xF1) | 7 << 1);  // sps_ext_or_max_sub_layers_minus1 7
  struct Case {
    const char* name;
    ByteVector stream;
    bool accepted;
  };
  // A VPS is optional, while a PPS and a base layer SPS that parses are both required.
  const Case kCases[] = {
      {"VPS, SPS, PPS, IDR", test::AnnexB({vps, sps, pps, idr}), true},
      {"only an SPS and a PPS", test::AnnexB({sps, pps}), true},
      {"a reserved type 48 first", test::AnnexB({test::Hex("60 01 00"), vps, sps, pps, idr}),
       false},
      {"no PPS", test::AnnexB({vps, sps, idr}), false},
      {"an SPS that does not parse", test::AnnexB({SpsBuilder{.width = 0}.Build(), pps, idr}),
       false},
      {"nothing", {}, false},
      // MV-HEVC: the second layer's SPS (nuh_layer_id 1, sps_ext_or_max_sub_layers_minus1 7)
      // follows the base layer's, and has a syntax of its own.
      {"the base layer's SPS, then a layer's", test::AnnexB({vps, sps, layerSps, pps, idr}), true},
      {"only a layer's SPS", test::AnnexB({vps, layerSps, pps, idr}), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(ProbeHevcElementaryStream(c.stream), c.accepted) << c.name;
}

}  // namespace
}  // namespace qx
