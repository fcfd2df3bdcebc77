/*
 * Feeds the MPEG-2 program stream decoder hand-built packs and PES packets and checks the payload
 * and timed units it hands back. Tests call Reset, push bytes with PushData, load one stream index
 * with LoadAudio or LoadVideo, and where timing matters drain the units found in that load. Audio
 * indexes are shared: private sub-streams 0x80 and 0xA0 and MPEG audio stream 0xC0 all map to
 * index 0, which several tests rely on.
 */
#include "mpegdemux/program/mpeg2_system_decoder.h"

#include <vector>

#include "program_builder.h"
#include "support/bytes_builder.h"

namespace qx::test {
namespace {

struct Unit {
  MpegUnitType type;
  int64_t position;
  // In units of 100 ns, so a PTS of 90'000 reads 10'000'000; kNoTime when the unit has no stamp of
  // its own.
  int64_t time;
  friend bool operator==(const Unit&, const Unit&) = default;
};

std::vector<Unit> Units(CMpegMuxDec& decoder) {
  std::vector<Unit> units;
  MpegUnitInfo unit;
  // The cap keeps a decoder that never runs out of units from hanging the test.
  while (decoder.GetNextUnit(unit) && units.size() < 100) {
    units.push_back({unit.m_nType, unit.m_nEsPosition, unit.m_rtPts});
  }
  return units;
}

// A DVD LPCM sub-stream header: id, frames, first access unit pointer, emphasis and frame number,
// 16 bits at 48 kHz in 2 channels, dynamic range.
ByteVector LpcmPayload(uint8_t id, uint8_t frames, uint16_t pointer, size_t samples) {
  // Seven header bytes precede the samples. A pointer of 4 counts from its own last byte, over the
  // three format bytes, to the first sample.
  return Join(U8(id), U8(frames), U16(pointer), Hex("00 01 80"), Fill(samples, 0x11));
}

TEST(Mpeg2SystemDecoder, CountsLpcmFramesFromTheSubStreamHeader) {
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  // The three stuffing bytes make the decoder find the packet behind a pack header longer than its
  // fixed part.
  decoder.PushData(Join(Mpeg2Pack(0, 0, 25200, 3),
                        PesPacket(0xBD, 90'000, LpcmPayload(0xA1, 5, 4, 1601)), Mpeg2Pack()));
  EXPECT_EQ(decoder.GetCurrentAudioStream(), 1);
  EXPECT_EQ(decoder.GetAudioKind(), kAudioKindLpcm);
  EXPECT_EQ(decoder.GetAudioFrameSize(), 320);
  ASSERT_TRUE(decoder.GetLpcmFormat(1));
  EXPECT_EQ(decoder.GetLpcmFormat(1)->m_nAvgBytesPerSec, 192'000U);
  EXPECT_EQ(decoder.LoadAudio(1).size(), 1601U);
  const int64_t t = 10'000'000;
  // A frame of 320 bytes at 192'000 bytes per second lasts 16'666 units once truncated, and the
  // steps add up, so the sixth stands at 83'330 and not 83'333. Five frames fill 1600 bytes; the
  // one byte left over still starts a sixth unit.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, t},
                                                   Unit{kMpegUnitAudioFrame, 320, t + 16'666},
                                                   Unit{kMpegUnitAudioFrame, 640, t + 33'332},
                                                   Unit{kMpegUnitAudioFrame, 960, t + 49'998},
                                                   Unit{kMpegUnitAudioFrame, 1280, t + 66'664},
                                                   Unit{kMpegUnitAudioFrame, 1600, t + 83'330}));
}

TEST(Mpeg2SystemDecoder, SkipsTheOptionalFieldsOfThePesHeader) {
  // PTS and DTS, ESCR and CRC, and two more bytes of PES_header_data_length.
  const ByteVector header = Join(Hex("81 E2 14"), TimeStampField(90'000, 3),
                                 TimeStampField(90'000, 1), Fill(6), Fill(2), Hex("FFFF"));
  // A frame with the next frame's header, which confirms it.
  const ByteVector frame = Join(MpegAudioFrame(), Head(MpegAudioFrame(), 4));
  // The 0x14 announces 20 bytes: 5 + 5 for the stamps, 6 for ESCR, 2 for CRC and the 2 extra.
  // Skipping fewer would leave header bytes in the 421 bytes of audio expected.
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), Hex("000001C0"), U16(header.size() + frame.size()), header,
                        frame, Mpeg2Pack()));
  EXPECT_EQ(decoder.LoadAudio(0).size(), frame.size());
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, 10'000'000},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime}));
}

// A stamp of 0 is a real time, distinct from kNoTime. The first packet's 100 zero bytes hold no
// frame to take it, so it waits for the first frame of the next load, whose positions start again
// at 0.
TEST(Mpeg2SystemDecoder, CarriesATimeStampOf0IntoTheNextLoad) {
  const ByteVector frame = Join(MpegAudioFrame(), Head(MpegAudioFrame(), 4));
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), PesPacket(0xC0, 0, Fill(100)), Mpeg2Pack()));
  decoder.LoadAudio(0);
  EXPECT_THAT(Units(decoder), testing::IsEmpty());
  decoder.PushData(Join(PesPacket(0xC0, std::nullopt, frame), Mpeg2Pack()));
  decoder.LoadAudio(0);
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, 0},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime}));
}

