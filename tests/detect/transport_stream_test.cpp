/*
 * Opens real transport streams through the detector and checks what it reports of programs,
 * streams, times and HDR. The usual path is to open the file, select its first streams, then read
 * the video, audio and time records. Selecting matters: before it the object can list programs and
 * streams from the tables but has no times. Most expectations sit in case tables, with the file
 * name added to each failure message, and a new detector is made per file so that results do not
 * carry over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/detector.h"

namespace qx::test {
namespace {

struct FileCase {
  const char* name;
  QXVIDEOTYPE videoType;
  uint32_t width;
  uint32_t height;
  double frameRate;
  QXSCANTYPE scan;
  QXAUDIOTYPE audioType;
  int64_t videoStart;  // As ffprobe reports the start times, in 100 ns.
  int64_t audioStart;
  bool keyPicture;  // Found for MPEG-2 and H.264 video; HEVC's pictures are not classified.
};

const FileCase kFiles[] = {
    {"transport/mpeg2_mp2.ts", QXVIDEOTYPE_MPEG2, 176, 144, 25.0, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_MPEG1, 14'400'000, 14'299'780, true},
    {"transport/h264_aac.ts", QXVIDEOTYPE_H264, 320, 180, 29.97, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_AAC, 14'667'330, 14'454'000, true},
    {"transport/hevc_hdr10_ac3.ts", QXVIDEOTYPE_HEVC, 320, 180, 24.0, QXSCANTYPE_PROGRESSIVE,
     QXAUDIOTYPE_AC3, 14'833'330, 14'780'000, false},
    {"transport/h264_interlaced_ac3.m2ts", QXVIDEOTYPE_H264, 320, 180, 50.0,
     QXSCANTYPE_INTERLACED_TFF, QXAUDIOTYPE_AC3, 14'400'000, 14'346'670, true},
};

TEST(TransportStream, DescribesAndTimesTheFirstStreamsOfRealFiles) {
  for (const FileCase& c : kFiles) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(c.name), QXFORMAT_MPEG2_TS) << c.name;
    EXPECT_FALSE(detector.Time()) << c.name;  // No demultiplexer is kept yet.
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;

    const auto video = detector.Video();
    ASSERT_TRUE(video) << c.name;
    EXPECT_EQ(video->m_nType, c.videoType) << c.name;
    EXPECT_EQ(video->m_nWidth, c.width) << c.name;
    EXPECT_EQ(video->m_nHeight, c.height) << c.name;
    // 29.97 and 30 differ by 0.03, so a tolerance of 0.01 still tells the two apart.
    EXPECT_NEAR(video->m_fFrameRate, c.frameRate, 0.01) << c.name;
    EXPECT_EQ(video->m_nScanType, c.scan) << c.name;
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << c.name;
    EXPECT_EQ(audio->m_nType, c.audioType) << c.name;
    EXPECT_EQ(audio->m_nChannels, 2U) << c.name;
    EXPECT_EQ(audio->m_nSampleRate, 48'000U) << c.name;

    const auto time = detector.Time();
    ASSERT_TRUE(time) << c.name;
    // The allowance of 100 units is 10 microseconds, less than one tick of the 90 kHz clock (about
    // 111 units). It absorbs rounding in the expected values but not a time stamp that is off by a
    // tick.
    EXPECT_LE(std::abs(time->m_rtVideoStart - c.videoStart), 100) << c.name;
    EXPECT_LE(std::abs(time->m_rtAudioStart - c.audioStart), 100) << c.name;
    // The common start is the earlier of the two. In mpeg2_mp2.ts the audio leads, 14,299,780
    // against 14,400,000, so the file starts with the audio.
    EXPECT_EQ(time->m_rtStart, std::min(time->m_rtVideoStart, time->m_rtAudioStart)) << c.name;
    // One second of video: its last frame ends a second after the first began.
    EXPECT_LE(std::abs(time->m_rtVideoEnd - time->m_rtVideoStart - 10'000'000), 10'000) << c.name;
    const auto firstPts = detector.Get<int64_t>(QXMDINFO_FIRST_VIDEO_PTS);
    // Checked both ways: a value that turns up for the HEVC file fails just as a missing one does
    // for the others. Ending here on a mismatch also keeps the comparison below from being skipped
    // unnoticed.
    ASSERT_EQ(firstPts.has_value(), c.keyPicture) << c.name;
    if (firstPts) {
      EXPECT_LE(std::abs(*firstPts - c.videoStart), 100) << c.name;
    }
  }
}

// Carriages and tables that FFmpeg writes or that a short script rewrites (tests/media/transport).
TEST(TransportStream, DescribesTheAudioOfEveryCommonCarriageAndTable) {
  struct Case {
    const char* name;
    QXVIDEOTYPE videoType;  // 0: none described.
    QXAUDIOTYPE audioType;
    uint32_t channels;
    uint32_t sampleRate;
  };
  const Case kCases[] = {
      {"transport/eac3_atsc.ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_EAC3, 2, 48'000},
      {"transport/eac3_bluray.m2ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_EAC3, 6, 48'000},
      {"transport/eac3_dvb.ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_EAC3, 2, 48'000},
      {"transport/lpcm_bluray.m2ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_PCM_BE, 2, 48'000},
      // The PMT lists a video PID that carries no packet.
      {"transport/no_video_packets.ts", QXVIDEOTYPE(0), QXAUDIOTYPE_AAC, 2, 48'000},
      {"transport/adts_as_mpeg2_audio.ts", QXVIDEOTYPE(0), QXAUDIOTYPE_AAC, 1, 48'000},
      {"transport/empty_pat_first.ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_AAC, 2, 48'000},
      {"transport/uncarried_program_first.ts", QXVIDEOTYPE_H264, QXAUDIOTYPE_AAC, 2, 48'000},
  };
  for (const Case& c : kCases) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(c.name), QXFORMAT_MPEG2_TS) << c.name;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;
    const auto video = detector.Video();
    // A missing video record is mapped to type 0, so the rows without video check that none is
    // described instead of skipping the question.
    EXPECT_EQ(video ? video->m_nType : QXVIDEOTYPE(0), c.videoType) << c.name;
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << c.name;
    EXPECT_EQ(audio->m_nType, c.audioType) << c.name;
    EXPECT_EQ(audio->m_nChannels, c.channels) << c.name;
    EXPECT_EQ(audio->m_nSampleRate, c.sampleRate) << c.name;
  }
}

TEST(TransportStream, TimesAndRatesThatTheStreamsThemselvesMisstate) {
  struct Case {
    const char* name;
    double frameRate;
    int64_t duration;  // 100 ns, as ffprobe reports it.
  };
  // Time stamps count 90 kHz ticks in 33 bits and wrap after 2^33 / 90,000, about 95,444 s. Taken
  // raw, the end of wrap.ts would lie before its start. In outliers.ts, trusting either stray
  // stamp would stretch 12 s to more than 1,500 s.
  const Case kCases[] = {
      // The VUI says 1,000,000 frames per second; the time stamps say 24.
      {"transport/vui_tick_rate.ts", 24.0, 10'000'000},
      // 60 s whose time stamps wrap 30 s in.
      {"transport/wrap.ts", 2.0, 600'000'000},
      // 12 s with one video PTS 1,536 s early near the head and one 1,536 s late near the tail.
      {"transport/outliers.ts", 10.0, 120'000'000},
  };
  for (const Case& c : kCases) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(c.name), QXFORMAT_MPEG2_TS) << c.name;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;
    const auto video = detector.Video();
    ASSERT_TRUE(video) << c.name;
    EXPECT_NEAR(video->m_fFrameRate, c.frameRate, 0.001) << c.name;
    const auto duration = detector.Duration();
    ASSERT_TRUE(duration) << c.name;
    // The duration may be off by one frame: 10,000,000 / 24 is about 416,667 units for the first
    // row, and half a second, 5,000,000 units, for the one with 2 frames per second.
    EXPECT_LE(std::abs(*duration - c.duration), 10'000'000 / c.frameRate) << c.name;
  }
}

TEST(TransportStream, ListsTheProgramsThatTheFileCarries) {
  for (const char* name :
       {"transport/empty_pat_first.ts", "transport/uncarried_program_first.ts"}) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(name), QXFORMAT_MPEG2_TS) << name;
    uint32_t count = 0;
    // The count goes in as 0 and a PID is still written, so it is not read as a capacity. The
    // array has to be large enough beforehand.
    uint32_t pids[4] = {};
    ASSERT_EQ(detector->GetProgramList(&count, pids, 0), S_OK) << name;
    // One program is expected in both files, whatever else their tables name first.
    EXPECT_EQ(count, 1U) << name;
    EXPECT_EQ(pids[0], 0x1000U) << name;
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    uint32_t video[4] = {};
    uint32_t audio[4] = {};
    // The program is given as 0 here, not as the PID just listed, and the streams of the one
    // program must still be found.
    ASSERT_EQ(detector->GetStreamList(0, &videoCount, video, &audioCount, audio, 0), S_OK) << name;
    EXPECT_EQ(videoCount, 1) << name;
    EXPECT_EQ(audioCount, 1) << name;
    EXPECT_EQ(video[0], 0x100U) << name;
    EXPECT_EQ(audio[0], 0x101U) << name;
  }
}

TEST(TransportStream, ReportsHdr10Metadata) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("transport/hevc_hdr10_ac3.ts"), QXFORMAT_MPEG2_TS);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HDR), 1);
  // The whole record is read as one fact, and its values must have survived the way from the HEVC
  // stream through the demultiplexer to the host.
  const auto hdr = detector.Get<HdrInfo>(QXMDINFO_HDR_METADATA);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->m_nHdrType, QXHDRTYPE_PQ);
  EXPECT_EQ(hdr->m_nBitDepth, 10U);
  EXPECT_EQ(hdr->m_nMaxCll, 1000);
  EXPECT_EQ(hdr->m_nMaxFall, 400);
  EXPECT_EQ(hdr->m_bMasteringDisplay, 1);
  EXPECT_EQ(hdr->m_nMaxLuminance, 10'000'000U);
}

TEST(TransportStream, ListsProgramsOncePerOffset) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("transport/h264_aac.ts"), QXFORMAT_MPEG2_TS);
  uint32_t count = 0;
  uint32_t pids[8] = {};
  ASSERT_EQ(detector->GetProgramList(&count, pids, 0), S_OK);
  EXPECT_EQ(count, 1U);
  EXPECT_EQ(pids[0], 0x1000U);  // FFmpeg's first PMT PID.
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  uint32_t video[4] = {};
  uint32_t audio[4] = {};
  // The PID that GetProgramList returned names the program here, which ties the two lists
  // together.
  ASSERT_EQ(detector->GetStreamList(pids[0], &videoCount, video, &audioCount, audio, 0), S_OK);
  EXPECT_EQ(videoCount, 1);
  EXPECT_EQ(audioCount, 1);
  EXPECT_EQ(video[0], 0x100U);
  EXPECT_EQ(audio[0], 0x101U);
  // The tables alone time nothing: both answer E_FAIL until a select.
  EXPECT_FALSE(detector.Time());
  EXPECT_FALSE(detector.Duration());
  // The refusals differ and callers can tell them apart: a video buffer without its count and a
  // null selection answer E_POINTER, while an analysis with neither output answers E_INVALIDARG.
  EXPECT_EQ(detector->GetStreamList(pids[0], nullptr, video, &audioCount, audio, 0), E_POINTER);
  EXPECT_EQ(detector->AnalyzeAtOffset(0, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(detector->SelectTsStreams(nullptr, 0, nullptr, nullptr), E_POINTER);
}

TEST(TransportStream, ADamagedFileFailsAndLeavesTheObjectUsable) {
  Detector detector;
  ByteVector damaged = LoadMedia("transport/h264_aac.ts");
  damaged.resize(damaged.size() / 3);
  // The first 600 bytes, three whole packets of 188 and part of a fourth, stay intact so that the
  // format can still be recognised. Since 7 does not divide 188, the damage falls on different
  // offsets from packet to packet and reaches headers, tables and payload, including the sync byte
  // of every seventh packet.
  for (size_t at = 600; at < damaged.size(); at += 7) damaged[at] ^= 0x5A;
  // Recognising the damaged file is not required. If it is not taken for a transport stream, the
  // select is left out and only the reuse below is tested.
  if (detector.OpenBytes(damaged) == QXFORMAT_MPEG2_TS) {
    TrackSelection selection{.m_nVideoId = 0x100, .m_nAudioId = 0x101};
    const HRESULT result = detector->SelectTsStreams(&selection, 0, nullptr, nullptr);
    // Damage may leave enough to describe the streams or not, so both answers are accepted, but no
    // other.
    EXPECT_TRUE(result == S_OK || result == E_FAIL);
  }
  // The same object now opens a good file, so state left by the damaged one would show as a failed
  // open or select.
  ASSERT_EQ(detector.OpenMedia("transport/mpeg2_mp2.ts"), QXFORMAT_MPEG2_TS);
  EXPECT_EQ(detector.SelectFirstStreams(), S_OK);
}

}  // namespace
}  // namespace qx::test
