/*
 * Builds a small DirecTV stream in memory and follows it through opening, listing, selection and
 * timing. The probe hint has to be set before the bytes are opened, and streams are selected after
 * that; format details and times are then read either from the structures passed to the selection
 * or from the detector. The variants change the first audio packet, the sequence header, the
 * selected ids or the listing offset, and check what the parser falls back to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bytes_builder.h"
#include "support/detector.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kVideoScid = 0x30;
constexpr uint32_t kAudioScid = 0x31;

// FFmpeg's MPEG-2 sequence header and extension for 720x480 16:9 video at 29.97 frames per second,
// and the first bytes of its AC-3 encoder's frame (48 kHz, 192 kbit/s, 2/0).
const ByteVector kSequence =
    Hex("000001b3 2d01e034 ffffe118 000001b5 148a0001 0000 000001b8 00080040 00000100 000f");
// Sixteen bytes, which the PES length of 0x18 in the builder counts: 3 bytes of flags and header
// length, 5 of time stamp and these 16 make 24.
const ByteVector kAc3Frame = Hex("0b77 fe95 1440 43e1 06f4 6370 c0c0 c218");

// `audioFirst` comes before the first audio packet; `sequence` is the video's sequence header.
ByteVector DirecTvFile(Bytes audioFirst = {}, Bytes sequence = kSequence) {
  DirecTvStream stream;
  // The program map goes first and ties the two SCIDs to their stream types, 0x02 for MPEG-2 video
  // and 0x81 for AC-3.
  stream.Packet(1, true, PmtPayload({{0x02, kVideoScid, {}}, {0x81, kAudioScid, {}}}));
  if (!audioFirst.empty()) stream.Packet(kAudioScid, true, audioFirst);
  for (int64_t frame = 0; frame < 20; ++frame) {
    // The clock runs at 90 kHz, so 3003 ticks are one frame at 29.97 per second. Audio is stamped
    // 1000 ticks earlier than its video, which makes the first audio packet the earliest time in
    // the file.
    const int64_t pts = 90'000 + frame * 3003;
    stream.Packet(
        kVideoScid, true,
        Join(Hex("000001E0 0000 8080 05"), PtsField(pts), frame == 0 ? sequence : Fill(8)));
    stream.Packet(kAudioScid, true,
                  Join(Hex("000001BD 0018 8080 05"), PtsField(pts - 1000), kAc3Frame));
    stream.Filler(2);
  }
  return stream.View();
}

TEST(DirecTv, IsOpenedOnlyWithTheHintAndThenListedSelectedAndTimed) {
  Detector plain;
  // Without the hint the same bytes are not recognised, so the format is accepted on request and
  // not guessed.
  EXPECT_EQ(plain.OpenBytes(DirecTvFile()), QXFORMAT_UNKNOWN);

  Detector detector;
  ASSERT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{QXFORMAT_DIRECTV_TS}), S_OK);
  ASSERT_EQ(detector.OpenBytes(DirecTvFile()), QXFORMAT_DIRECTV_TS);
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  uint32_t video[4] = {};
  uint32_t audio[4] = {};
  ASSERT_EQ(detector->GetStreamList(0, &videoCount, video, &audioCount, audio, 0), S_OK);
  EXPECT_THAT(std::vector(video, video + videoCount), ElementsAre(kVideoScid));
  EXPECT_THAT(std::vector(audio, audio + audioCount), ElementsAre(kAudioScid));
  uint32_t programs = 0;
  EXPECT_EQ(detector->GetProgramList(&programs, nullptr, 0), E_INVALIDARG);

  const TrackSelection selection{.m_nVideoId = kVideoScid, .m_nAudioId = kAudioScid};
  VideoInfo videoInfo{};
  AudioInfoEx audioInfo{};
  ASSERT_EQ(detector->SelectTsStreams(&selection, 0, &videoInfo, &audioInfo), S_OK);
  EXPECT_EQ(videoInfo.m_nType, QXVIDEOTYPE_MPEG2);
  EXPECT_EQ(videoInfo.m_nWidth, 720U);
  EXPECT_EQ(videoInfo.m_nHeight, 480U);
  EXPECT_EQ(videoInfo.m_nScanType, QXSCANTYPE_PROGRESSIVE);  // progressive_sequence is set.
  EXPECT_EQ(videoInfo.m_nAspectX, 16U);
  EXPECT_EQ(videoInfo.m_nAspectY, 9U);
  EXPECT_EQ(audioInfo.m_info.m_nType, QXAUDIOTYPE_AC3);
  EXPECT_EQ(audioInfo.m_info.m_nChannels, 2U);

  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtVideoStart, 10'000'000);
  // Times are in units of 100 ns, and 90 kHz ticks convert by 1000 / 9: 90,000 becomes 10,000,000.
  // The end is the stamp of the twentieth frame, 147,057 ticks or 16,339,666 units, with no frame
  // duration added. The overall start comes from the audio at 89,000 ticks.
  EXPECT_EQ(time->m_rtVideoEnd, (90'000 + 19 * 3003) * 1000 / 9);
  EXPECT_EQ(time->m_rtStart, (89'000) * 1000 / 9);
}

TEST(DirecTv, AnAudioHeaderAtTheEndOfItsPacketAndAReservedAspectCode) {
  // The first audio PES header ends 3 bytes before the end of its packet, too few for a frame
  // header; its frame goes on in the next packet. The video's aspect code is 5 (reserved).
  const ByteVector audioFirst =
      Join(Fill(110, 0xAA), Hex("000001BD 0018 8080 05"), PtsField(80'000), Head(kAc3Frame, 3));
  ByteVector sequence = kSequence;
  // Byte 7 holds the aspect code in its high half and the frame rate code in its low half. 0x34
  // becomes 0x54, so the aspect changes from 3 to 5 and the rate code stays 4.
  sequence[7] = 0x54;
  Detector detector;
  ASSERT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{QXFORMAT_DIRECTV_TS}), S_OK);
  ASSERT_EQ(detector.OpenBytes(DirecTvFile(audioFirst, sequence)), QXFORMAT_DIRECTV_TS);
  const TrackSelection selection{.m_nVideoId = kVideoScid, .m_nAudioId = kAudioScid};
  // Both result structures may be null; the selection still takes effect and its records are read
  // from the detector below.
  ASSERT_EQ(detector->SelectTsStreams(&selection, 0, nullptr, nullptr), S_OK);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_AC3);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  // A reserved code gives 1:1 and does not cost the stream its video record.
  EXPECT_EQ(video->m_nAspectX, 1U);
  EXPECT_EQ(video->m_nAspectY, 1U);
}

// Zero means no video here, and the selection still succeeds with audio alone. The time record
// then marks the missing video with a start of -1 and a frame duration of UINT32_MAX.
TEST(DirecTv, AVideoIdOfZeroSelectsNoVideo) {
  Detector detector;
  ASSERT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{QXFORMAT_DIRECTV_TS}), S_OK);
  ASSERT_EQ(detector.OpenBytes(DirecTvFile()), QXFORMAT_DIRECTV_TS);
  const TrackSelection selection{.m_nVideoId = 0, .m_nAudioId = kAudioScid};
  ASSERT_EQ(detector->SelectTsStreams(&selection, 0, nullptr, nullptr), S_OK);
  EXPECT_FALSE(detector.Video());
  EXPECT_TRUE(detector.Audio());
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtVideoStart, -1);
  EXPECT_EQ(time->m_nVideoFrameDuration, UINT32_MAX);
}

TEST(DirecTv, ListingAtTheOffsetOfNoParseFailsCleanly) {
  Detector detector;
  ASSERT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{QXFORMAT_DIRECTV_TS}), S_OK);
  ASSERT_EQ(detector.OpenBytes(DirecTvFile()), QXFORMAT_DIRECTV_TS);
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  // The offset that Open leaves, at which no parser was kept.
  EXPECT_EQ(detector->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, -1), E_FAIL);
  // Null arrays ask for the counts alone. The failed call before it leaves the object able to
  // parse at offset 0.
  EXPECT_EQ(detector->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0), S_OK);
  EXPECT_EQ(videoCount, 1);
}

}  // namespace
}  // namespace qx::test
