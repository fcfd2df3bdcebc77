// Video track entries and their decoder configurations.
#include "filedemux/matroska/ebml_builder.h"
#include "filedemux/matroska/mkv_demux.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using namespace test;

// What one run of Select leaves behind, copied out because the demuxer, stream and list it came
// from are gone when Select returns.
struct SelectedVideo {
  // Empty unless the parse listed exactly one stream, so tests check it before reading through it,
  // and an empty record is how they see a dropped track.
  std::optional<StreamInfo> record;
  bool hdr = false;
  TimeInfo times{};
};

/// Track 1 of `codec`, selected, with these children of its entry and of its Video element.
SelectedVideo Select(std::string_view codec, const ByteVector& entryChildren,
                     const ByteVector& videoChildren) {
  // The Video element is written even when videoChildren is empty. A track with no Video element
  // at all therefore cannot be built through this helper.
  const ByteVector entry = TrackEntry(1, 1, codec, Element("E0", videoChildren), entryChildren);
  MemoryStream stream(MkvFile{Join(Info(), Element("1654AE6B", entry))}.Build());
  MKVDemux demux;
  // The selection has to be in place before Parse, since the HDR flag and the times are read from
  // the demuxer afterwards.
  demux.SetSelection(1, 0, 0, 0);
  StreamList streams;
  demux.Parse(stream, &streams, nullptr);
  SelectedVideo selected;
  if (streams.GetCount() == 1) selected.record = *streams.GetAt(0);
  selected.hdr = demux.IsHdr();
  // The result is not checked: times starts zeroed, so a test that expects a duration fails on 0
  // if none was filled in.
  demux.GetTimeRange(selected.times);
  return selected;
}

// Belongs in the videoChildren argument of Select, not among the children of the track entry.
ByteVector PictureSize(uint32_t width, uint32_t height) {
  return Join(UInt("B0", width, 2), UInt("BA", height, 2));
}

