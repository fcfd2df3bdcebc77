// What the shared header parsers find, as a host sees it through a container that carries the
// stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/bytes_builder.h"
#include "support/detector.h"
#include "support/dts_builder.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

struct LayoutCase {
  const char* name;
  QXAUDIOTYPE type;
  uint32_t channels;
  uint32_t sampleRate;
  bool lfe;
  uint32_t mask;
  uint32_t bytesPerSecond = 0;  // 0: not held.
};

const LayoutCase kLayouts[] = {
    // Assignment 75 is 7.0: no LFE channel.
    {"headers/truehd_70.ts", QXAUDIOTYPE_TRUEHD, 7, 48'000, false, 0x637},
    // Matroska takes the layout from the first frame and the count from the track entry.
    {"headers/truehd_70.mka", QXAUDIOTYPE_TRUEHD, 6, 48'000, false, 0x637},
    // DTS: X96 doubles the rate; XCh adds Cs; the two XXCH channels have no known positions.
    {"headers/dts_x96.mka", QXAUDIOTYPE_DTS, 6, 96'000, true, 0x3F},
    {"headers/dts_xch.mka", QXAUDIOTYPE_DTS, 7, 48'000, true, 0x70F},
    {"headers/dts_xxch.mka", QXAUDIOTYPE_DTS, 8, 48'000, true, 0},
    // A transport stream gathers the whole core frame, whose end holds the X96 block.
    {"headers/dts_x96.ts", QXAUDIOTYPE_DTS, 6, 96'000, true, 0x3F, 96'000},
    // E-AC-3 7.1: a 5.1 independent substream (24,000 bytes/s) and a dependent one with Lrs Rrs
    // (8,000 bytes/s), gathered across the packets of the PID.
    {"headers/eac3_dependent.ts", QXAUDIOTYPE_EAC3, 8, 48'000, true, 0x63F, 32'000},
    // DTS-HD lossless: without the static fields the core's count stands; with them, coding mode
    // 1 is lossless too, and the asset's loudspeaker mask gives the layout.
    {"headers/dts_lossless.mka", QXAUDIOTYPE_DTSHD, 6, 48'000, true, 0x3F},
    {"headers/dts_lossless71.mka", QXAUDIOTYPE_DTSHD, 8, 48'000, true, 0x63F},
    // E-AC-3 7.1 (which the program stream reports as AC-3, by its sub-stream id): the dependent
    // substream's Lrs Rrs and bytes count with the independent 5.1's.
    {"headers/eac3_dependent.vob", QXAUDIOTYPE_AC3, 8, 48'000, true, 0x63F, 56'000},
};

TEST(AudioLayout, ReportsTheLayoutThatTheStreamCarries) {
  for (const LayoutCase& c : kLayouts) {
    Detector detector;
    const QXFORMAT format = detector.OpenMedia(c.name);
    ASSERT_NE(format, QXFORMAT_UNKNOWN) << c.name;
    // A program stream is described by Open; the others by a selection.
    if (format == QXFORMAT_MPEG2_TS || format == QXFORMAT_MATROSKA) {
      ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;
    }
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << c.name;
    EXPECT_EQ(audio->m_nType, c.type) << c.name;
    EXPECT_EQ(audio->m_nChannels, c.channels) << c.name;
    EXPECT_EQ(audio->m_nSampleRate, c.sampleRate) << c.name;
    if (c.bytesPerSecond) {
      EXPECT_EQ(audio->m_nBytesPerSec, c.bytesPerSecond) << c.name;
    }
    const auto layout = detector.Layout();
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->m_bLfe, c.lfe ? 1 : 0) << c.name;
    EXPECT_EQ(layout->m_dwChannelMask, c.mask) << c.name;
  }
}

// A transport stream whose one program carries `audio` on one PID as one PES, by default as
// Blu-ray carries DTS-HD (stream_type 0x86, registered).
ByteVector DtsHdTransportStream(Bytes audio, uint8_t streamType = 0x86) {
  constexpr uint32_t kPmtPid = 0x100, kAudioPid = 0x1100;
  std::vector<ByteVector> packets = {
      TsPacketOf(0, true, PatPayload({{1, kPmtPid}})),
      TsPacketOf(kPmtPid, true,
                 PmtPayload({{streamType, kAudioPid, Registration(AsBytes("HDMV"))}}))};
  const ByteVector pes = PesOf(0xBD, 90'000, audio);
  uint8_t continuity = 0;
  for (size_t at = 0; at < pes.size(); at += 184) {
    packets.push_back(TsPacketOf(kAudioPid, at == 0, Head(Tail(pes, at), 184), continuity++));
  }
  packets.insert(packets.end(), 40, TsPacketOf(0x1FFF, false, Fill(184, 0xFF)));
  return Stream(packets);
}

// DTS-HD gets its layout from the asset's loudspeaker mask, or from the core before the substream
// where the asset has as many channels; otherwise the positions are not known.
TEST(AudioLayout, DtsHdInATransportStream) {
  const ByteVector core = CoreFrame({.frameSize = 96});  // 5.1
  struct Case {
    const char* name;
    ByteVector audio;
    uint32_t channels;
    uint32_t mask;
  };
  const Case kCases[] = {
      {"7.1 with its mask", SubstreamFrame({.speakerMask = 0x4F}), 8, 0x63F},
      {"7.1 without a mask", SubstreamFrame({}), 8, 0},
      {"5.1 behind a 5.1 core", Join(core, SubstreamFrame({.channels = 6})), 6, 0x3F},
      {"7.1 behind a 5.1 core", Join(core, SubstreamFrame({})), 8, 0},
  };
  for (const Case& c : kCases) {
    Detector detector;
    ASSERT_EQ(detector.OpenBytes(DtsHdTransportStream(c.audio)), QXFORMAT_MPEG2_TS) << c.name;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << c.name;
    EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_DTSHD) << c.name;
    EXPECT_EQ(audio->m_nChannels, c.channels) << c.name;
    const auto layout = detector.Layout();
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->m_nLayoutCode, 19) << c.name;
    EXPECT_EQ(layout->m_dwChannelMask, c.mask) << c.name;
  }
}

// A DTS core frame is gathered whole; where the PID's packets end inside it, what they carried
// still gives the record.
TEST(AudioLayout, DtsCoreFrameCutByTheEndOfTheFile) {
  const ByteVector frame = CoreFrame({.frameSize = 1024});
  Detector detector;
  ASSERT_EQ(detector.OpenBytes(DtsHdTransportStream(Head(frame, 500), 0x82)), QXFORMAT_MPEG2_TS);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_DTS);
  EXPECT_EQ(audio->m_nChannels, 6U);
  EXPECT_EQ(audio->m_nSampleRate, 48'000U);
}

// Interlaced H.264 without HRD parameters whose pic_timing messages have two clock timestamps, the
// second interlaced: time_offset_length is 24 (H.264 E.2.2), and the second ct_type is read
// behind the first time_offset.
TEST(PicTiming, ClockTimestampsWithoutHrdParameters) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("headers/h264_clock_timestamps.ts"), QXFORMAT_MPEG2_TS);
  ASSERT_EQ(detector.SelectFirstStreams(), S_OK);
  const auto video = detector.Video();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nType, QXVIDEOTYPE_H264);
  EXPECT_EQ(video->m_nScanType, QXSCANTYPE_INTERLACED_TFF);
}

// A bare HEVC stream of two layers (MV-HEVC, SHVC): the SPS of the second layer follows the base
// layer's, with nuh_layer_id 1 and sps_ext_or_max_sub_layers_minus1 7, which the base syntax
// cannot read. The base layer's SPS describes the stream.
TEST(HevcProbe, RecognisesAStreamWithASecondLayer) {
  ByteVector stream = LoadMedia("es/hevc_hdr10.hevc");
  const ByteVector spsStart = Hex("000001 4201");
  const auto sps = std::search(stream.begin(), stream.end(), spsStart.begin(), spsStart.end());
  ASSERT_NE(sps, stream.end());
  const ByteVector startCode = Hex("000001");
  const auto next = std::search(sps + 3, stream.end(), startCode.begin(), startCode.end());
  ByteVector layerSps(sps, next);
  layerSps[4] = 0x09;
  layerSps[5] = static_cast<uint8_t>(layerSps[5] | 7 << 1);
  stream.insert(next, layerSps.begin(), layerSps.end());

  Detector detector;
  EXPECT_EQ(detector.OpenBytes(stream), QXFORMAT_HEVC_ES);
}

}  // namespace
}  // namespace qx::test
