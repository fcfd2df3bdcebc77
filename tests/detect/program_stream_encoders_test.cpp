// Program streams as ordinary encoders write them, where the first reading of a stream can be
// misled (tests/media/program/recipes.sh).
#include "support/bytes_builder.h"
#include "support/detector.h"

namespace qx {
namespace {

using test::Detector;

constexpr int64_t kMillisecond = 10'000;  // 100 ns.

// In milliseconds, rounded.
int64_t Milliseconds(int64_t time) { return (time + kMillisecond / 2) / kMillisecond; }

TEST(ProgramStreamAudio, LocksOnTheFramesOfASteadyTone) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/tone.vob"), QXFORMAT_MPEG2_PS);
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  // The last packet's time stamp and one frame of 24 ms.
  EXPECT_EQ(Milliseconds(time->m_rtAudioEnd), 10'538);

  // From any pack on, the first header taken is a frame's own.
  AudioInfoEx first{};
  ASSERT_EQ(detector->AnalyzeAtOffset(0, nullptr, &first), S_OK);
  EXPECT_EQ(first.m_info.m_nSampleRate, 48'000U);
  EXPECT_EQ(first.m_info.m_nChannels, 1U);
  EXPECT_EQ(first.m_info.m_nBitRate, 384'000U);
  for (int64_t offset = 2048; offset < 96 * 2048; offset += 2048) {
    SCOPED_TRACE(offset);
    AudioInfoEx audio{};
    ASSERT_EQ(detector->AnalyzeAtOffset(offset, nullptr, &audio), S_OK);
    EXPECT_EQ(audio.m_info.m_nSampleRate, first.m_info.m_nSampleRate);
    EXPECT_EQ(audio.m_info.m_nChannels, first.m_info.m_nChannels);
    EXPECT_EQ(audio.m_info.m_nBitRate, first.m_info.m_nBitRate);
    EXPECT_EQ(audio.m_mode.m_nLayer, 2U);
  }
}

TEST(ProgramStreamAudio, TimesEachFrameOfAPacketByItsOwnPacket) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/dvd_ac3_4s.vob"), QXFORMAT_DVD_VIDEO);
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  // The last packet's time stamp, 4.503 s, and its frame of 32 ms.
  EXPECT_EQ(Milliseconds(time->m_rtAudioEnd), 4'535);
  EXPECT_EQ(Milliseconds(detector.Duration().value_or(0)), 4'000);
}

TEST(ProgramStreamAudio, EndsTheStreamThatItStartsWith) {
  struct Case {
    const char* name;  // With the second id of its kind.
    const char* like;  // The same with the first.
  };
  const Case kCases[] = {
      {"program/dvd_ac3_81.vob", "program/dvd_ac3_tff.vob"},
      {"program/mpeg2_c1.mpg", "program/mpeg2.mpg"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Detector like;
    ASSERT_NE(like.OpenMedia(c.like), QXFORMAT_UNKNOWN);
    const auto expected = like.Time();
    ASSERT_TRUE(expected);
    ASSERT_GT(expected->m_rtAudioEnd, 0);
    Detector detector;
    ASSERT_NE(detector.OpenMedia(c.name), QXFORMAT_UNKNOWN);
    ASSERT_TRUE(detector.Audio());
    const auto time = detector.Time();
    ASSERT_TRUE(time);
    EXPECT_EQ(time->m_rtAudioEnd, expected->m_rtAudioEnd);
  }
}

TEST(ProgramStreamTimes, CountOnAcrossAClockWrap) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/clock_wrap.vob"), QXFORMAT_MPEG2_PS);
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  // The clock starts 95,441 s in and wraps at 2^33 ticks, 95,443.7 s.
  EXPECT_EQ(Milliseconds(time->m_rtStart), 95'441'000);
  EXPECT_EQ(Milliseconds(time->m_rtVideoEnd - time->m_rtStart), 20'000);
  EXPECT_EQ(Milliseconds(time->m_rtAudioEnd - time->m_rtStart), 20'001);
  EXPECT_EQ(Milliseconds(detector.Duration().value_or(0)), 20'001);
}

TEST(ProgramStreamTimes, EndWhereTheProgramStreamEndsForEveryKind) {
  // Bytes of no format behind the stream, as many as 3 MiB.
  ByteVector other(3 << 20);
  uint32_t state = 1;
  for (uint8_t& byte : other) {
    state = state * 1'664'525 + 1'013'904'223;
    byte = static_cast<uint8_t>(state >> 24);
  }
  for (const char* name : {"program/vcd.mpg", "program/svcd.mpg", "program/dvd_ac3_tff.vob",
                           "program/mpeg4.mpg", "program/mpeg1.mpg", "program/mpeg2.mpg"}) {
    SCOPED_TRACE(name);
    Detector plain;
    const QXFORMAT format = plain.OpenMedia(name);
    const auto duration = plain.Duration();
    ASSERT_TRUE(duration);
    Detector followed;
    ASSERT_EQ(followed.OpenBytes(test::Join(test::LoadMedia(name), other)), format);
    EXPECT_EQ(followed.Duration(), duration);
  }
}

TEST(ProgramStreamAudio, TakesTheFirstOfTwoKindsOfAudioStream) {
  struct Case {
    const char* name;
    QXAUDIOTYPE type;
    int64_t audioEnd;  // ms: the end of that stream's last frame.
  };
  const Case kCases[] = {
      {"program/dvd_mp2_ac3.vob", QXAUDIOTYPE_MPEG1, 1'034},
      {"program/dvd_ac3_mp2.vob", QXAUDIOTYPE_AC3, 1'047},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(c.name), QXFORMAT_DVD_VIDEO);
    ASSERT_EQ(detector.Audio()->m_nType, c.type);
    // The two kinds share a decoder's buffer index: the end is that of the stream timed first.
    const auto time = detector.Time();
    ASSERT_TRUE(time);
    EXPECT_EQ(Milliseconds(time->m_rtAudioEnd), c.audioEnd);
    AudioInfoEx audio{};
    ASSERT_EQ(detector->AnalyzeAtOffset(0, nullptr, &audio), S_OK);
    EXPECT_EQ(audio.m_info.m_nType, c.type);
    // The tail is that stream's own: the layer of MPEG audio, the layout of AC-3.
    if (c.type == QXAUDIOTYPE_MPEG1) {
      EXPECT_EQ(audio.m_mode.m_nLayer, 2U);
      EXPECT_EQ(detector.AudioMode()->m_nLayer, 2U);
    } else {
      const auto layout = detector.Layout();
      ASSERT_TRUE(layout);
      EXPECT_EQ(audio.m_layout.m_nLayoutCode, 2U);  // acmod 2: left and right.
      EXPECT_EQ(layout->m_nLayoutCode, 2U);
    }
  }
}

TEST(ProgramStreamVideo, KeepsTheAspectOfAnMpeg1PictureTallerThanWide) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/mpeg1_tall.mpg"), QXFORMAT_MPEG1_PS);
  // 352x576 with square pels.
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nAspectX, 11U);
  EXPECT_EQ(video->m_nAspectY, 18U);
  VideoInfo analysed{};
  ASSERT_EQ(detector->AnalyzeAtOffset(0, &analysed, nullptr), S_OK);
  EXPECT_EQ(analysed.m_nAspectX, 11U);
  EXPECT_EQ(analysed.m_nAspectY, 18U);
}

}  // namespace
}  // namespace qx
