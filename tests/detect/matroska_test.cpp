// Matroska and WebM files from FFmpeg and mkvmerge, as a host sees them.
#include <bit>

#include "filedemux/matroska/ebml_builder.h"
#include "support/detector.h"
#include "support/files.h"

namespace qx {
namespace {

using namespace test;

struct Expected {
  const char* file;
  QXFORMAT format;
  QXVIDEOTYPE video;  // QXVIDEOTYPE_UNKNOWN: no video.
  uint32_t width, height;
  double fps;
  QXAUDIOTYPE audio;
  uint32_t channels;
  int64_t duration;            // 100 ns.
  int64_t videoStart;          // 100 ns, rounded to a millisecond below.
  int64_t videoLength = 1000;  // ms.
};

constexpr int64_t kMs = 10'000;

const Expected kFiles[] = {
    // mkvmerge: Cues, SeekHead, EBML-laced AAC.
    {"matroska/h264_aac_subtitles.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_H264, 320, 240, 25,
     QXAUDIOTYPE_AAC, 2, 1024 * kMs, 0},
    {"matroska/h264_aac_no_cues.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_H264, 320, 240, 25,
     QXAUDIOTYPE_AAC, 2, 1024 * kMs, 0},
    // AC-3 in fixed-size laces.
    {"matroska/hevc_hdr10_ac3.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_HEVC, 320, 240, 24,
     QXAUDIOTYPE_AC3, 6, 1024 * kMs, 0},
    // FFmpeg's WebM: no lacing; the video starts 7 ms in.
    {"matroska/vp9_opus.webm", QXFORMAT_WEBM, QXVIDEOTYPE_VP9, 320, 240, 30, QXAUDIOTYPE_OPUS, 2,
     1008 * kMs, 7 * kMs},
    // Vorbis in Xiph laces.
    {"matroska/vp9_vorbis.webm", QXFORMAT_WEBM, QXVIDEOTYPE_VP9, 320, 240, 30, QXAUDIOTYPE_VORBIS,
     2, 1016 * kMs, 0},
    {"matroska/dts.mka", QXFORMAT_MATROSKA, QXVIDEOTYPE_UNKNOWN, 0, 0, 0, QXAUDIOTYPE_DTS, 2,
     405 * kMs, 0},
    {"matroska/flac.mka", QXFORMAT_MATROSKA, QXVIDEOTYPE_UNKNOWN, 0, 0, 0, QXAUDIOTYPE_FLAC, 2,
     1000 * kMs, 0},
    {"matroska/mpeg2_mp3.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_MPEG2, 352, 240, 29.97,
     QXAUDIOTYPE_MPEG1, 2, 1024 * kMs, 23 * kMs},
    // A BITMAPINFOHEADER whose FourCC names MPEG-4 Part 2, and the codec ID of it.
    {"matroska/mpeg4_vfw.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_MPEG4, 320, 240, 25,
     QXAUDIOTYPE_MPEG1, 2, 560 * kMs, 0, 560},
    {"matroska/mpeg4_asp.mkv", QXFORMAT_MATROSKA, QXVIDEOTYPE_MPEG4, 320, 240, 25, QXAUDIOTYPE_AC3,
     2, 525 * kMs, 5 * kMs, 520},
};

TEST(MatroskaFiles, ReportTheSelectedTracks) {
  for (const Expected& e : kFiles) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(e.file), e.format) << e.file;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << e.file;
    const auto video = detector.Video();
    ASSERT_EQ(video.has_value(), e.video != QXVIDEOTYPE_UNKNOWN) << e.file;
    if (video) {
      EXPECT_EQ(video->m_nType, e.video) << e.file;
      EXPECT_EQ(video->m_nWidth, e.width) << e.file;
      EXPECT_EQ(video->m_nHeight, e.height) << e.file;
      EXPECT_DOUBLE_EQ(video->m_fFrameRate, e.fps) << e.file;
      EXPECT_GT(video->m_nBitRate, 20'000U) << e.file;
    }
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << e.file;
    EXPECT_EQ(audio->m_nType, e.audio) << e.file;
    EXPECT_EQ(audio->m_nChannels, e.channels) << e.file;
    EXPECT_EQ(audio->m_nSampleRate, 48'000U) << e.file;

    EXPECT_EQ(detector.Duration().value_or(-1) / kMs, e.duration / kMs) << e.file;
    const auto time = detector.Time();
    ASSERT_TRUE(time) << e.file;
    EXPECT_EQ(time->m_rtStart, 0) << e.file;
    EXPECT_EQ(time->m_rtAudioStart, 0) << e.file;
    EXPECT_GT(time->m_rtAudioEnd, e.duration - 50 * kMs) << e.file;
    if (video) {
      EXPECT_EQ(time->m_rtVideoStart / kMs, e.videoStart / kMs) << e.file;
      // The last frame ends as long after the first began as the video lasts (30 frames at 29.97
      // fps take 1001 ms, and Matroska rounds time stamps to the millisecond).
      EXPECT_LE(std::abs(time->m_rtVideoEnd - time->m_rtVideoStart - e.videoLength * kMs), 2 * kMs)
          << e.file;
    }
  }
}

TEST(MatroskaFiles, HdrColourAndMasteringDisplay) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/hevc_hdr10_ac3.mkv"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HDR), 1);
  const auto hdr = detector.Get<HdrInfo>(QXMDINFO_HDR_METADATA);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->m_nHdrType, QXHDRTYPE_PQ);
  EXPECT_EQ(hdr->m_nBitDepth, 10U);
  EXPECT_EQ(hdr->m_nColourPrimaries, 9U);
  EXPECT_EQ(hdr->m_nMaxCll, 1000);
  EXPECT_EQ(hdr->m_nMaxFall, 400);

