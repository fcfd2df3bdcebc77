// MPEG program streams as a host opens them (tests/media/program/recipes.sh).
#include "support/detector.h"

namespace qx {
namespace {

using test::Detector;

// One sample file with what the detector must report for it. A new row needs no other code, as the
// test below walks the whole table.
struct ProgramCase {
  const char* name;
  QXFORMAT format;
  QXVIDEOTYPE video;
  // The aspect is that of the displayed picture, not the ratio of the sizes: svcd.mpg stores
  // 480x576, which is 5:6, and is shown at 4:3.
  uint32_t width, height, aspectX, aspectY;
  QXSCANTYPE scan;
  QXAUDIOTYPE audio;
  uint32_t channels, rate;
  // The start is on the stream's own clock and the duration counts from there: dvd_ac3_tff.vob
  // starts at 5,400,000, or 0.54 s, lasts 0.52 s and so ends at 1.06 s.
  int64_t start, duration;  // 100 ns.
};

// The times are those of the first frame of either stream and the end of the last one, as the
// packets' time stamps give them.
constexpr ProgramCase kCases[] = {
    {"mpeg1.mpg", QXFORMAT_MPEG1_PS, QXVIDEOTYPE_MPEG1, 160, 120, 4, 3, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_MPEG1, 2, 44'100, 5'400'000, 10'078'682},
    {"vcd.mpg", QXFORMAT_VCD, QXVIDEOTYPE_MPEG1, 352, 288, 4, 3, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_MPEG1, 2, 44'100, 4'800'000, 5'200'000},
    {"svcd.mpg", QXFORMAT_SVCD, QXVIDEOTYPE_MPEG2, 480, 576, 4, 3, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_MPEG1, 2, 44'100, 5'400'000, 5'200'000},
    {"mpeg2.mpg", QXFORMAT_MPEG2_PS, QXVIDEOTYPE_MPEG2, 320, 240, 4, 3, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_MPEG1, 2, 48'000, 5'333'666, 10'010'001},
    {"dvd_ac3_tff.vob", QXFORMAT_DVD_VIDEO, QXVIDEOTYPE_MPEG2, 720, 576, 16, 9,
     QXSCANTYPE_INTERLACED_TFF, QXAUDIOTYPE_AC3, 2, 48'000, 5'400'000, 5'200'000},
    {"dvd_lpcm_bff.vob", QXFORMAT_DVD_VIDEO, QXVIDEOTYPE_MPEG2, 720, 480, 4, 3,
     QXSCANTYPE_INTERLACED_BFF, QXAUDIOTYPE_PCM_BE, 2, 48'000, 5'333'666, 2'669'334},
    {"mpeg4.mpg", QXFORMAT_MPEG2_PS_MPEG4, QXVIDEOTYPE_MPEG4, 160, 120, 4, 3,
     QXSCANTYPE_PROGRESSIVE, QXAUDIOTYPE_MPEG1, 2, 48'000, 5'100'222, 9'979'778},
};

TEST(OpenProgramStream, ReportsStreamsFieldOrderAndDuration) {
  for (const ProgramCase& c : kCases) {
    // Names the file in each failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    Detector detector;
    // A failed ASSERT leaves the whole test, so the rows after a wrong format are not run. The
    // EXPECT checks let the others go on.
    ASSERT_EQ(detector.OpenMedia(std::string("program/") + c.name), c.format);
    const auto video = detector.Video();
    // Guards the dereferences below, since the optional is empty when no video was found.
    ASSERT_TRUE(video);
    EXPECT_EQ(video->m_nType, c.video);
    EXPECT_EQ(video->m_nWidth, c.width);
    EXPECT_EQ(video->m_nHeight, c.height);
    EXPECT_EQ(video->m_nAspectX, c.aspectX);
    EXPECT_EQ(video->m_nAspectY, c.aspectY);
    EXPECT_EQ(video->m_nScanType, c.scan);
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->m_nType, c.audio);
    EXPECT_EQ(audio->m_nChannels, c.channels);
    EXPECT_EQ(audio->m_nSampleRate, c.rate);
    const auto time = detector.Time();
    ASSERT_TRUE(time);
    EXPECT_EQ(time->m_rtStart, c.start);
    EXPECT_EQ(detector.Duration(), c.duration);
  }
}

TEST(OpenProgramStream, StartsSoundAloneAtItsFirstFrame) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/sound_only.mpg"), QXFORMAT_MPEG2_PS);
  EXPECT_FALSE(detector.Video());
  ASSERT_TRUE(detector.Audio());
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  // The clock starts at 100 s; the duration is that of the sound, not of the clock's offset.
  EXPECT_EQ(time->m_rtStart, 999'899'777);
  // A stream that is absent has -1 as its start, as 0 would be a valid time.
  EXPECT_EQ(time->m_rtVideoStart, -1);
  // 1.008 s of sound: from 999,899,777 it ends at 1,009,979,777, close to 101 s on the clock.
  EXPECT_EQ(detector.Duration(), 10'080'000);
}

// AnalyzeAtOffset fills both structures in one call from the data at a byte offset, here 32,768,
// so headers must be found there and not only at the start of the file.
TEST(OpenProgramStream, AnalysesTheStreamsFromAnOffset) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/mpeg2.mpg"), QXFORMAT_MPEG2_PS);
  VideoInfo video{};
  AudioInfoEx audio{};
  // The pack of the third group of pictures.
  ASSERT_EQ(detector->AnalyzeAtOffset(0x8000, &video, &audio), S_OK);
  EXPECT_EQ(video.m_nType, QXVIDEOTYPE_MPEG2);
  EXPECT_EQ(video.m_nWidth, 320U);
  EXPECT_EQ(audio.m_info.m_nType, QXAUDIOTYPE_MPEG1);
  // The tail of AudioInfoEx is filled too: for MPEG audio it carries the layer.
  EXPECT_EQ(audio.m_mode.m_nLayer, 2U);
}

}  // namespace
}  // namespace qx
