// ISO media as encoders, packagers and cameras write it (tests/media/iso/recipes.sh), and the
// small files of other formats that the probe must still tell.
#include "filedemux/iso/box_builder.h"
#include "support/bytes_builder.h"
#include "support/detector.h"

namespace qx::test {
namespace {

TEST(IsoMediaFiles, DescribesAFileOfItsHeaderAlone) {
  // Initialisation segments of a fragmented file and of a file whose movie comes first: "ftyp"
  // and "moov", no media data.
  for (const char* name : {"iso/init_fragmented.mp4", "iso/init_faststart.mp4"}) {
    SCOPED_TRACE(name);
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(name), QXFORMAT_ISOBMFF);
    const auto video = detector.Video();
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->m_nType, QXVIDEOTYPE_H264);
    EXPECT_EQ(video->m_nWidth, 320U);
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_AAC);
    EXPECT_EQ(audio->m_nChannels, 2U);
  }
  // "mvhd" states the movie's duration.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/init_faststart.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Duration(), int64_t{10'000'000});
}

TEST(IsoMediaFiles, ReportsTheAudioOfEachSampleEntry) {
  struct Case {
    const char* name;
    QXAUDIOTYPE type;
    uint32_t channels, rate, bitRate;  // bit/s; 0 where not asked.
  };
  const Case cases[] = {
      // AMR-NB is mono at 8 kHz, whatever the entry's template fields say.
      {"iso/amr.3gp", QXAUDIOTYPE_AMR, 1, 8000, 0},
      {"iso/dts.mp4", QXAUDIOTYPE_DTS, 2, 48000, 0},
      // The rate of the first frame, not that of PCM with the entry's channels and rate.
      {"iso/mp3.mov", QXAUDIOTYPE_MP3, 2, 48000, 64000},
      {"iso/ac3.mov", QXAUDIOTYPE_AC3, 2, 48000, 96000},
      // HE-AAC by the sync extension of its AudioSpecificConfig: the rate after SBR.
      {"iso/he_aac.mp4", QXAUDIOTYPE_AAC, 2, 48000, 0},
  };
  for (const auto& [name, type, channels, rate, bitRate] : cases) {
    SCOPED_TRACE(name);
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(name), QXFORMAT_ISOBMFF);
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->m_nType, type);
    EXPECT_EQ(audio->m_nChannels, channels);
    EXPECT_EQ(audio->m_nSampleRate, rate);
    if (bitRate != 0) EXPECT_EQ(audio->m_nBitRate, bitRate);
  }
}

TEST(IsoMediaFiles, TellsHeAacFromLc) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/he_aac.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<QXAACKIND>(QXMDINFO_AAC_KIND), QXAACKIND_HE);
  // FFmpeg's own LC ends with the sync extension too, with sbrPresentFlag 0.
  ASSERT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<QXAACKIND>(QXMDINFO_AAC_KIND), QXAACKIND_LC);
  EXPECT_EQ(detector.Audio()->m_nSampleRate, 48000U);
}

TEST(IsoMediaFiles, DescribesNoAudioOfAnUnknownObjectType) {
  // The MPEG audio of an "mp4a" entry, its objectTypeIndication made one that names nothing.
  ByteVector file = LoadMedia("iso/mp3.mp4");
  const size_t esds = FindBytes(file, AsBytes(std::string_view("esds")));
  ASSERT_NE(esds, kNotFound);
  const size_t config = FindBytes(file, Hex("04 80 80 80"), esds);
  ASSERT_NE(config, kNotFound);
  ASSERT_EQ(file[config + 5], 0x6B);
  file[config + 5] = 0xFE;
  Detector detector;
  ASSERT_EQ(detector.OpenBytes(file), QXFORMAT_ISOBMFF);
  EXPECT_FALSE(detector.Audio().has_value());
}

/// The file with an "mvcC" box in its H.264 entry that holds two sequence and two picture
/// parameter sets, the second of each for the second view. The movie must follow the media data,
/// so that no chunk offset moves.
ByteVector WithMvcConfiguration(ByteVector file) {
  const auto sets = [](Bytes first, Bytes second) {
    return Join(U16(first.size()), first, U16(second.size()), second);
  };
  const ByteVector mvcC =
      Box("mvcC", Join(U8(1), U8(118), U8(0), U8(40), U8(0xFF)), U8(0x82),
          sets(Hex("0F 01 02"), Hex("0F 0A 0B")), U8(2), sets(Hex("08 01"), Hex("08 0C")));
  // The boxes from "moov" down to the entry, each found after the one above it.
  std::vector<size_t> path;
  for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1"}) {
    const size_t at =
        FindBytes(file, AsBytes(std::string_view(type)), path.empty() ? 0 : path.back() + 8);
    if (at == kNotFound) return {};
    path.push_back(at - 4);
  }
  const size_t end = path.back() + U32At(file, path.back());
  for (const size_t box : path) {
    const ByteVector grown = U32(U32At(file, box) + mvcC.size());
    std::copy(grown.begin(), grown.end(), file.begin() + static_cast<std::ptrdiff_t>(box));
  }
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), mvcC.begin(), mvcC.end());
  return file;
}

