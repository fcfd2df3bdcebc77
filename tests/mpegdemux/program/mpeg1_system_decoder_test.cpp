/*
 * Checks how MPEG1SystemDec_c splits an MPEG-1 system stream into elementary streams and then into
 * units with positions and times. The order of calls is Reset, PushData, LoadVideo or LoadAudio
 * for one stream, then GetNextUnit until it returns false. Positions count from the start of the
 * loaded data, and times are in units of 100 ns. Several tests push and load twice, because the
 * decoder carries unfinished data and unused time stamps from one load to the next.
 */
#include "mpegdemux/program/mpeg1_system_decoder.h"

#include <vector>

#include "program_builder.h"
#include "support/bytes_builder.h"

namespace qx::test {
namespace {

// 12 bytes long. The positions expected below build on this, with 8 bytes each for a group header
// and a picture header.
const ByteVector kSequenceHeader = Hex("000001B3 1600F0 13 FFFFE0 18");

// A frame with the next frame's header, which confirms it (417 bytes on).
const ByteVector kConfirmedFrame = Join(MpegAudioFrame(), Head(MpegAudioFrame(), 4));

// The part of MpegUnitInfo that the tests compare. The defaulted operator== is what lets
// ElementsAre match whole units.
struct Unit {
  MpegUnitType type;
  int64_t position;
  int64_t time;
  friend bool operator==(const Unit&, const Unit&) = default;
};

// Drains the units of the current load, so a second call without a new load has nothing left to
// give.
std::vector<Unit> Units(CMpegMuxDec& decoder) {
  std::vector<Unit> units;
  MpegUnitInfo unit;
  while (decoder.GetNextUnit(unit))
    units.push_back({unit.m_nType, unit.m_nEsPosition, unit.m_rtPts});
  return units;
}

// Starts from a clean decoder and loads the first video stream found, whatever its number.
std::vector<Unit> VideoUnits(CMpegMuxDec& decoder, Bytes stream) {
  decoder.Reset();
  decoder.PushData(stream);
  decoder.LoadVideo(decoder.GetFirstVideoStream());
  return Units(decoder);
}

TEST(Mpeg1SystemDecoder, HandsEachPictureTheTimeOfItsPacket) {
  const ByteVector first = Join(kSequenceHeader, GopHeader(true), PictureHeader(0, 1));
  const ByteVector second = Join(PictureHeader(2, 3), PictureHeader(1, 3));
  MPEG1SystemDec_c decoder;
  const auto units = VideoUnits(decoder, Join(Mpeg1Pack(), Mpeg1Packet(0xE0, 900'000, first),
                                              Mpeg1Packet(0xE0, 903'600, second), Mpeg1Pack()));
  const int64_t second_start = static_cast<int64_t>(first.size());
  // 900,000 ticks of 90 kHz are 10 s, or 100,000,000 units. The headers in front of a picture show
  // the packet's time too, but the first picture uses it up: the second picture of the later
  // packet gets kNoTime. 3,600 ticks more are 40 ms, hence 100,400,000.
  EXPECT_THAT(units, testing::ElementsAre(Unit{kMpegUnitSequenceHeader, 0, 100'000'000},
                                          Unit{kMpegUnitGop, 12, 100'000'000},
                                          Unit{kMpegUnitPicture, 20, 100'000'000},
                                          Unit{kMpegUnitPicture, second_start, 100'400'000},
                                          Unit{kMpegUnitPicture, second_start + 8, kNoTime}));
}

TEST(Mpeg1SystemDecoder, WaitsForTheStartCodeBehindAPacket) {
  const ByteVector stream =
      Join(Mpeg1Pack(), Mpeg1Packet(0xE0, 9000, Join(kSequenceHeader, PictureHeader(0, 1))));
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(stream);
  // A packet is accepted once the start code behind it is seen. Here the data ends with the
  // packet, so no stream exists yet; the pack pushed next releases it. That is why the other tests
  // close their data with a pack.
  EXPECT_EQ(decoder.GetFirstVideoStream(), -1);
  EXPECT_TRUE(decoder.LoadVideo(-1).empty());
  decoder.PushData(Mpeg1Pack());
  EXPECT_EQ(decoder.GetFirstVideoStream(), 0);
  EXPECT_EQ(decoder.LoadVideo(0).size(), 20U);
}

TEST(Mpeg1SystemDecoder, IgnoresAllAfterTheEndCode) {
  const ByteVector packet = Mpeg1Packet(0xE1, 9000, Join(kSequenceHeader, PictureHeader(0, 1)));
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), packet, Hex("000001B9"), Mpeg1Pack(), packet, Mpeg1Pack()));
  // Stream id E1 is video stream 1. The 20 bytes are one packet's payload; 40 would mean that the
  // packet behind the end code was taken as well.
  EXPECT_EQ(decoder.LoadVideo(1).size(), 20U);
  // Data pushed after the end code is dropped, however much of it there is.
  for (int i = 0; i < 100; ++i) decoder.PushData(Join(Mpeg1Pack(), packet));
  // The load above emptied the buffer, so whatever turned up here would have come from the data
  // after the end code.
  EXPECT_TRUE(decoder.LoadVideo(1).empty());
  // VideoUnits calls Reset, which must lift the end state. The two units are the sequence header
  // and the picture.
  EXPECT_THAT(VideoUnits(decoder, Join(Mpeg1Pack(), packet, Mpeg1Pack())), testing::SizeIs(2));
}

TEST(Mpeg1SystemDecoder, LocksOntoTheFirstAudioHeader) {
  const ByteVector frames =
      Join(MpegAudioFrame(8), MpegAudioFrame(8, true), MpegAudioFrame(9), MpegAudioFrame(8));
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC2, 90'000, frames), Mpeg1Pack()));
  EXPECT_EQ(decoder.GetCurrentAudioStream(), 2);
  // There is no frame size until a header has been locked onto, which happens while units are
  // read, not when data is pushed.
  EXPECT_EQ(decoder.GetAudioFrameSize(), -1);
  ASSERT_EQ(decoder.LoadAudio(2).size(), frames.size());
  // The third frame has another bit rate: its sync is passed over.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, 10'000'000},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime},
                                                   Unit{kMpegUnitAudioFrame, 1357, kNoTime}));
  EXPECT_EQ(decoder.GetAudioFrameSize(), 417);
}

TEST(Mpeg1SystemDecoder, LocksOnlyOntoAHeaderThatTheNextFrameRepeats) {
  // The load begins inside a frame, with bytes that look like a Layer II header at 56 kbit/s.
  const ByteVector tail = Join(Hex("FFFD 3404"), Fill(96, 0x11));
  const ByteVector frames = Repeat(MpegAudioFrame(8), 5);
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 90'000, Join(tail, frames)), Mpeg1Pack()));
  decoder.LoadAudio(0);
  const auto units = Units(decoder);
  // The false header at 0 is not repeated where its frame would end, so it is passed over and the
  // first real frame follows the 100 bytes of tail. The last frame counts although none follows
  // it, since the lock is already made.
  ASSERT_EQ(units.size(), 5U);
  // The packet's time goes to the first frame found, not to the bytes passed over in front of it.
  EXPECT_EQ(units[0], (Unit{kMpegUnitAudioFrame, 100, 10'000'000}));
  EXPECT_EQ(units[1], (Unit{kMpegUnitAudioFrame, 517, kNoTime}));
}

TEST(Mpeg1SystemDecoder, KeepsTheTimeOfAUnitThatBeginsInTheNextLoad) {
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 90'000, Fill(100)), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // The 100 bytes hold no frame, so their time stamp stays unused and must wait in the decoder.
  EXPECT_THAT(Units(decoder), testing::IsEmpty());
  decoder.PushData(Join(Mpeg1Packet(0xC0, std::nullopt, kConfirmedFrame), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // The second packet has no time stamp, so 10,000,000 can only be the one carried over. The unit
  // at 417 is the bare 4-byte header that ends kConfirmedFrame.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, 10'000'000},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime}));
}

TEST(Mpeg1SystemDecoder, CarriesNoTimeStampOf0IntoTheNextLoad) {
  // The MPEG-2 reading carries whatever the last time stamp was; the MPEG-1 one not a 0.
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 0, Fill(100)), Mpeg1Pack()));
  decoder.LoadAudio(0);
  EXPECT_THAT(Units(decoder), testing::IsEmpty());
  decoder.PushData(Join(Mpeg1Packet(0xC0, std::nullopt, kConfirmedFrame), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // Same steps as in the test before, but the carried stamp is 0 and is dropped, so the frame has
  // no time.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, kNoTime},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime}));
}

TEST(Mpeg1SystemDecoder, WaitsForTheNextHeaderBeforeItTakesTheFirst) {
  // A false sync inside the first frame, and its header's successor in the next load.
  const ByteVector first = Join(Fill(20), Hex("FF FD 84 04"), Fill(40), MpegAudioFrame());
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 90'000, first), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // 64 bytes come before the real frame, and its successor would begin just past the end of the
  // data. It can't be confirmed yet, so no unit is given and the frame is kept.
  EXPECT_THAT(Units(decoder), testing::IsEmpty());
  decoder.PushData(Join(Mpeg1Packet(0xC0, 99'404, kConfirmedFrame), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // The frames in the order of the bytes, each with the time of the packet it begins in.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, 10'000'000},
                                                   Unit{kMpegUnitAudioFrame, 417, 11'044'888},
                                                   Unit{kMpegUnitAudioFrame, 834, kNoTime}));
}

TEST(Mpeg1SystemDecoder, TakesNoTimeFromAFieldWithoutItsMarkerBits) {
  ByteVector broken = Mpeg1Packet(0xC0, 90'000, kConfirmedFrame);
  broken[8] &= 0xFE;  // The marker after PTS[29..15].
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), broken, Mpeg1Pack()));
  decoder.LoadAudio(0);
  // Just the time is lost. The payload of the packet is still read, and both units keep their
  // positions.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 0, kNoTime},
                                                   Unit{kMpegUnitAudioFrame, 417, kNoTime}));
}