TEST(MkvVideoTrack, FrameRateFromTheDefaultDuration) {
  // The duration is in nanoseconds: 1e9 / 41,708,333 is about 23.97602, so the exact 23.976
  // expected below also checks that the rate is brought to its customary value.
  const auto film = Select("V_VP9", UInt("23E383", 41'708'333, 4), PictureSize(320, 240));
  ASSERT_TRUE(film.record);
  EXPECT_DOUBLE_EQ(film.record->m_fFrameRate, 23.976);
  // In units of 100 ns: 41,708,333 / 100 = 417,083.33, with the fraction dropped.
  EXPECT_EQ(film.times.m_nVideoFrameDuration, 417'083u);
  // Without one, NTSC's rate is assumed.
  const auto none = Select("V_VP9", {}, PictureSize(320, 240));
  ASSERT_TRUE(none.record);
  EXPECT_DOUBLE_EQ(none.record->m_fFrameRate, 29.97);
  // 10,000,000 * 1001 / 30000 = 333,666.67, cut to 333,666. Dividing by the rounded 29.97 would
  // give 333,667 instead.
  EXPECT_EQ(none.times.m_nVideoFrameDuration, 333'666u);
}

TEST(MkvVideoTrack, DisplayAspect) {
  // Ratios are expected in lowest terms: 1920x1080 divides by 120 and 1024x576 by 64, both giving
  // 16:9. The 720x576 picture alone would be 5:4, so the second case shows that the display size
  // wins. A zero display height gives 1:1 and does not fall back to the picture size.
  const struct {
    const char* name;
    ByteVector video;
    uint32_t x, y, displayX, displayY;
  } kCases[] = {
      {"picture size", PictureSize(1920, 1080), 16, 9, 16, 9},
      {"display size", Join(PictureSize(720, 576), UInt("54B0", 1024, 2), UInt("54BA", 576, 2)), 16,
       9, 16, 9},
      {"display height 0", Join(PictureSize(720, 576), UInt("54B0", 1024, 2), UInt("54BA", 0)), 1,
       1, 1, 1},
      {"no size", {}, 1, 1, 1, 1},
  };
  for (const auto& c : kCases) {
    const auto video = Select("V_VP9", {}, c.video);
    ASSERT_TRUE(video.record) << c.name;
    EXPECT_EQ(video.record->m_nAspectX, c.x) << c.name;
    EXPECT_EQ(video.record->m_nAspectY, c.y) << c.name;
    EXPECT_EQ(video.record->m_nDisplayAspectX, c.displayX) << c.name;
    EXPECT_EQ(video.record->m_nDisplayAspectY, c.displayY) << c.name;
  }
}

TEST(MkvVideoTrack, StereoModeNeedsAProjection) {
  // The yaw of 90.5 has a fraction on purpose: the record holds whole degrees and 90 is expected,
  // not 91.
  const ByteVector projection = Element("7670", UInt("7671", 1), Float("7673", 90.5F));
  const auto spherical = Select("V_VP9", {}, Join(UInt("53B8", 1), projection));
  ASSERT_TRUE(spherical.record && spherical.record->m_spherical);
  EXPECT_EQ(spherical.record->m_spherical->m_nStereoMode, QXSTEREOMODE_LEFT_RIGHT);
  EXPECT_EQ(spherical.record->m_spherical->m_nProjectionType, QXPROJECTION_EQUIRECTANGULAR);
  EXPECT_EQ(spherical.record->m_spherical->m_nInitialYaw, 90);
  // The same stereo value as above, but with no projection beside it: the track stays and only the
  // spherical description is absent.
  const auto flat = Select("V_VP9", {}, UInt("53B8", 1));
  ASSERT_TRUE(flat.record);
  EXPECT_FALSE(flat.record->m_spherical);
}

TEST(MkvVideoTrack, ColourAndMasteringMetadata) {
  const ByteVector mastering = Element(
      "55D0", Float("55D1", 0.68F), Float("55D2", 0.32F), Float("55D3", 0.265F),
      Float("55D4", 0.69F), Float("55D5", 0.15F), Float("55D6", 0.06F), Float("55D7", 0.3127F),
      Float("55D8", 0.329F), Float("55D9", 1000.0F), Float("55DA", 0.005F));
  // The values differ from one another so that a mix-up shows: 9 is the primaries, 16 the
  // transfer, 10 the bit depth, 2 the full range and 1000 the MaxCLL.
  const ByteVector colour = Element("55B0", UInt("55BB", 9), UInt("55BA", 16), UInt("55B2", 10),
                                    UInt("55B9", 2), UInt("55BC", 1000, 2), mastering);
  const auto vp9 = Select("V_VP9", {}, colour);
  ASSERT_TRUE(vp9.record);
  EXPECT_TRUE(vp9.hdr);
  const VideoColourInfo& c = vp9.record->m_colour;
  EXPECT_TRUE(c.m_bColourDescription);
  EXPECT_TRUE(c.m_bFullRange);
  EXPECT_EQ(c.m_nBitDepth, 10u);
  EXPECT_EQ(c.m_hdr.m_nMaxCll, 1000);
  EXPECT_TRUE(c.m_hdr.m_bMasteringDisplay);
  // Green first, then blue and red, in units of 0.00002; luminance in 0.0001 cd/m2.
  EXPECT_EQ(c.m_hdr.m_aDisplayPrimaries[0], (Chromaticity{13'250, 34'500}));
  // Red comes last here although it was written first: 0.68 / 0.00002 = 34,000 and 0.32 / 0.00002
  // = 16,000.
  EXPECT_EQ(c.m_hdr.m_aDisplayPrimaries[2], (Chromaticity{34'000, 16'000}));
  EXPECT_EQ(c.m_hdr.m_whitePoint, (Chromaticity{15'635, 16'450}));
  // 1000 / 0.0001 = 10,000,000, and the minimum below is 0.005 / 0.0001 = 50.
  EXPECT_EQ(c.m_hdr.m_nMaxLuminance, 10'000'000u);
  EXPECT_EQ(c.m_hdr.m_nMinLuminance, 50u);
  // The HDR flag of the Colour element is for VP9 and AV1: H.264 states it in its SPS.
  EXPECT_FALSE(Select("V_MPEG4/ISO/AVC", {}, colour).hdr);
}

/// An avcC with one SPS (ITU-T H.264 High, 1280x720 with a 4:3 sample aspect ratio) and one PPS.
ByteVector AvcConfig(const ByteVector& tail = {}) {
  const ByteVector sps = Hex("6764001facd9405005bb0e6a020202800000030080000019078c18cb");
  const ByteVector pps = Hex("68ef839cb0");
  // The low two bits of FF hold the NAL length size less one, so 3 means 4 bytes, and the low five
  // bits of E1 count one SPS. Without a tail the result is 6 + 2 + 28 + 1 + 2 + 5 = 44 bytes, an
  // even length that the MVC test relies on.
  return Join(Hex("01 64 00 1F FF E1"), U16(sps.size()), sps, U8(1), U16(pps.size()), pps, tail);
}

TEST(MkvVideoTrack, AvcConfiguration) {
  const auto video =
      Select("V_MPEG4/ISO/AVC", Element("63A2", AvcConfig()), PictureSize(1280, 720));
  ASSERT_TRUE(video.record);
  const StreamInfo& r = *video.record;
  // The record has its own numbering of profiles: the avcC states 0x64, which is 100, and arrives
  // as 2. The level is kept as coded, 0x1F = 31.
  EXPECT_EQ(r.m_nProfile, 2u);  // High.
  EXPECT_EQ(r.m_nLevel, 31u);
  EXPECT_EQ(r.m_nNalLengthSize, 4u);
  EXPECT_TRUE(r.m_bProgressive);
  EXPECT_EQ(r.m_colour.m_nBitDepth, 8u);
  EXPECT_EQ(U32At(r.m_aSequenceHeader.View(), 0), 1u);  // A start code before each unit.
  // Four bytes of start code and the 28 bytes of the SPS; the two-byte length from the avcC is not
  // carried over.
  EXPECT_EQ(r.m_aSequenceHeader.size(), 4u + 28);
  EXPECT_EQ(r.m_aPictureHeader.size(), 4u + 5);
  // 1280x720 pixels of 4:3 show as 64:27.
  EXPECT_EQ(r.m_nDisplayAspectX, 64u);
  EXPECT_EQ(r.m_nDisplayAspectY, 27u);
  EXPECT_FALSE(r.m_bMvcInStream);
}

TEST(MkvVideoTrack, SpsColourOverTheColourElement) {
  // Each value here contradicts the SPS of AvcConfig, so the checks below can tell which source
  // was used.
  const ByteVector colour = Element("55B0", UInt("55BB", 9), UInt("55BA", 16), UInt("55B9", 2));
  // The SPS of AvcConfig states a limited range and BT.709: they replace the Colour element's.
  const auto stated = Select("V_MPEG4/ISO/AVC", Element("63A2", AvcConfig()), colour);
  ASSERT_TRUE(stated.record);
  EXPECT_FALSE(stated.record->m_colour.m_bFullRange);
  EXPECT_EQ(stated.record->m_colour.m_nColourPrimaries, 1u);
  // An SPS without a VUI (ITU-T H.264 7.3.2.1.1: Baseline, 320x240) states only its bit depth.
  ByteVector sps = Join(Hex("67 42 00 1E"), BitWriter()
                                                .Ue(0)  // seq_parameter_set_id
                                                .Ue(0)  // log2_max_frame_num_minus4
                                                .Ue(2)  // pic_order_cnt_type
                                                .Ue(1)  // max_num_ref_frames
                                                .Flag(false)
                                                .Ue(19)      // pic_width_in_mbs_minus1
                                                .Ue(14)      // pic_height_in_map_units_minus1
                                                .Flag(true)  // frame_mbs_only_flag
                                                .Flag(true)
                                                .Flag(false)
                                                .Flag(false)  // vui_parameters_present_flag
                                                .Flag(true)   // rbsp_stop_one_bit
                                                .Done());
  // The final 0 is the PPS count: a configuration without any PPS still yields a record.
  const ByteVector config = Join(Hex("01 42 00 1E FF E1"), U16(sps.size()), sps, U8(0));
  const auto bare = Select("V_MPEG4/ISO/AVC", Element("63A2", config), colour);
  ASSERT_TRUE(bare.record);
  const VideoColourInfo& c = bare.record->m_colour;
  // The Colour element gives no bit depth in this test, so the 8 can only come from the SPS side.
  EXPECT_EQ(c.m_nBitDepth, 8u);
  EXPECT_TRUE(c.m_bFullRange);
  EXPECT_TRUE(c.m_bColourDescription);
  EXPECT_EQ(c.m_nColourPrimaries, 9u);
  EXPECT_EQ(c.m_nTransferCharacteristics, 16u);
}

TEST(MkvVideoTrack, MvcExtensionOnlyAtAnEvenDistance) {
  // The length of 20 leaves out its own four bytes: 4 for the name, 5 of filling, 6 for the subset
  // SPS with its count and size, and 5 for the PPS with the same.
  const ByteVector mvc =
      Join(U32(20), Text("mvcC"), Fill(5), Hex("E1 0003 6F0102"), Hex("01 0002 6801"));
  const auto even = Select("V_MPEG4/ISO/AVC", Element("63A2", AvcConfig(mvc)), {});
  ASSERT_TRUE(even.record);
  EXPECT_TRUE(even.record->m_bMvcInStream);
  EXPECT_EQ(ToVector(even.record->m_aMvcSubsetSps.View()), Hex("00000001 6F0102"));
  EXPECT_EQ(ToVector(even.record->m_aMvcPps.View()), Hex("00000001 6801"));
  // One byte of padding moves the extension from offset 44 to 45. It is then passed over, yet the
  // track itself is kept.
  const auto odd = Select("V_MPEG4/ISO/AVC", Element("63A2", AvcConfig(Join(U8(0), mvc))), {});
  ASSERT_TRUE(odd.record);
  EXPECT_FALSE(odd.record->m_bMvcInStream);
}

/// An HEVCDecoderConfigurationRecord (Main, level 93) with arrays of these NAL types.
ByteVector HevcConfig(std::initializer_list<uint8_t> types) {
  // 22 fixed bytes, then the number of arrays. 5D is level 93, and the low two bits of 0F give
  // 4-byte NAL lengths.
  ByteVector config =
      Join(Hex("01 01 60000000 900000000000 5D F000 FC FD F8 F8 0000 0F"), U8(types.size()));
  // Each array holds one unit of three bytes. The type sits above the lowest bit of the first
  // header byte, so 32 becomes 40 hex and 39 becomes 4E, which is how the expected bytes below can
  // be matched to their arrays.
  for (const uint8_t type : types)
    config = Join(config, U8(type), U16(1), U16(3), U8(type << 1), Hex("01 AA"));
  return config;
}

TEST(MkvVideoTrack, HevcConfigurationArrays) {
  const auto video = Select("V_MPEGH/ISO/HEVC", Element("63A2", HevcConfig({32, 33, 34, 39})), {});
  ASSERT_TRUE(video.record);
  EXPECT_EQ(video.record->m_nProfile, 4u);  // Main.
  EXPECT_EQ(video.record->m_nLevel, 93u);
  EXPECT_EQ(video.record->m_nNalLengthSize, 4u);
  // The SEI units follow the PPS in its area.
  EXPECT_EQ(ToVector(video.record->m_aPictureHeader.View()),
            Hex("00000001 4401AA 00000001 4E01AA"));
  EXPECT_EQ(ToVector(video.record->m_aVps.View()), Hex("00000001 4001AA"));
  // An array of another kind, or SEI before any parameter set, drops the track.
  EXPECT_FALSE(Select("V_MPEGH/ISO/HEVC", Element("63A2", HevcConfig({32, 35})), {}).record);
  // The type 39 that was accepted after 34 above now leads the list.
  EXPECT_FALSE(Select("V_MPEGH/ISO/HEVC", Element("63A2", HevcConfig({39, 33})), {}).record);
}

TEST(MkvVideoTrack, UnknownCodecsAndMissingVideo) {
  EXPECT_FALSE(Select("V_THEORA", {}, {}).record);
  // Built by hand because Select would add a Video element. The codec is one that passes elsewhere
  // even with an empty Video element, so the missing element alone accounts for the dropped track.
  const ByteVector entry = TrackEntry(1, 1, "V_VP9");
  MemoryStream stream(MkvFile{Join(Info(), Element("1654AE6B", entry))}.Build());
  MKVDemux demux;
  StreamList streams;
  demux.Parse(stream, &streams, nullptr);
  EXPECT_EQ(streams.GetCount(), 0u);
  // The track must be gone from the demuxer's own list too, not just from the reported streams.
  EXPECT_TRUE(demux.VideoTracks().empty());
}

}  // namespace
}  // namespace qx