TEST(IsoMediaFiles, ReportsMvcWithTheParameterSetsOfItsSecondView) {
  const ByteVector file = WithMvcConfiguration(LoadMedia("iso/h264_aac.mp4"));
  ASSERT_FALSE(file.empty());
  Detector detector;
  ASSERT_EQ(detector.OpenBytes(file), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Video()->m_nType, QXVIDEOTYPE_H264);
  EXPECT_FALSE(detector.Get<VideoHeaders>(QXMDINFO_MVC_HEADERS).has_value());

  ASSERT_EQ(detector.Set(QXMDPARAM_REPORT_MVC, uint8_t{1}), S_OK);
  ASSERT_EQ(detector.OpenBytes(file), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Video()->m_nType, QXVIDEOTYPE_MVC);
  const auto headers = detector.Get<VideoHeaders>(QXMDINFO_MVC_HEADERS);
  ASSERT_TRUE(headers.has_value());
  EXPECT_EQ(BytesOf(headers->m_sequence), Hex("00 00 00 01 0F 0A 0B"));
  EXPECT_EQ(BytesOf(headers->m_picture), Hex("00 00 00 01 08 0C"));
}

TEST(IsoMediaFiles, ReadsTheFieldOrderFromAFirstSliceThatRunsPastTheWindow) {
  // 1280 x 720, top field first; the first slice begins after 700 bytes of SEI and ends beyond
  // the first 4,096 bytes of the sample. MVC takes its scan type from that slice alone.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/h264_hd_tff.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Video()->m_nScanType, QXSCANTYPE_INTERLACED_TFF);
  const ByteVector mvc = WithMvcConfiguration(LoadMedia("iso/h264_hd_tff.mp4"));
  ASSERT_FALSE(mvc.empty());
  ASSERT_EQ(detector.Set(QXMDPARAM_REPORT_MVC, uint8_t{1}), S_OK);
  ASSERT_EQ(detector.OpenBytes(mvc), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Video()->m_nType, QXVIDEOTYPE_MVC);
  EXPECT_EQ(detector.Video()->m_nScanType, QXSCANTYPE_INTERLACED_TFF);
}

TEST(IsoMediaFiles, TimesTheFramesOfFragments) {
  // FFmpeg gives the first AAC sample of a fragmented file the gap before the first fragment;
  // the frames are 1,024 samples at 48 kHz. Without a "trex" for the tracks, the fragments state
  // their defaults themselves.
  for (const char* name : {"iso/fragmented.mp4", "iso/fragmented_no_trex.mp4"}) {
    SCOPED_TRACE(name);
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(name), QXFORMAT_ISOBMFF);
    EXPECT_DOUBLE_EQ(detector.Video()->m_fFrameRate, 25.0);
    const auto time = detector.Time();
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->m_nVideoFrameDuration, 400'000U);
    EXPECT_EQ(time->m_nAudioFrameDuration, 213'333U);
    EXPECT_EQ(detector.Duration(), int64_t{20'800'000});
  }
}

TEST(IsoMediaFiles, KeepsTheTablesAfterASyncTableThatClaimsTooMuch) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  const VideoInfo whole = *detector.Video();
  ASSERT_EQ(detector.OpenMedia("iso/stss_count.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Video()->m_nBitRate, whole.m_nBitRate);
  EXPECT_GT(whole.m_nBitRate, 0U);
  const auto time = detector.Time();
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->m_rtVideoEnd, 10'000'000);
}

TEST(IsoMediaFiles, ReportsNoHdrMetadataOfBoxesTooShortForIt) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/av1_short_hdr.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HDR), uint8_t{1});
  const auto hdr = detector.Get<HdrInfo>(QXMDINFO_HDR_METADATA);
  ASSERT_TRUE(hdr.has_value());
  EXPECT_EQ(hdr->m_nHdrType, QXHDRTYPE_PQ);
  EXPECT_EQ(hdr->m_bContentLightLevel, 0);
  EXPECT_EQ(hdr->m_bMasteringDisplay, 0);
}

TEST(IsoMediaFiles, TakesTheRateOfTheSampleTableOverAVuiThatDisagrees) {
  // 24 frames/s, whose sequence parameter set says 30.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/h264_24fps_vui_30.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_DOUBLE_EQ(detector.Video()->m_fFrameRate, 24.0);
}

TEST(IsoMediaFiles, ProbesSmallFilesAndBareStreamsAsOtherWritersBeginThem) {
  struct Case {
    const char* name;
    QXFORMAT format;
  };
  const Case cases[] = {
      {"probe/one_pack.vob", QXFORMAT_MPEG2_PS},
      {"probe/sei_first.h264", QXFORMAT_H264_ES},
      {"probe/video_object.m4v", QXFORMAT_MPEG4_VIDEO_ES},
      {"probe/video_object_layer.m4v", QXFORMAT_MPEG4_VIDEO_ES},
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    Detector detector;
    EXPECT_EQ(detector.OpenMedia(name), format);
  }
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("probe/one_pack.vob"), QXFORMAT_MPEG2_PS);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_AC3);
}

}  // namespace
}  // namespace qx::test