  Detector sdr;
  ASSERT_EQ(sdr.OpenMedia("matroska/vp9_opus.webm"), QXFORMAT_WEBM);
  ASSERT_EQ(sdr.SelectFirstStreams(), S_OK);
  EXPECT_EQ(sdr.Get<uint8_t>(QXMDINFO_HDR), 0);
}

TEST(MatroskaFiles, ListsTracksOfEachKind) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/h264_aac_subtitles.mkv"), QXFORMAT_MATROSKA);
  int32_t videoCount = 0, audioCount = 0;
  uint32_t videoIds[4] = {}, audioIds[4] = {};
  // The program and, once listed, the offset make no difference.
  ASSERT_EQ(detector->GetStreamList(7, &videoCount, videoIds, &audioCount, audioIds, 0), S_OK);
  ASSERT_EQ(detector->GetStreamList(0, &videoCount, videoIds, &audioCount, audioIds, 999), S_OK);
  EXPECT_EQ(videoCount, 1);
  EXPECT_EQ(videoIds[0], 1U);
  EXPECT_EQ(audioCount, 1);
  EXPECT_EQ(audioIds[0], 2U);
  uint32_t subtitleCount = 0;
  uint32_t subtitleIds[4] = {};
  ASSERT_EQ(detector->GetSubtitleList(&subtitleCount, subtitleIds, 0), S_OK);
  EXPECT_EQ(subtitleCount, 2U);
  EXPECT_EQ(subtitleIds[0], 3U);
  EXPECT_EQ(subtitleIds[1], 4U);
  EXPECT_EQ(detector->GetSubtitleList(nullptr, subtitleIds, 0), E_POINTER);

  const TrackSelection selection{.m_nVideoId = 1, .m_nAudioId = 2};
  char language[4] = {};
  VideoInfo video{};
  AudioInfoEx audio{};
  ASSERT_EQ(detector->SelectMatroskaTracks(&selection, 4, 0, &video, &audio,
                                           reinterpret_cast<uint32_t*>(language)),
            S_OK);
  EXPECT_STREQ(language, "ger");
  EXPECT_EQ(video.m_nType, QXVIDEOTYPE_H264);
  EXPECT_EQ(video.m_nProfile, 2U);  // High.
}

TEST(MatroskaFiles, FrameRateMeasuredWhenTheDurationIsTooShort) {
  // A DefaultDuration of 3 ms is not believed: key frames 10 frames and 400 ms apart say 25 fps.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/h264_short_duration.mkv"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_DOUBLE_EQ(video->m_fFrameRate, 25.0);
}

TEST(MatroskaFiles, TheVideoEndsOneMeasuredFrameAfterItsLast) {
  // No DefaultDuration: the key frames, 10 frames and 400 ms apart, say 25 fps, and the last of the
  // 25 frames, at 960 ms, lasts 40 ms.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/no_default_duration.mkv"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  ASSERT_TRUE(detector.Video());
  EXPECT_DOUBLE_EQ(detector.Video()->m_fFrameRate, 25.0);
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_nVideoFrameDuration, 400'000U);
  EXPECT_EQ(time->m_rtVideoEnd - time->m_rtVideoStart, 1000 * kMs);
}

