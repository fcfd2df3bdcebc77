// MXF files as a host opens them (tests/media/mxf/recipes.sh).
#include "support/detector.h"

namespace qx {
namespace {

using test::Detector;

TEST(OpenMxf, ReportsH264AndPcm) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("mxf/h264.mxf"), QXFORMAT_MXF);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nType, QXVIDEOTYPE_H264);
  EXPECT_EQ(video->m_nWidth, 160U);
  EXPECT_EQ(video->m_nHeight, 90U);
  EXPECT_DOUBLE_EQ(video->m_fFrameRate, 50.0);
  EXPECT_EQ(video->m_nScanType, QXSCANTYPE_PROGRESSIVE);
  EXPECT_EQ(video->m_nProfile, 2U);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_PCM_LE);
  EXPECT_EQ(audio->m_nChannels, 2U);
  EXPECT_EQ(audio->m_nSampleRate, 48000U);
  EXPECT_EQ(audio->m_nBitsPerSample, 24U);
  // FFmpeg writes its H.264 coding label with registry version 0A, cameras with 0D: the label is
  // the same. The descriptors carry frame durations only: the sound ends with the pictures.
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_nVideoFrameDuration, 200'000U);
  EXPECT_EQ(time->m_rtAudioEnd, time->m_rtVideoEnd);
}

TEST(OpenMxf, ReportsInterlacedH264WithoutAScan) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("mxf/interlaced.mxf"), QXFORMAT_MXF);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nScanType, QXSCANTYPE_INTERLACED_TFF);
  EXPECT_EQ(video->m_nHeight, 240U);
}

TEST(OpenMxf, ReportsOnlyTheSoundBesideMpeg2Video) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("mxf/mpeg2.mxf"), QXFORMAT_MXF);
  EXPECT_FALSE(detector.Video());
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_PCM_LE);
  EXPECT_EQ(audio->m_nChannels, 2U);
  EXPECT_EQ(audio->m_nBitsPerSample, 16U);
}

TEST(OpenMxf, ReportsSoundOfAWaveDescriptor) {
  // FFmpeg's OP-Atom track file of mono sound (tests/media/mxf/recipes.sh).
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("mxf/wave.mxf"), QXFORMAT_MXF);
  EXPECT_FALSE(detector.Video());
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_PCM_LE);
  EXPECT_EQ(audio->m_nChannels, 1U);
  EXPECT_EQ(audio->m_nSampleRate, 48000U);
  EXPECT_EQ(audio->m_nBitsPerSample, 24U);
  EXPECT_EQ(detector.Duration(), 2'000'000);
}

}  // namespace
}  // namespace qx
