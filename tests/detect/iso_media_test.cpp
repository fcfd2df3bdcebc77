#include <cstring>

#include "filedemux/iso/box_builder.h"
#include "support/bytes_builder.h"
#include "support/detector.h"

namespace qx::test {
namespace {

TEST(IsoMedia, DescribesTheFilesOfAMuxer) {
  struct Case {
    const char* name;
    QXVIDEOTYPE video;
    QXSCANTYPE scan;
    std::optional<QXAUDIOTYPE> audio;
    uint32_t channels;
    int64_t duration;  // 100 ns.
  };
  const Case cases[] = {
      {"iso/h264_aac.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_AAC, 2,
       10'000'000},
      {"iso/h264_ac3.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_AC3, 6,
       10'189'333},
      {"iso/h264_tff.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_INTERLACED_TFF, std::nullopt, 0,
       10'000'000},
      // Frames whose bottom field comes first by its order count.
      {"iso/h264_bff.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_INTERLACED_BFF, std::nullopt, 0,
       10'000'000},
      {"iso/hevc_hdr10.mp4", QXVIDEOTYPE_HEVC, QXSCANTYPE_PROGRESSIVE, std::nullopt, 0, 10'000'000},
      {"iso/mpeg4.mp4", QXVIDEOTYPE_MPEG4, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_AAC, 2, 10'000'000},
      // The order of interlaced MPEG-4 video is read from the first VOP header, whose
      // vop_time_increment takes 4 bits at a resolution of 16.
      {"iso/mpeg4_tff.mp4", QXVIDEOTYPE_MPEG4, QXSCANTYPE_INTERLACED_TFF, std::nullopt, 0,
       10'000'000},
      {"iso/mpeg4_bff.mp4", QXVIDEOTYPE_MPEG4, QXSCANTYPE_INTERLACED_BFF, std::nullopt, 0,
       10'000'000},
      {"iso/mpeg2_tff.mp4", QXVIDEOTYPE_MPEG2, QXSCANTYPE_INTERLACED_TFF, std::nullopt, 0,
       10'000'000},
      {"iso/prores.mov", QXVIDEOTYPE_PRORES, QXSCANTYPE_PROGRESSIVE, std::nullopt, 0, 4'000'000},
      {"iso/pcm.mov", QXVIDEOTYPE_H264, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_PCM_LE, 1, 10'000'000},
      {"iso/3gp.3gp", QXVIDEOTYPE_H263, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_AAC, 1, 10'000'000},
      // Without "mehd" the fragments decide how long the movie is.
      {"iso/fragmented.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_AAC, 2,
       20'800'000},
      // The first sample, which tells the field order, lies in the first fragment. The pictures
      // end 80 ms late, by the delay of the B pictures, which no edit list takes off.
      {"iso/fragmented_bff.mp4", QXVIDEOTYPE_H264, QXSCANTYPE_INTERLACED_BFF, std::nullopt, 0,
       10'800'000},
  };
  for (const auto& [name, videoType, scan, audioType, channels, duration] : cases) {
    SCOPED_TRACE(name);
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(name), QXFORMAT_ISOBMFF);
    const auto video = detector.Video();
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->m_nType, videoType);
    EXPECT_EQ(video->m_nScanType, scan);
    EXPECT_GT(video->m_fFrameRate, 14.9);
    const auto audio = detector.Audio();
    EXPECT_EQ(audio.has_value(), audioType.has_value());
    if (audio && audioType) {
      EXPECT_EQ(audio->m_nType, *audioType);
      EXPECT_EQ(audio->m_nChannels, channels);
    }
    const auto length = detector.Duration();
    ASSERT_TRUE(length.has_value());
    EXPECT_NEAR(static_cast<double>(*length), static_cast<double>(duration), 2'000);
    EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HAS_VIDEO), uint8_t{1});
  }
}

