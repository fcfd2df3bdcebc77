/*
 * Builds small DIRECTV transport streams in memory and checks what CDirecTVParser reads from them.
 * Most tests go through ParseWith, which selects SCIDs, parses and gathers the stream lists,
 * records and times in a Result. VideoAndAudio supplies the common stream: a program table, then
 * two time-stamped packets for each of video and audio. SCIDs have to be set before parsing or
 * feeding, as they choose the streams to describe and time. Other tests drive the parser directly
 * to check its reads, piecewise feeding and H.264 analysis.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpegdemux/directv/directv_parser.h"
#include "support/bytes_builder.h"
#include "support/memory_stream.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kVideoScid = 0x30;
constexpr uint32_t kAudioScid = 0x31;

// A sequence header and sequence extension of 720x480 16:9 video at 29.97 frames per second, as
// FFmpeg's MPEG-2 encoder wrote them, and the group of pictures that follows.
const ByteVector kSequence =
    Hex("000001b3 2d01e034 ffffe118 000001b5 148a0001 0000 000001b8 00080040 00000100 000f");
// The first bytes of an AC-3 frame of FFmpeg's encoder: 48 kHz, 192 kbit/s, 2/0.
const ByteVector kAc3Frame = Hex("0b77 fe95 1440 43e1 06f4 6370 c0c0 c218");

ByteVector Table(const std::vector<PmtStream>& streams, Bytes programInfo = {}) {
  return PmtPayload(streams, programInfo);
}

// The packet length is left at 0, which MPEG-2 systems permits for video in a transport stream.
// The 05 is the header length and covers the five bytes of the time stamp.
ByteVector VideoPes(int64_t pts, Bytes payload = {}) {
  return Join(Hex("000001E0 0000 8080 05"), PtsField(pts), payload);
}

ByteVector AudioPes(int64_t pts, Bytes payload) {
  // The length counts what follows it: two flag bytes, the header length byte and five time stamp
  // bytes make 8, plus the payload.
  return Join(Hex("000001BD"), U16(8 + payload.size()), Hex("8080 05"), PtsField(pts), payload);
}

// What one parse gave. The SCID lists are filled from the program table even if nothing was
// selected.
struct Result {
  bool m_bParsed = false;
  std::vector<uint32_t> m_video;
  std::vector<uint32_t> m_audio;
  StreamList m_streams;
  TimeInfo m_time{};
};

Result ParseWith(const ByteVector& bytes, uint32_t videoScid = kNoScid,
                 uint32_t audioScid = kNoScid) {
  MemoryStream stream(bytes);
  CDirecTVParser parser;
  parser.SetVideoScid(videoScid);
  parser.SetAudioScid(audioScid);
  Result result;
  const bool selecting = videoScid != kNoScid || audioScid != kNoScid;
  // Stream records are asked for just when a SCID is selected. The alignment and table tests pass
  // none, so their m_streams stays empty.
  result.m_bParsed = parser.Parse(stream, selecting ? &result.m_streams : nullptr, nullptr);
  // The parser numbers its streams from 1, so the loop runs up to and including the count.
  for (int32_t n = 1; n <= parser.GetVideoStreamCount(); ++n) {
    result.m_video.push_back(parser.GetVideoScid(n));
  }
  for (int32_t n = 1; n <= parser.GetAudioStreamCount(); ++n) {
    result.m_audio.push_back(parser.GetAudioScid(n));
  }
  parser.GetTimeRange(&result.m_time);
  return result;
}

TEST(DirecTvParser, AlignsOnAlternatingPacketsOnly) {
  DirecTvStream ten;
  ten.Filler(10);
  EXPECT_TRUE(ParseWith(ten.View()).m_bParsed);
  // Three stray bytes in front must not prevent alignment: the parser has to search for the first
  // packet rather than expect it at offset 0.
  EXPECT_TRUE(ParseWith(Join(Hex("00 11 22"), ten.View())).m_bParsed);
  DirecTvStream eight;
  // Ten packets in a row are enough to align on and eight are not, which is why the other streams
  // here end in Filler(10).
  eight.Filler(8);
  EXPECT_FALSE(ParseWith(eight.View()).m_bParsed);
  // A run of equal bytes is long enough but doesn't alternate as packet headers do, so length
  // alone must not pass.
  EXPECT_FALSE(ParseWith(Fill(5000, 0x80)).m_bParsed);
}

TEST(DirecTvParser, ListsTheProgramTable) {
  DirecTvStream stream;
  stream.Packet(1, true, Table({{0xC2, kVideoScid, {}}, {0x06, 0x40, {}}, {0x81, kAudioScid, {}}}))
      .Filler(10);
  const Result result = ParseWith(stream.View());
  EXPECT_THAT(result.m_video, ElementsAre(kVideoScid));
  // Stream types 06 and 81 both count as audio and keep the order of the table, while C2 goes to
  // the video list.
  EXPECT_THAT(result.m_audio, ElementsAre(0x40, kAudioScid));
}

TEST(DirecTvParser, ATableSplitOverTwoPacketsIsReadWhenTheSecondArrives) {
  std::vector<PmtStream> streams;
  for (uint32_t i = 0; i < 30; ++i) streams.push_back({0x03, 0x100 + i, {}});
  const ByteVector table = Table(streams);  // 1 + 12 + 150 + 4 bytes.
  DirecTvStream first;
  // The table has 167 bytes and a packet takes 127 of them, so 40 are left for the second packet.
  // With the first part alone no stream may be listed, though many entries are already complete in
  // it.
  first.Packet(1, true, Head(table, 127)).Filler(10);
  EXPECT_THAT(ParseWith(first.View()).m_audio, ElementsAre());
  DirecTvStream both;
  both.Packet(1, true, Head(table, 127)).Packet(1, false, Tail(table, 127)).Filler(10);
  EXPECT_EQ(ParseWith(both.View()).m_audio.size(), 30U);
}

TEST(DirecTvParser, AContentAdvisoryThatOverrunsItsLengthRejectsTheSection) {
  // One region with two dimensions, but room for one.
  const ByteVector broken = Hex("87 05 C1 01 02 00 03");
  // The length byte is 07 here and 05 above. Both descriptors announce two dimensions of two bytes
  // each, and just this one has room for the second, 01 F4.
  const ByteVector good = Hex("87 07 C1 01 02 00 03 01 F4");
  DirecTvStream rejected;
  rejected.Packet(1, true, Table({{0x02, kVideoScid, {}}}, broken)).Filler(10);
  // The video entry itself is valid and the same in both streams. An empty list shows that the bad
  // descriptor discards the whole section, not just itself.
  EXPECT_THAT(ParseWith(rejected.View()).m_video, ElementsAre());
  DirecTvStream accepted;
  accepted.Packet(1, true, Table({{0x02, kVideoScid, {}}}, good)).Filler(10);
  EXPECT_THAT(ParseWith(accepted.View()).m_video, ElementsAre(kVideoScid));
}

// The table goes first so that the SCIDs are known when their packets arrive. Time stamps run at
// 90 kHz: video goes from 90,000 to 180,000 (1 s to 2 s), and audio starts slightly earlier at
// 88,000. The second video packet has a time stamp but no payload.
DirecTvStream VideoAndAudio(Bytes sequence) {
  DirecTvStream stream;
  stream.Packet(1, true, Table({{0x02, kVideoScid, {}}, {0x81, kAudioScid, {}}}))
      .Packet(kVideoScid, true, VideoPes(90'000, sequence))
      .Packet(kAudioScid, true, AudioPes(88'000, kAc3Frame))
      .Filler(3)
      .Packet(kVideoScid, true, VideoPes(180'000))
      .Packet(kAudioScid, true, AudioPes(178'000, kAc3Frame))
      .Filler(10);
  return stream;
}

TEST(DirecTvParser, DescribesTheSelectedStreamsAndTimesThem) {
  Result result = ParseWith(VideoAndAudio(kSequence).View(), kVideoScid, kAudioScid);
  ASSERT_TRUE(result.m_bParsed);
  ASSERT_EQ(result.m_streams.GetCount(), 2U);
  const StreamInfo& video = *result.m_streams.GetAt(0);
  EXPECT_EQ(video.m_nKind, QXSTREAMKIND_VIDEO);
  EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_MPEG2);
  EXPECT_EQ(video.m_nWidth, 720U);
  EXPECT_EQ(video.m_nHeight, 480U);
  EXPECT_EQ(video.m_nAspectX, 16U);
  EXPECT_EQ(video.m_nAspectY, 9U);
  EXPECT_NEAR(video.m_fFrameRate, 29.97, 0.01);
  EXPECT_TRUE(video.m_bProgressive);  // progressive_sequence of the sequence extension.
  const StreamInfo& audio = *result.m_streams.GetAt(1);
  EXPECT_EQ(audio.m_nKind, QXSTREAMKIND_AUDIO);
  EXPECT_EQ(audio.m_nCodec, QXAUDIOCODEC_AC3);
  EXPECT_EQ(audio.m_nChannels, 2U);
  EXPECT_EQ(audio.m_nSampleRate, 48'000U);

  // Times are in units of 100 ns, so a time stamp is multiplied by 1000/9: 90,000 becomes
  // 10,000,000. Audio's 88,000 becomes 9,777,777, rounded down, and being the earlier one it is
  // also the overall start.
  EXPECT_EQ(result.m_time.m_rtVideoStart, 10'000'000);
  EXPECT_EQ(result.m_time.m_rtVideoEnd, 20'000'000);
  EXPECT_EQ(result.m_time.m_rtAudioStart, 88'000'000 / 9);
  EXPECT_EQ(result.m_time.m_rtAudioEnd, 178'000'000 / 9);
  EXPECT_EQ(result.m_time.m_rtStart, 88'000'000 / 9);
  // An AC-3 frame holds 1536 samples; at 48 kHz that is 32 ms, or 320,000 units.
  EXPECT_EQ(result.m_time.m_nAudioFrameDuration, 320'000U);
}

TEST(DirecTvParser, AnInterlacedSequenceIsInterlaced) {
  ByteVector interlaced = kSequence;
  // Byte 17 is 8A, and clearing bit 3 makes it 82. The change is made to a copy, as kSequence is
  // shared by the tests.
  interlaced[17] &= 0xF7;  // progressive_sequence 0.
  Result result = ParseWith(VideoAndAudio(interlaced).View(), kVideoScid, kAudioScid);
  ASSERT_EQ(result.m_streams.GetCount(), 2U);
  EXPECT_FALSE(result.m_streams.GetAt(0)->m_bProgressive);
}

TEST(DirecTvParser, AFileOfLessThanTwoReadsIsReadOnce) {
  // The last time stamps lie in the tail only, which overlaps the head, follows it right after
  // it, or lies apart from it.
  for (const int filler : {5'000, 7'970, 8'970}) {
    SCOPED_TRACE(filler);
    DirecTvStream stream = VideoAndAudio(kSequence);
    stream.Filler(filler)
        .Packet(kVideoScid, true, VideoPes(900'000))
        .Packet(kAudioScid, true, AudioPes(898'000, kAc3Frame))
        .Filler(10);
    MemoryStream input(stream.View());
    CDirecTVParser parser;
    parser.SetVideoScid(kVideoScid);
    parser.SetAudioScid(kAudioScid);
    StreamList streams;
    ASSERT_TRUE(parser.Parse(input, &streams, nullptr));
    TimeInfo time{};
    parser.GetTimeRange(&time);
    EXPECT_EQ(time.m_rtVideoStart, 10'000'000);
    EXPECT_EQ(time.m_rtVideoEnd, 100'000'000);
    EXPECT_EQ(time.m_rtAudioEnd, 898'000'000 / 9);
    const uint64_t size = stream.View().size();
    // Bytes in the overlap must not be read twice, so a short file costs its own size and a longer
    // one stops at the two reads together.
    EXPECT_EQ(input.BytesRead(), size > 1'040'000 ? 1'040'000 : size);
  }
}

TEST(DirecTvParser, NoAudioSelectionGivesOneRecordAndNoAudioTimes) {
  ByteVector sequence = kSequence;
  // The high half of this byte is the aspect code and the low half the frame rate code. 34 becomes
  // 44, so only the aspect changes, to 2.21:1, reported as 221 to 100.
  sequence[7] = 0x44;  // Aspect code 4.
  Result result = ParseWith(VideoAndAudio(sequence).View(), kVideoScid, kNoScid);
  ASSERT_EQ(result.m_streams.GetCount(), 1U);
  EXPECT_EQ(result.m_streams.GetAt(0)->m_nAspectX, 221U);
  EXPECT_EQ(result.m_streams.GetAt(0)->m_nAspectY, 100U);
  // The audio packets are still in the stream, but an unselected SCID leaves the markers for "no
  // value": -1 for times and UINT32_MAX for the duration. The overall start then falls back to the
  // video's.
  EXPECT_EQ(result.m_time.m_rtAudioStart, -1);
  EXPECT_EQ(result.m_time.m_rtAudioEnd, -1);
  EXPECT_EQ(result.m_time.m_nAudioFrameDuration, UINT32_MAX);
  EXPECT_EQ(result.m_time.m_rtStart, 10'000'000);
}

TEST(DirecTvParser, AFeedInPiecesReadsWhatAWholeParseReads) {
  const ByteVector bytes = VideoAndAudio(kSequence).View();
  CDirecTVParser fed;
  fed.SetVideoScid(kVideoScid);
  fed.SetAudioScid(kAudioScid);
  // Seven doesn't divide the 130-byte packet, so the cuts fall at changing places, inside headers
  // too. The parser must keep partial packets between calls, and no call tells it that the input
  // has ended.
  for (size_t at = 0; at < bytes.size(); at += 7) fed.Feed(Slice(bytes, at, 7));
  EXPECT_EQ(fed.GetVideoScid(1), kVideoScid);
  EXPECT_EQ(fed.GetAudioScid(1), kAudioScid);
  TimeInfo time{};
  fed.GetTimeRange(&time);
  const Result whole = ParseWith(bytes, kVideoScid, kAudioScid);
  EXPECT_EQ(time.m_rtVideoStart, whole.m_time.m_rtVideoStart);
  EXPECT_EQ(time.m_rtVideoEnd, whole.m_time.m_rtVideoEnd);
  EXPECT_EQ(time.m_rtAudioEnd, whole.m_time.m_rtAudioEnd);
  EXPECT_EQ(time.m_nAudioFrameDuration, 320'000U);
}

TEST(DirecTvParser, H264VideoIsReadFromItsSequenceParameterSet) {
  // x264's SPS of 320x240 video at 25 frames per second.
  const ByteVector sps = Hex("000001 6742c00dda0507ec0440000003004000000c83c50aa8");
  CDirecTVParser parser;
  parser.SetVideoScid(kVideoScid);
  ASSERT_TRUE(parser.AnalyzeH264Video(Join(Hex("00000109f0"), sps, Hex("00000168ce0fc8"))));
  // Without a parameter set the call fails, and it must leave the earlier result alone: the
  // description checked below still comes from the first call.
  EXPECT_FALSE(parser.AnalyzeH264Video(Hex("00000109f0 00000168ce0fc8")));
  DirecTvStream stream;
  stream.Filler(10);
  MemoryStream input(stream.View());
  StreamList streams;
  // The input is nothing but filler, so Parse has to keep what AnalyzeH264Video stored before it.
  ASSERT_TRUE(parser.Parse(input, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  const StreamInfo& video = *streams.GetAt(0);
  EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_H264_TS);
  EXPECT_EQ(video.m_nWidth, 320U);
  EXPECT_EQ(video.m_nHeight, 240U);
  EXPECT_EQ(video.m_rtFrameDuration, 400'000);
  // The stored header includes its start code and ends right before the next one.
  EXPECT_THAT(ToVector(video.m_aSequenceHeader.View()), ::testing::ElementsAreArray(sps));
}

}  // namespace
}  // namespace qx::test