TEST(MatroskaFiles, TellsHeAacByTheSyncExtensionOfItsConfiguration) {
  // The CodecPrivate of LC at 24 kHz with SBR at 48 kHz behind its sync extension; FFmpeg's own
  // LC carries the extension too, with the SBR flag clear.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/he_aac.mka"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  ASSERT_TRUE(detector.Audio());
  EXPECT_EQ(detector.Audio()->m_nSampleRate, 48000U);
  EXPECT_EQ(detector.Get<QXAACKIND>(QXMDINFO_AAC_KIND), QXAACKIND_HE);
  ASSERT_EQ(detector.OpenMedia("matroska/h264_aac_subtitles.mkv"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  EXPECT_EQ(detector.Get<QXAACKIND>(QXMDINFO_AAC_KIND), QXAACKIND_LC);
}

TEST(MatroskaFiles, SelectingNothingOfAKind) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/vp9_opus.webm"), QXFORMAT_WEBM);
  const TrackSelection audioOnly{.m_nVideoId = 0, .m_nAudioId = 2};
  ASSERT_EQ(detector->SelectMatroskaTracks(&audioOnly, 0, 0, nullptr, nullptr, nullptr), S_OK);
  EXPECT_FALSE(detector.Video());
  ASSERT_TRUE(detector.Audio());
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtVideoStart, -1);
  EXPECT_EQ(time->m_nVideoFrameDuration, UINT32_MAX);
}

TEST(MatroskaFiles, VfwTrackTypeFromItsFourCC) {
  // A BITMAPINFOHEADER (40 bytes, little-endian) whose biCompression names VC-1, and a frame that
  // no analysis understands: the FourCC alone decides the type.
  const ByteVector bitmap =
      Join(Hex("28000000 40010000 F0000000 0100 1800"), Text("WVC1"), Fill(20, 0));
  const ByteVector tracks =
      Element("1654AE6B", TrackEntry(1, 1, "V_MS/VFW/FOURCC",
                                     Element("E0", UInt("B0", 320, 2), UInt("BA", 240, 2)),
                                     Element("63A2", bitmap)));
  const MkvFile file{Join(Info(), tracks), {{0, SimpleBlock(1, 0, 64)}}, 1};
  const TempFile mkv(file.Build(), ".mkv");
  Detector detector;
  ASSERT_EQ(detector.Open(mkv.path()), QXFORMAT_MATROSKA);
  const TrackSelection selection{.m_nVideoId = 1};
  VideoInfo video{};
  ASSERT_EQ(detector->SelectMatroskaTracks(&selection, 0, 0, &video, nullptr, nullptr), S_OK);
  EXPECT_EQ(video.m_nType, QXVIDEOTYPE_VC1);
  EXPECT_EQ(video.m_nWidth, 320u);
}

TEST(MatroskaFiles, LiveWebmWithClustersOfUnknownSize) {
  // FFmpeg's live WebM (no Cues, no Duration), and the same with every Cluster's size unknown, as
  // browsers and live encoders write it: the same answers.
  Detector sized;
  ASSERT_EQ(sized.OpenMedia("matroska/live.webm"), QXFORMAT_WEBM);
  ASSERT_EQ(sized.SelectFirstStreams(), S_OK);
  Detector unknown;
  ASSERT_EQ(unknown.OpenMedia("matroska/live_unknown_sizes.webm"), QXFORMAT_WEBM);
  ASSERT_EQ(unknown.SelectFirstStreams(), S_OK);
  ASSERT_TRUE(sized.Video() && unknown.Video());
  EXPECT_GT(sized.Video()->m_nBitRate, 20'000U);
  EXPECT_EQ(unknown.Video()->m_nBitRate, sized.Video()->m_nBitRate);
  EXPECT_EQ(unknown.Duration().value_or(0) / kMs, 4007);
  EXPECT_EQ(unknown.Duration(), sized.Duration());
  const auto time = unknown.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtVideoEnd, sized.Time()->m_rtVideoEnd);
  EXPECT_EQ(time->m_rtAudioEnd, sized.Time()->m_rtAudioEnd);
}