TEST(IsoMedia, ReportsTheFactsOfTheFile) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/hevc_hdr10.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HDR), uint8_t{1});
  const auto hdr = detector.Get<HdrInfo>(QXMDINFO_HDR_METADATA);
  ASSERT_TRUE(hdr.has_value());
  EXPECT_EQ(hdr->m_nMaxCll, 1000);
  const auto headers = detector.Get<VideoHeaders>(QXMDINFO_VIDEO_HEADERS);
  ASSERT_TRUE(headers.has_value());
  EXPECT_GT(headers->m_vps.m_nLength, 4);

  ASSERT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_MOOV_BEFORE_MDAT), uint8_t{0});
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HAS_AUDIO), uint8_t{1});
  ASSERT_EQ(detector.OpenMedia("iso/faststart.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_MOOV_BEFORE_MDAT), uint8_t{1});
  const auto time = detector.Time();
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->m_nVideoFrameDuration, 400'000U);
  EXPECT_EQ(time->m_nAudioFrameDuration, 213'333U);
}

/// Finds `type` in a file's bytes and answers the offset of its size field.
size_t FindBox(const ByteVector& file, std::string_view type) {
  const size_t at = FindBytes(file, AsBytes(type));
  return at == kNotFound ? at : at - 4;
}

TEST(IsoMedia, ReadsBrandAndRotation) {
  ByteVector file = LoadMedia("iso/h264_aac.mp4");
  std::memcpy(&file[8], "XAVC", 4);  // The major brand.
  // A matrix turned by 90 degrees: a, b, c, d = 0, 1, -1, 0.
  const size_t tkhd = FindBox(file, "tkhd");
  ASSERT_NE(tkhd, kNotFound);
  const uint8_t turned[] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  std::memcpy(&file[tkhd + 48], turned, sizeof turned);
  Detector detector;
  EXPECT_EQ(detector.OpenBytes(file), QXFORMAT_XAVC);
  EXPECT_EQ(detector.Get<QXROTATION>(QXMDINFO_ROTATION), QXROTATION_90);
  EXPECT_TRUE(detector.Video().has_value());
}

TEST(IsoMedia, DescribesAFileOfMoreThan4GiB) {
  // The media data of a file grows by a hole of 5 GiB; "free" and the "mdat" header become one
  // "mdat" header with a 64-bit size, so that the samples stay where they were.
  const ByteVector original = LoadMedia("iso/h264_aac.mp4");
  const size_t free = FindBox(original, "free");
  const size_t moov = FindBox(original, "moov");
  ASSERT_EQ(free, 32U);
  const uint64_t hole = 5ULL << 30;
  ByteVector head(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(moov));
  const uint64_t mdatSize = moov - free + hole;
  const ByteVector header = Join(U32(1), Text("mdat"), U64(mdatSize));
  std::copy(header.begin(), header.end(), head.begin() + static_cast<std::ptrdiff_t>(free));
  const TempFile file(head);
  file.WriteAt(free + mdatSize, Bytes(original).subspan(moov));

  Detector detector;
  ASSERT_EQ(detector.Open(file.path()), QXFORMAT_ISOBMFF);
  const auto video = detector.Video();
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->m_nWidth, 320U);
  EXPECT_EQ(detector.Duration(), int64_t{10'000'000});
}

TEST(IsoMedia, ADamagedFileIsNotDescribed) {
  ByteVector file = LoadMedia("iso/h264_aac.mp4");
  const size_t moov = FindBox(file, "moov");
  file.resize(moov + 100);  // The movie box is cut off.
  Detector detector;
  detector.OpenBytes(file);
  EXPECT_FALSE(detector.Video().has_value());
  EXPECT_FALSE(detector.Audio().has_value());
  // The object stays usable.
  EXPECT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  EXPECT_TRUE(detector.Video().has_value());
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(IsoMedia, PassesTheLimitsCheckWithWhatItReports) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  ASSERT_EQ(detector.Set(
                QXMDPARAM_LIMITS_SELECTOR,
                LimitsSelector{.m_cbSize = 20, .m_nGroup = 1, .m_nVariant = 1, .m_nLevelIndex = 3}),
            S_OK);
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_LIMITS_MODE), uint32_t{1});
  // Interlaced video passes no row.
  ASSERT_EQ(detector.OpenMedia("iso/h264_tff.mp4"), QXFORMAT_ISOBMFF);
  ASSERT_EQ(detector.Set(
                QXMDPARAM_LIMITS_SELECTOR,
                LimitsSelector{.m_cbSize = 20, .m_nGroup = 1, .m_nVariant = 1, .m_nLevelIndex = 3}),
            S_OK);
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_LIMITS_MODE), uint32_t{0});
}

}  // namespace
}  // namespace qx::test