// Both ids have zero low bits, so a decoder that only masked them would file these packets under
// index 0.
TEST(Mpeg2SystemDecoder, DropsSubStreamsThatAreNotAudio) {
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), PesPacket(0xBD, 90'000, LpcmPayload(0x90, 1, 4, 100)),
                        PesPacket(0xBD, 90'000, LpcmPayload(0xA8, 1, 4, 100)), Mpeg2Pack()));
  for (int index = 0; index < 8; ++index) EXPECT_TRUE(decoder.LoadAudio(index).empty());
}

TEST(Mpeg2SystemDecoder, LetsTheLastPacketOfAnIndexDecideItsKind) {
  // Four sub-stream header bytes, which are not loaded, then 20 bytes of payload.
  const ByteVector ac3 = Join(Hex("80 01 0001"), Fill(20));
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), PesPacket(0xBD, 90'000, ac3), Mpeg2Pack()));
  EXPECT_EQ(decoder.GetAudioKind(), kAudioKindAc3);
  decoder.PushData(Join(PesPacket(0xC0, 90'000, MpegAudioFrame()), Mpeg2Pack()));
  EXPECT_EQ(decoder.GetAudioKind(), kAudioKindMpeg);
  // The change of kind discards nothing: the 20 AC-3 bytes are still there ahead of the MPEG
  // frame.
  EXPECT_EQ(decoder.LoadAudio(0).size(), 20 + MpegAudioFrame().size());
}

TEST(Mpeg2SystemDecoder, ReadsVopsAndVideoObjectLayersInMpeg4Mode) {
  // Start codes lie at 0, 4, 10 and 16. Only those at 4 and 10 count as units in this mode; 0x100
  // and 0x1B3 are passed over, and the stamp goes to the first unit reported.
  const ByteVector video =
      Join(Hex("00000100 00000120 0000"), Hex("000001B6 1000"), Hex("000001B3 0000"));
  MPEG2SystemDec_c decoder;
  decoder.SetMpeg4Video(true);
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, video), Mpeg2Pack()));
  decoder.LoadVideo(0);
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitVol, 4, 10'000'000},
                                                   Unit{kMpegUnitVop, 10, kNoTime}));
}

TEST(Mpeg2SystemDecoder, ResynchronisesAfterABrokenPesHeader) {
  const ByteVector frame = MpegAudioFrame();
  ByteVector broken = PesPacket(0xC0, 90'000, frame);
  // Byte 6 is the first after the start code, stream id and length.
  broken[6] = 0x41;  // Not the '10' marker bits.
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), broken, PesPacket(0xC1, 90'000, frame), Mpeg2Pack(),
                        PesPacket(0xC2, 90'000, frame), Mpeg2Pack()));
  EXPECT_TRUE(decoder.LoadAudio(0).empty());
  EXPECT_TRUE(decoder.LoadAudio(1).empty());  // Skipped on the way to the next pack.
  EXPECT_EQ(decoder.LoadAudio(2).size(), frame.size());
}

TEST(Mpeg2SystemDecoder, IgnoresWhatFollowsTheEndCodeUntilReset) {
  const ByteVector packet = PesPacket(0xC0, 90'000, MpegAudioFrame());
  MPEG2SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), packet, Hex("000001B9")));
  // Each push holds a complete pack and packet, so data accepted after the end code would show up
  // in the size below.
  for (int i = 0; i < 1000; ++i) decoder.PushData(Join(Mpeg2Pack(), packet));
  // Only the packet before the end code.
  EXPECT_EQ(decoder.LoadAudio(0).size(), MpegAudioFrame().size());
  // Reset lifts the end state, and the same packet is then accepted again.
  decoder.Reset();
  decoder.PushData(Join(Mpeg2Pack(), packet, Mpeg2Pack()));
  EXPECT_EQ(decoder.LoadAudio(0).size(), MpegAudioFrame().size());
}

}  // namespace
}  // namespace qx::test
