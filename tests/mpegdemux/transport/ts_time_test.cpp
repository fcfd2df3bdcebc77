#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpegdemux/transport/ts_demux.h"
#include "support/bytes_builder.h"
#include "support/memory_stream.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

using ts::TimeRange;

constexpr uint32_t kVideoPid = 0x1011;
constexpr uint32_t kAudioPid = 0x1100;

ByteVector VideoPes(int64_t pts) {
  return TsPacketOf(kVideoPid, true, PesOf(0xE0, pts, Fill(100)));
}
ByteVector AudioPes(int64_t pts) {
  return TsPacketOf(kAudioPid, true, PesOf(0xC0, pts, Fill(100)));
}

TEST(TsTimeRange, TheEndIsTheLastTimeStampPlusOneFrame) {
  TimeRange range;
  range.m_rtVideoFrameDuration = 333'667;
  range.m_rtAudioFrameDuration = 240'000;
  std::vector<ByteVector> packets;
  for (int64_t pts : {540'000, 630'000, 720'000, 810'000, 900'000})
    packets.push_back(VideoPes(pts));
  packets.push_back(AudioPes(899'000));
  packets.push_back(AudioPes(890'000));  // The last in the buffer counts, not the largest.
  packets.push_back(AudioPes(899'000));
  const ByteVector tail = Stream(packets);
  EXPECT_TRUE(
      range.ScanPtsRange(tail, TimeRange::Direction::kBackward, {kVideoPid, -1}, 188).Both());
  EXPECT_TRUE(
      range.ScanPtsRange(tail, TimeRange::Direction::kBackward, {-1, kAudioPid}, 188).Both());
  EXPECT_EQ(range.m_rtVideoEnd, 100'333'667);
  EXPECT_EQ(range.m_rtAudioEnd, 100'128'888);
  // Both streams in one pass end the same.
  TimeRange once;
  once.m_rtVideoFrameDuration = 333'667;
  once.m_rtAudioFrameDuration = 240'000;
  EXPECT_TRUE(
      once.ScanPtsRange(tail, TimeRange::Direction::kBackward, {kVideoPid, kAudioPid}, 188).Both());
  EXPECT_EQ(once.m_rtVideoEnd, 100'333'667);
  EXPECT_EQ(once.m_rtAudioEnd, 100'128'888);
}

TEST(TsTimeRange, FewTimeStampsAreConvertedAllTheSame) {
  TimeRange range;
  // One video PTS at the head (two wanted) and three at the tail (five wanted).
  EXPECT_FALSE(range
                   .ScanPtsRange(Stream({VideoPes(90'000)}), TimeRange::Direction::kForward,
                                 {kVideoPid, -1}, 188)
                   .Both());
  EXPECT_FALSE(range
                   .ScanPtsRange(Stream({VideoPes(180'000), VideoPes(270'000), VideoPes(45'000)}),
                                 TimeRange::Direction::kBackward, {kVideoPid, -1}, 188)
                   .Both());
  range.Finish();
  TimeInfo time{};
  range.Fill(time);
  EXPECT_EQ(time.m_rtStart, 10'000'000);
  EXPECT_EQ(time.m_rtVideoStart, 10'000'000);
  EXPECT_EQ(time.m_rtVideoEnd, 30'000'000);
  EXPECT_EQ(time.m_rtAudioStart, -1);
  EXPECT_EQ(time.m_rtAudioEnd, -1);
}

// Ten pictures a second for 10 s from `start`, each PES a packet, with the 33-bit wrap applied.
std::vector<int64_t> Pictures(int64_t start) {
  std::vector<int64_t> stamps;
  for (int64_t k = 0; k < 100; ++k) stamps.push_back((start + k * 9'000) % (int64_t{1} << 33));
  return stamps;
}

ByteVector VideoStream(const std::vector<int64_t>& stamps) {
  std::vector<ByteVector> packets;
  for (int64_t pts : stamps) packets.push_back(VideoPes(pts));
  return Stream(packets);
}

TEST(TsTimeRange, AStampFarFromItsNeighboursAndTheWrapAreTakenForWhatTheyAre) {
  const int64_t beforeWrap = (int64_t{1} << 33) - 5 * 90'000;  // The clock wraps 5 s in.
  struct Case {
    const char* name;
    std::vector<int64_t> stamps;
    int64_t first;  // 100 ns.
    int64_t end;
  };
  std::vector<int64_t> damaged = Pictures(900'000);
  damaged[2] = 100;              // Early, near the head...
  damaged[97] += 1536 * 90'000;  // ... and late, near the tail.
  const Case kCases[] = {
      {"plain", Pictures(900'000), 100'000'000, 100'000'000 + 99 * 1'000'000 + 1'000'000},
      {"one damaged stamp at each end", damaged, 100'000'000, 100'000'000 + 100'000'000},
      {"a wrap 5 s in", Pictures(beforeWrap), (beforeWrap * 1000) / 9,
       (beforeWrap * 1000) / 9 + 100'000'000},
  };
  for (const Case& c : kCases) {
    const ByteVector data = VideoStream(c.stamps);
    TimeRange range;
    range.m_rtVideoFrameDuration = 1'000'000;
    range.ScanPtsRange(data, TimeRange::Direction::kForward, {kVideoPid, -1}, 188);
    range.FinishHead();
    range.ScanPtsRange(data, TimeRange::Direction::kBackward, {kVideoPid, -1}, 188);
    range.Finish();
    EXPECT_EQ(range.m_rtFirstVideo, c.first) << c.name;
    EXPECT_EQ(range.m_rtVideoEnd, c.end) << c.name;
  }
  // The bit rate does not see the wrap either.
  EXPECT_EQ(ts::MeasurePidBitRate(VideoStream(Pictures(beforeWrap)), kVideoPid, 188),
            ts::MeasurePidBitRate(VideoStream(Pictures(900'000)), kVideoPid, 188));
}

TEST(TsTimeRange, PtsFieldsNeedTheirMarkerBits) {
  EXPECT_EQ(ts::DecodePtsField(PtsField(0x1'2345'6789)), 0x1'2345'6789);
  ByteVector broken = PtsField(900'000);
  broken[2] &= 0xFE;
  EXPECT_FALSE(ts::DecodePtsField(broken));
  // A PES header without the PTS flag, and a transport error, give nothing.
  ByteVector noFlag = VideoPes(900'000);
  noFlag[ts::TsPacket(noFlag).PayloadOffset() + 7] = 0x00;
  ByteVector error = VideoPes(900'000);
  error[1] |= 0x80;
  for (const ByteVector& packet : {noFlag, error}) {
    EXPECT_FALSE(ts::PacketPts(ts::TsPacket(packet)));
  }
}

TEST(TsTimeRange, BitRateOfAPid) {
  // Two PES starts one second apart, with 10 full packets between them.
  std::vector<ByteVector> packets = {VideoPes(90'000)};
  for (int i = 0; i < 10; ++i) packets.push_back(TsPacketOf(kVideoPid, false, Fill(184)));
  packets.push_back(TsPacketOf(kAudioPid, false, Fill(184)));
  packets.push_back(VideoPes(180'000));
  const int64_t payload = 2 * (179 - (4 + 1 + (183 - 114))) + 10 * 184;
  EXPECT_EQ(ts::MeasurePidBitRate(Stream(packets), kVideoPid, 188), payload * 8);
  EXPECT_EQ(ts::MeasurePidBitRate(Stream({VideoPes(90'000)}), kVideoPid, 188), 0);
}

// A stream of `packets` packets: the tables, then a video PES every 1000 packets with a PTS 0.04 s
// after the one before, and null packets.
ByteVector SyntheticPacket(uint64_t index) {
  switch (index) {
    case 0: return TsPacketOf(0, true, PatPayload({{1, 0x100}}));
    case 1: return TsPacketOf(0x100, true, PmtPayload({{0x1B, kVideoPid, {}}}));
    default:
      if (index % 1000 == 2) return VideoPes(static_cast<int64_t>(index / 1000) * 3600);
      return TsPacketOf(0x1FFF, false, Fill(184, 0xFF));
  }
}

TEST(TsTimeRange, AStreamOfMoreThanFourGigabytesGetsItsEnd) {
  constexpr uint64_t kPackets = 24'000'000;  // 4.5 GB.
  SyntheticStream stream(kPackets * 188, SyntheticPacket);
  TSDemux demux;
  demux.SetSelection(kVideoPid, 0x1B, 0, 0);
  ASSERT_TRUE(demux.Parse(stream, nullptr, nullptr));
  TimeInfo time{};
  demux.GetTimeRange(&time);
  EXPECT_EQ(time.m_rtVideoStart, 0);
  EXPECT_EQ(time.m_rtVideoEnd, (kPackets / 1000 - 1) * 3600 * 1000 / 9);
}

TEST(TsTimeRange, TheEndOfTransportDataIsFoundByBisection) {
  constexpr uint64_t kPackets = 400 * 1024 * 1024 / 188;
  SyntheticStream stream(kPackets * 188, SyntheticPacket);
  const int64_t hi = ts::FloorToStride(kPackets * 188 - 300, 188);
  EXPECT_EQ(ts::FindTransportStreamEnd(stream, 0, hi, 314'572'800), hi);
  EXPECT_FALSE(ts::FindTransportStreamEnd(stream, 0, 1000, 314'572'800));

  // Beyond 100 MB the file holds zeros: the end is found within 300 MiB of there.
  SyntheticStream ending(kPackets * 188, [](uint64_t index) {
    return index < 100'000'000 / 188 ? SyntheticPacket(index) : Fill(188);
  });
  const auto end = ts::FindTransportStreamEnd(ending, 0, hi, 314'572'800);
  ASSERT_TRUE(end);
  EXPECT_GE(*end, 100'000'000);
  EXPECT_LE(*end, 100'000'000 + 314'572'800);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// x264's SPS and PPS of 320x240 video at 25 frames per second.
const ByteVector kSps25 = Hex("000001 6742c00dda0507ec0440000003004000000c83c50aa8");
const ByteVector kPps = Hex("000001 68ce0fc8");

// Ten seconds of H.264 in 25,000,000 bytes, the video listed with a registration descriptor:
// the first access unit at PTS 0 in packets 2 to 15, a P picture every 1000 packets after it,
// the last of them at 9.96 s.
ByteVector RegisteredVideoPacket(uint64_t index) {
  static const std::vector<ByteVector> kFirstUnit = [] {
    const ByteVector pes = PesOf(0xE0, 0, Join(kSps25, kPps, Hex("00000165 88"), Fill(2400, 0xAA)));
    std::vector<ByteVector> packets;
    for (size_t at = 0; at < pes.size(); at += 184) {
      packets.push_back(TsPacketOf(kVideoPid, at == 0, Slice(pes, at, 184)));
    }
    return packets;
  }();
  if (index == 0) return TsPacketOf(0, true, PatPayload({{1, 0x100}}));
  if (index == 1) {
    return TsPacketOf(0x100, true, PmtPayload({{0x1B, kVideoPid, Registration(AsBytes("HDMV"))}}));
  }
  if (index - 2 < kFirstUnit.size()) return kFirstUnit[index - 2];
  if (index % 1000 == 2) {
    const int64_t picture = static_cast<int64_t>(index / 1000);
    const int64_t pts = picture == 132 ? 896'400 : picture * 6'000;
    return TsPacketOf(kVideoPid, true, PesOf(0xE0, pts, Join(Hex("00000141 9a"), Fill(100, 0xAA))));
  }
  return TsPacketOf(0x1FFF, false, Fill(184, 0xFF));
}

TEST(TsBitRate, WithARegistrationTheRateComesFromTheDurationLessTheAudio) {
  SyntheticStream stream(25'000'000, RegisteredVideoPacket);
  TSDemux demux;
  demux.SetSelection(kVideoPid, 0x1B, 0, 0);
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  EXPECT_TRUE(demux.HasRegistrationDescriptor());
  TimeInfo time{};
  demux.GetTimeRange(&time);
  EXPECT_EQ(time.m_rtVideoEnd - time.m_rtVideoStart, 100'000'000);
  // (2,500,000 - 24,000) x 184 / 188, times 8.
  EXPECT_EQ(streams.GetAt(0)->m_nBitRate, 19'386'552U);
}

TEST(TsBitRate, AFirstTimeBelowItsThresholdIsSubtractedIn100ns) {
  // One time stamp, 1 s, in the first 10 MiB, which the head scan wants twice (the pictures of
  // packets 20 and 21 carry none), then a picture every 1000 packets from packet 60,002 on, the
  // last at 1 s + 132 x 6,000 / 90,000 s.
  SyntheticStream stream(25'000'000, [](uint64_t index) {
    if (index == 20 || index == 21) {
      return TsPacketOf(kVideoPid, false, Join(Hex("00000141 9a"), Fill(100, 0xAA)));
    }
    const bool picture = index % 1000 == 2;
    if (index == 2) {
      ByteVector first = RegisteredVideoPacket(index);
      const ByteVector pts = PtsField(90'000);
      std::ranges::copy(pts, first.begin() + ts::TsPacket(first).PayloadOffset() + 9);
      return first;
    }
    if (picture && index < 60'000) return TsPacketOf(0x1FFF, false, Fill(184, 0xFF));
    if (picture) {
      const auto pts = 90'000 + static_cast<int64_t>(index / 1000) * 6'000;
      return TsPacketOf(kVideoPid, true, PesOf(0xE0, pts, Join(Hex("00000141 9a"), Fill(100))));
    }
    return RegisteredVideoPacket(index);
  });
  TSDemux demux;
  demux.SetSelection(kVideoPid, 0x1B, 0, 0);
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  TimeInfo time{};
  demux.GetTimeRange(&time);
  EXPECT_EQ(time.m_rtVideoStart, 10'000'000);
  EXPECT_EQ(time.m_rtVideoEnd, 98'400'000);
  // 25,000,000 bytes over 8.84 s: (2,828,054 - 24,000) x 184 / 188, times 8.
  EXPECT_EQ(streams.GetAt(0)->m_nBitRate, 21'955'144U);
}

TEST(TsBitRate, AFileThatEndsWithAWholeChunkStillParses) {
  // 752,000 bytes with one picture: the MVC scan and the head scan both want more, and the file
  // ends there.
  SyntheticStream stream(752'000, [](uint64_t index) {
    return index < 1000 ? RegisteredVideoPacket(index) : TsPacketOf(0x1FFF, false, Fill(184, 0xFF));
  });
  TSDemux demux;
  demux.SetSelection(kVideoPid, 0x1B, 0, 0);
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  TimeInfo time{};
  demux.GetTimeRange(&time);
  EXPECT_EQ(time.m_rtVideoStart, 0);
  EXPECT_EQ(time.m_rtVideoEnd, 400'000);  // One frame at 25 per second.
}

}  // namespace
}  // namespace qx::test