TEST(Mpeg1SystemDecoder, DropsWhatAStreamBufferCannotHold) {
  const ByteVector packet = Mpeg1Packet(0xC0, std::nullopt, Fill(2000));
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  for (int i = 0; i < 200; ++i) decoder.PushData(Join(Mpeg1Pack(), packet));
  // 200 packets offer 400,000 bytes without a load in between. The buffer stops at its fixed size
  // and drops the excess instead of growing.
  EXPECT_EQ(decoder.LoadAudio(0).size(), MpegSystemDecoder::kBufferSize);
}

TEST(Mpeg1SystemDecoder, GivesNoPrivateStreamTimeToMpegAudio) {
  MPEG1SystemDec_c decoder;
  decoder.Reset();
  decoder.PushData(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 90'000, Fill(10)),
                        Mpeg1Packet(0xBD, 180'000, Fill(10)),
                        Mpeg1Packet(0xC0, std::nullopt, kConfirmedFrame), Mpeg1Pack()));
  decoder.LoadAudio(0);
  // The private packet between the two audio packets carries 180,000, which would show up as
  // 20,000,000. The frame begins after the first packet's 10 bytes of filler and takes that
  // packet's unused time instead.
  EXPECT_THAT(Units(decoder), testing::ElementsAre(Unit{kMpegUnitAudioFrame, 10, 10'000'000},
                                                   Unit{kMpegUnitAudioFrame, 427, kNoTime}));
}

}  // namespace
}  // namespace qx::test