TEST(MatroskaFiles, TracksBehindTheClusters) {
  // mkvpropedit moved the Tracks that a 6,000-character name made longer behind the Clusters;
  // the SeekHead names them.
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/tracks_at_end.mkv"), QXFORMAT_MATROSKA);
  int32_t videoCount = 0, audioCount = 0;
  uint32_t videoIds[2] = {};
  ASSERT_EQ(detector->GetStreamList(0, &videoCount, videoIds, &audioCount, nullptr, 0), S_OK);
  EXPECT_EQ(videoCount, 1);
  EXPECT_EQ(videoIds[0], 1U);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nType, QXVIDEOTYPE_H264);
  EXPECT_EQ(video->m_nWidth, 160U);
  EXPECT_DOUBLE_EQ(video->m_fFrameRate, 25.0);
  EXPECT_EQ(detector.Duration(), 2'000'000);
}

TEST(MatroskaFiles, ChannelLayoutFromTheFirstFrame) {
  // 5.1 sound whose TrackEntry states six channels and no layout (tests/media/matroska).
  const std::pair<const char*, QXAUDIOTYPE> kSurround[] = {
      {"matroska/hevc_hdr10_ac3.mkv", QXAUDIOTYPE_AC3},
      {"matroska/eac3_51.mka", QXAUDIOTYPE_EAC3},
      {"matroska/truehd_51.mka", QXAUDIOTYPE_TRUEHD},
      {"matroska/dts_51_no_cues.mka", QXAUDIOTYPE_DTS},
  };
  for (const auto& [file, type] : kSurround) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(file), QXFORMAT_MATROSKA) << file;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << file;
    ASSERT_TRUE(detector.Audio()) << file;
    EXPECT_EQ(detector.Audio()->m_nType, type) << file;
    const auto layout = detector.Layout();
    ASSERT_TRUE(layout) << file;
    EXPECT_EQ(layout->m_bLfe, 1) << file;
    EXPECT_EQ(std::popcount(layout->m_dwChannelMask), 6) << file;
  }
}

TEST(MatroskaFiles, NoChannelLayoutWithoutAFrame) {
  // An AC-3 track without blocks: its layout is not known, as of a file without such sound.
  const ByteVector tracks = Element(
      "1654AE6B", TrackEntry(1, 2, "A_AC3", Element("E1", UInt("9F", 6), Float("B5", 48000.0F))));
  const MkvFile file{Join(Info(), tracks), {{0, SimpleBlock(2, 0, 64)}}, 0};
  const TempFile mka(file.Build(), ".mka");
  Detector detector;
  ASSERT_EQ(detector.Open(mka.path()), QXFORMAT_MATROSKA);
  const TrackSelection selection{.m_nAudioId = 1};
  AudioInfoEx audio{};
  ASSERT_EQ(detector->SelectMatroskaTracks(&selection, 0, 0, nullptr, &audio, nullptr), S_OK);
  EXPECT_EQ(audio.m_info.m_nChannels, 6U);
  EXPECT_FALSE(detector.Layout());
}

TEST(MatroskaFiles, AProjectionWithoutItsTypeIsFlat) {
  // mkvmerge writes the yaw alone; ProjectionType is then 0, rectangular (RFC 9559).
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/flat_yaw.mkv"), QXFORMAT_MATROSKA);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  const auto spherical = detector.Get<SphericalVideoInfo>(QXMDINFO_SPHERICAL_VIDEO);
  ASSERT_TRUE(spherical);
  EXPECT_NE(spherical->m_nProjectionType, QXPROJECTION_EQUIRECTANGULAR);
  EXPECT_EQ(spherical->m_nProjectionType, QXPROJECTION{0});  // None of the 360-degree kinds.
  EXPECT_EQ(spherical->m_nInitialYaw, 30);
}

TEST(MatroskaFiles, MethodsOfOtherFormatsRefuse) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("matroska/flac.mka"), QXFORMAT_MATROSKA);
  EXPECT_EQ(detector->SelectTsStreams(nullptr, 0, nullptr, nullptr), E_INVALIDARG);
  // Before a selection, only the segment's duration is known.
  EXPECT_EQ(detector.Duration(), std::nullopt);
  int32_t videoCount = 0, audioCount = 0;
  ASSERT_EQ(detector->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0), S_OK);
  EXPECT_EQ(detector.Duration(), 10'000'000);
  // A listing measures nothing: the time record stays empty.
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtAudioEnd, 0);
}

}  // namespace
}  // namespace qx
