/*
 * Builds small transport streams packet by packet, parses them with TSDemux and checks the
 * StreamInfo records that come out. Most tests follow one path: Tables announces the streams in a
 * PAT and a PMT, a PES is cut into 184-byte payloads on the announced PID, and ParseSelected runs
 * the demuxer on the result. The elementary data has to carry real codec headers, since the
 * records are filled from them and not from the tables alone. Two tests leave that path, one for
 * the location of PES payload in a single packet and one for the key picture search, which needs a
 * demuxer that has already parsed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpegdemux/transport/ts_demux.h"
#include "support/bytes_builder.h"
#include "support/memory_stream.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

constexpr uint32_t kPmtPid = 0x100;
constexpr uint32_t kVideoPid = 0x1011;
constexpr uint32_t kAudioPid = 0x1100;
// PID 0x1FFF is the null packet of transport streams; it serves as padding that belongs to no
// selected stream.
const ByteVector kNull = TsPacketOf(0x1FFF, false, Fill(184, 0xFF));

// Headers as FFmpeg's encoders wrote them.
const ByteVector kAdtsLc = Hex("fff1 4c80 117f fcde");  // AAC LC, 48 kHz, 2 channels.
const ByteVector kAc3 = Hex("0b77 fe95 1440 43e1 06f4 6370 c0c0 c218");   // 48 kHz, 2/0.
const ByteVector kEac3 = Hex("0b77 017f 3487 c000 2084 2108 3800 8c06");  // bsid 16.
const ByteVector kMp2 = Hex("fffd a404 5533 3344");                  // Layer II, 48 kHz, stereo.
const ByteVector kDts = Hex("7ffe8001 fc3c3ff0 b5e00138 0003ef7f");  // 48 kHz, 2/0.
// A DTS-HD substream header of 16 bytes without static fields: one asset.
const ByteVector kDtsHdSubstream = Join(Hex("64582025 00 01e07fe03ff010"), Fill(20));
// An SPS of x264 for 1920x1080 4:2:2 (High 4:2:2), cropped from 1088 lines, and its PPS.
const ByteVector kSps422 = Hex("000001 677a0028bcb403c0113f1380880000030008000003019078c195");
const ByteVector kPps = Hex("000001 68ce0fc8");

// Keeps the answer of Parse beside the streams, because a test may need to tell a failed parse
// from an empty list.
struct Parsed {
  bool m_bParsed = false;
  StreamList m_streams;
};

// Appends 12 null packets to its own copy of the list, then parses from the start of the stream. A
// PID of 0 means that no stream of that kind is wanted.
Parsed ParseSelected(std::vector<ByteVector> packets, uint32_t videoPid, uint32_t audioPid) {
  packets.insert(packets.end(), 12, kNull);
  MemoryStream stream(Stream(packets));
  TSDemux demux;
  demux.SetSelection(videoPid, 0, audioPid, 0);
  Parsed parsed;
  parsed.m_bParsed = demux.Parse(stream, &parsed.m_streams, nullptr);
  return parsed;
}

// One packet each for the PAT, which maps program 1 to kPmtPid, and for the PMT with the given
// streams. They have to come first, so that the PIDs are known when their data arrives.
std::vector<ByteVector> Tables(const std::vector<PmtStream>& streams) {
  return {TsPacketOf(0, true, PatPayload({{1, kPmtPid}})),
          TsPacketOf(kPmtPid, true, PmtPayload(streams))};
}

TEST(TsAudioAnalysis, EachKindOfAudioGetsItsRecord) {
  ByteVector adts8 = kAdtsLc;
  // The channel configuration has its high bit at the end of byte 2 and its low two bits at the
  // top of byte 3. The original 0 and 10 give 2; setting all three gives 7, which means 8
  // channels.
  adts8[2] |= 0x01;  // channel_configuration 7.
  adts8[3] |= 0xC0;
  const ByteVector hdmv = Registration(AsBytes("HDMV"));
  // Behind the format identifier come 2 channels, the rate in little-endian order (0x0000BB80 is
  // 48,000) and 16 bits per sample: 2 * 2 * 48,000 is the expected 192,000 bytes per second.
  const ByteVector pcm = Registration(Join(AsBytes("PCM"), U8(0)), Hex("02 80BB0000 10"));
  struct Case {
    const char* name;
    PmtStream stream;
    uint8_t streamId;
    ByteVector payload;
    QXCODEC codec;
    uint32_t channels;
    uint32_t rate;
    uint32_t profile;
    uint32_t bytesPerSecond;
  };
  // In the MPEG audio case a stray sync word comes first and must be passed over. The real frame
  // is 144 * 192,000 / 48,000 = 576 bytes long, so the 8 header bytes and 568 of filler put the
  // next header exactly where the first one says it is. The AAC profile is the object type, one
  // more than the two-bit field in the header.
  const Case kCases[] = {
      {"ADTS LC is object type 2",
       {0x0F, kAudioPid, {}},
       0xC0,
       kAdtsLc,
       QXAUDIOCODEC_AAC,
       2,
       48'000,
       2,
       0},
      {"ADTS configuration 7 is 8 channels",
       {0x0F, kAudioPid, {}},
       0xC0,
       adts8,
       QXAUDIOCODEC_AAC,
       8,
       48'000,
       2,
       0},
      {"AC-3 after a Blu-ray substream header",
       {0x81, kAudioPid, {}},
       0xBD,
       Join(Hex("80 01 00 00"), kAc3),
       QXAUDIOCODEC_AC3,
       2,
       48'000,
       0,
       24'000},
      {"bsid 16 is E-AC-3", {0x81, kAudioPid, {}}, 0xBD, kEac3, QXAUDIOCODEC_EAC3, 2, 48'000, 0, 0},
      {"ATSC E-AC-3", {0x87, kAudioPid, {}}, 0xBD, kEac3, QXAUDIOCODEC_EAC3, 2, 48'000, 0, 0},
      {"Blu-ray E-AC-3", {0x84, kAudioPid, {}}, 0xBD, kEac3, QXAUDIOCODEC_EAC3, 2, 48'000, 0, 0},
      {"DVB E-AC-3",
       {0x06, kAudioPid, Hex("7A 01 00")},
       0xBD,
       kEac3,
       QXAUDIOCODEC_EAC3,
       2,
       48'000,
       0,
       0},
      {"DVB DTS",
       {0x06, kAudioPid, Hex("7B 05 0000000000")},
       0xBD,
       kDts,
       QXAUDIOCODEC_DTS,
       2,
       48'000,
       0,
       0},
      {"MPEG audio, confirmed by the next header",
       {0x03, kAudioPid, {}},
       0xC0,
       Join(Hex("fff1"), Fill(30), kMp2, Fill(568), kMp2, Fill(8)),
       QXAUDIOCODEC_MPEG1,
       2,
       48'000,
       0,
       24'000},
      {"HDMV LPCM after a registration",
       {0x80, kAudioPid, hdmv},
       0xBD,
       Hex("00F0 3140"),
       QXAUDIOCODEC_PCM_BE,
       2,
       48'000,
       0,
       192'000},
      {"PCM of a registration descriptor",
       {0x06, kAudioPid, pcm},
       0xBD,
       Fill(8),
       QXAUDIOCODEC_PCM_LE,
       2,
       48'000,
       0,
       192'000},
  };
  for (const Case& c : kCases) {
    std::vector<ByteVector> packets = Tables({c.stream});
    const ByteVector pes = PesOf(c.streamId, 90'000, c.payload);
    // Only the first packet has the payload start flag set; the parser takes that flag as the
    // beginning of a PES packet.
    for (size_t at = 0; at < pes.size(); at += 184) {
      packets.push_back(TsPacketOf(kAudioPid, at == 0, Slice(pes, at, 184)));
    }
    const Parsed parsed = ParseSelected(packets, 0, kAudioPid);
    ASSERT_TRUE(parsed.m_bParsed) << c.name;
    ASSERT_EQ(parsed.m_streams.GetCount(), 1U) << c.name;
    const StreamInfo& audio = *parsed.m_streams.GetAt(0);
    EXPECT_EQ(audio.m_nStreamID, kAudioPid) << c.name;
    EXPECT_EQ(audio.m_nCodec, c.codec) << c.name;
    EXPECT_EQ(audio.m_nChannels, c.channels) << c.name;
    EXPECT_EQ(audio.m_nSampleRate, c.rate) << c.name;
    EXPECT_EQ(audio.m_nAacProfile, c.profile) << c.name;
    // A rate of 0 in the table means that it is not compared, not that it is expected to be 0.
    if (c.bytesPerSecond) {
      EXPECT_EQ(audio.m_nBytesPerSec, c.bytesPerSecond) << c.name;
    }
  }
}

// The next test sends the same substream with an HDMV registration in the PMT and gets DTS-HD.
// Stream type 0x86 by itself is not enough to settle the codec.
TEST(TsAudioAnalysis, DtsHdWithoutRegistrationIsNeverAnalysed) {
  std::vector<ByteVector> packets = Tables({{0x86, kAudioPid, {}}});
  packets.push_back(TsPacketOf(kAudioPid, true, PesOf(0xBD, 90'000, kDtsHdSubstream)));
  const Parsed parsed = ParseSelected(packets, 0, kAudioPid);
  EXPECT_FALSE(parsed.m_bParsed);  // The file ended before a selected stream was found.
  EXPECT_EQ(parsed.m_streams.GetCount(), 0U);
}

TEST(TsAudioAnalysis, DtsHdBeyondTheFirstChunkKeepsTheRegistrationOfItsPmt) {
  std::vector<ByteVector> packets = Tables({{0x86, kAudioPid, Registration(AsBytes("HDMV"))}});
  // 4,200 packets of 188 bytes are 789,600 bytes, so the audio arrives only after the chunk that
  // held the PMT has been used up, and the descriptor must have been remembered.
  packets.insert(packets.end(), 4200, kNull);  // Past the first chunk of 752,000 bytes.
  packets.push_back(TsPacketOf(kAudioPid, true, PesOf(0xBD, 90'000, kDtsHdSubstream)));
  const Parsed parsed = ParseSelected(packets, 0, kAudioPid);
  ASSERT_TRUE(parsed.m_bParsed);
  ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
  EXPECT_EQ(parsed.m_streams.GetAt(0)->m_nCodec, QXAUDIOCODEC_DTSHD);
}

TEST(TsAudioAnalysis, AShortSegmentKeepsTheStreamsThatItCarries) {
  // The PMT lists a video PID that carries no packet before the end of the file.
  std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}, {0x0F, kAudioPid, {}}});
  packets.push_back(TsPacketOf(kAudioPid, true, PesOf(0xC0, 90'000, kAdtsLc)));
  const Parsed parsed = ParseSelected(packets, kVideoPid, kAudioPid);
  // One of the two selected streams is enough for success at the end of the file; the missing
  // video just has no record.
  ASSERT_TRUE(parsed.m_bParsed);
  ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
  EXPECT_EQ(parsed.m_streams.GetAt(0)->m_nCodec, QXAUDIOCODEC_AAC);
}

TEST(TsPesPayload, AHeaderCutOffByTheEndOfThePacketIsReadOnlyAsFarAsItGoes) {
  // adaptation_field_length 175 to 179 leave 8 down to 4 bytes for the PES header.
  for (uint8_t length = 175; length <= 179; ++length) {
    // The header bytes set the payload start flag and announce both an adaptation field and
    // payload. After 4 header bytes, the length byte and the field, 183 - length bytes remain. The
    // full PES start is 8 bytes, so the resize cuts it for every length above 175.
    ByteVector packet = Join(Hex("47 5011 30"), U8(length), U8(0), Fill(length - 1, 0xFF),
                             Hex("000001E0 0000 8080"));
    packet.resize(188);
    const ts::TsPacket view(packet);
    const auto location = ts::LocatePesPayload(view);
    ASSERT_TRUE(location) << int{length};
    EXPECT_TRUE(location->m_bPesStart) << int{length};
    // A PES header states its own length in its ninth byte. At most 8 bytes are here, so where the
    // elementary data begins is unknown and the payload has to be empty, although the packet does
    // count as a PES start.
    EXPECT_TRUE(ts::ElementaryPayload(view).empty()) << int{length};
  }
  // Bytes at a packet's place without its sync byte are no packet.
  ByteVector unsynced = TsPacketOf(kVideoPid, true, PesOf(0xE0, 90'000, Fill(100)));
  EXPECT_TRUE(ts::LocatePesPayload(ts::TsPacket(unsynced)));
  // One bit off the sync byte 0x47; the rest of the packet is unchanged, so the sync byte alone
  // decides.
  unsynced[0] = 0x46;
  EXPECT_FALSE(ts::LocatePesPayload(ts::TsPacket(unsynced)));
}

// An access unit with the parameter sets and an IDR slice, in 184-byte packets.
std::vector<ByteVector> VideoPackets(const ByteVector& sps, const ByteVector& pps) {
  // The access unit delimiter at the end closes the slice before it. The 0xAA filler cannot form a
  // start code, so only the units written here are found.
  const ByteVector unit =
      Join(Hex("00000109f0"), sps, pps, Hex("00000165 88"), Fill(2400, 0xAA), Hex("000001 09f0"));
  const ByteVector pes = PesOf(0xE0, 90'000, unit);
  std::vector<ByteVector> packets;
  for (size_t at = 0; at < pes.size(); at += 184) {
    packets.push_back(TsPacketOf(kVideoPid, at == 0, Slice(pes, at, 184)));
  }
  return packets;
}

TEST(TsVideoAnalysis, H264FourTwoTwoIsCroppedInItsOwnUnits) {
  std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}});
  for (ByteVector& packet : VideoPackets(kSps422, kPps)) packets.push_back(std::move(packet));
  const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
  ASSERT_TRUE(parsed.m_bParsed);
  ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
  const StreamInfo& video = *parsed.m_streams.GetAt(0);
  EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_H264_TS);
  EXPECT_EQ(video.m_nWidth, 1920U);
  // The SPS crops 8 units at the bottom. In 4:2:2 progressive video a unit is one line, so 1088
  // becomes 1080; the two-line unit of 4:2:0 would give 1072.
  EXPECT_EQ(video.m_nHeight, 1080U);
  EXPECT_EQ(video.m_nProfile, 14U);  // High 4:2:2.
  EXPECT_EQ(video.m_nLevel, 40U);    // level_idc, which the limits check needs.
  EXPECT_TRUE(video.m_bProgressive);
  // The SPS is stored as it was sent, with its start code, and without the PPS that followed it.
  EXPECT_THAT(ToVector(video.m_aSequenceHeader.View()), ::testing::ElementsAreArray(kSps422));
}

// A Baseline SPS of a progressive picture with a VUI that carries only aspect_ratio_idc.
ByteVector BaselineSps(uint32_t widthInMbs, uint32_t heightInMbs, uint32_t aspectRatioIdc) {
  BitWriter sps;
  sps.Bits(0x67, 8).Bits(66, 8).Bits(0, 8).Bits(30, 8);  // profile, constraints, level
  // Picture order count type 2 has no fields of its own, so the reference frame count follows at
  // once. Sizes are coded in macroblocks less one: 45 is written as 44 and means 720 samples.
  sps.Ue(0).Ue(0).Ue(2).Ue(1).Flag(false).Ue(widthInMbs - 1).Ue(heightInMbs - 1);
  sps.Flag(true).Flag(true).Flag(false).Flag(true);  // frame_mbs_only, direct_8x8, no crop, VUI
  // The eight zero bits are the presence flags of the remaining VUI parts, all absent.
  // aspectRatioIdc must not be 255, which would call for an explicit width and height of the
  // sample.
  sps.Flag(true).Bits(aspectRatioIdc, 8).Bits(0, 8).Flag(true);  // nothing else, stop bit
  return Join(Hex("000001"), sps.Done());
}

TEST(TsVideoAnalysis, TheDisplayAspectOfH264SnapsOnlyTo16x9) {
  struct Case {
    uint32_t widthInMbs, heightInMbs, aspectRatioIdc;
    uint32_t aspectX, aspectY, displayX, displayY;
  };
  // The last four numbers are the reported aspect and the exact display aspect; r is the exact
  // ratio times 100, cut to an integer. 720 * 40 / (480 * 33) is 20:11, so r is 181 and the
  // reported aspect becomes 16:9, while 30:17 with 176 stays as it is.
  const Case kCases[] = {
      {45, 30, 5, 16, 9, 20, 11},    // 720x480 at 40:33 is the 16:9 of ITU-R BT.601, r = 181
      {45, 30, 3, 15, 11, 15, 11},   // 720x480 at 10:11: no 4:3 for H.264, r = 136
      {120, 68, 1, 30, 17, 30, 17},  // 1920x1088 square, r = 176
      {80, 45, 1, 16, 9, 16, 9},     // 1280x720 square, r = 177
      {60, 45, 14, 16, 9, 16, 9},    // 960x720 at 4:3, r = 177
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.widthInMbs << "x" << c.heightInMbs << " idc " << c.aspectRatioIdc);
    std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}});
    for (ByteVector& packet :
         VideoPackets(BaselineSps(c.widthInMbs, c.heightInMbs, c.aspectRatioIdc), kPps)) {
      packets.push_back(std::move(packet));
    }
    const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
    ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
    const StreamInfo& video = *parsed.m_streams.GetAt(0);
    EXPECT_EQ(video.m_nWidth, c.widthInMbs * 16);
    EXPECT_EQ(video.m_nAspectX, c.aspectX);
    EXPECT_EQ(video.m_nAspectY, c.aspectY);
    EXPECT_EQ(video.m_nDisplayAspectX, c.displayX);
    EXPECT_EQ(video.m_nDisplayAspectY, c.displayY);
  }
}

// An HEVC SPS of a progressive Main 4:2:0 picture with a VUI that carries only aspect_ratio_idc.
ByteVector HevcSps(uint32_t width, uint32_t height, uint32_t aspectRatioIdc) {
  BitWriter sps;
  // 0x4201 is the two-byte NAL unit header of an SPS.
  sps.Bits(0x4201, 16).Bits(0, 4).Bits(0, 3).Flag(true);  // one sub-layer
  // Profile 1 is Main, and level 93 is 30 times 3.1. The four bits 1001 mark a progressive source
  // of frames only.
  sps.Bits(0, 3).Bits(1, 5).Bits(0x40000000, 32).Bits(0b1001, 4).Bits(0, 44).Bits(93, 8);
  // Unlike in H.264, width and height are written in samples and not less one. No conformance
  // window follows, so they are the output size too.
  sps.Ue(0).Ue(1).Ue(width).Ue(height).Flag(false).Ue(0).Ue(0).Ue(4);
  sps.Flag(true).Ue(1).Ue(0).Ue(0).Ue(0).Ue(1).Ue(0).Ue(1).Ue(0).Ue(0);  // block sizes
  sps.Bits(0, 4).Ue(0).Bits(0, 3).Flag(true);                            // with a VUI
  // The last of the eight zero bits says that the VUI has no timing, which leaves the analysis
  // without a frame rate.
  sps.Flag(true).Bits(aspectRatioIdc, 8).Bits(0, 8).Flag(true);          // no timing, stop bit
  return Join(Hex("000001"), sps.Done());
}

TEST(TsVideoAnalysis, TheDisplayAspectOfHevcSnapsTo4x3And16x9) {
  struct Case {
    uint32_t width, height, aspectRatioIdc;
    uint32_t aspectX, aspectY, displayX, displayY;
  };
  // 15:11 snaps to 4:3 here, whereas the H.264 test above expects the same ratio to stay 15:11.
  const Case kCases[] = {
      {720, 576, 2, 4, 3, 15, 11},   // 12:11 is the 4:3 of ITU-R BT.601, r = 136
      {640, 480, 1, 4, 3, 4, 3},     // square, r = 133
      {720, 576, 4, 16, 9, 20, 11},  // 16:11, r = 181
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " idc " << c.aspectRatioIdc);
    // Between two delimiters stand an SPS, a PPS and an IDR slice, with no VPS: a record has to
    // come out without one.
    const ByteVector unit =
        Join(Hex("00000146 0150"), HevcSps(c.width, c.height, c.aspectRatioIdc),
             Hex("000001 4401 c1"), Hex("000001 2601 af"), Fill(2400, 0xAA), Hex("00000146 0150"));
    const ByteVector pes = PesOf(0xE0, 90'000, unit);
    std::vector<ByteVector> packets = Tables({{0x24, kVideoPid, {}}});
    for (size_t at = 0; at < pes.size(); at += 184) {
      packets.push_back(TsPacketOf(kVideoPid, at == 0, Slice(pes, at, 184)));
    }
    const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
    ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
    const StreamInfo& video = *parsed.m_streams.GetAt(0);
    EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_HEVC_TS);
    EXPECT_EQ(video.m_nWidth, c.width);
    EXPECT_EQ(video.m_nHeight, c.height);
    EXPECT_TRUE(video.m_bProgressive);
    // 416,667 units of 100 ns are one frame at 24 frames per second, the value used when the
    // stream states none.
    EXPECT_EQ(video.m_rtFrameDuration, 416'667);  // No timing in the VUI or a VPS.
    EXPECT_EQ(video.m_nLevel, 93U);               // general_level_idc: level 3.1.
    EXPECT_EQ(video.m_nAspectX, c.aspectX);
    EXPECT_EQ(video.m_nAspectY, c.aspectY);
    EXPECT_EQ(video.m_nDisplayAspectX, c.displayX);
    EXPECT_EQ(video.m_nDisplayAspectY, c.displayY);
  }
}

TEST(TsVideoAnalysis, ASecondViewInTheSamePidIsFoundWithItsParameterSets) {
  // NAL unit type 15 is a subset SPS and type 20, further down, a coded slice extension. This PPS
  // differs from kPps, so the check at the end shows that the one belonging to the second view was
  // kept.
  const ByteVector subsetSps = Hex("000001 6f 76 00 28 aa bb cc dd");
  const ByteVector mvcPps = Hex("000001 68 ee 3c 80");
  std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}});
  for (ByteVector& packet :
       VideoPackets(Hex("000001 6742c00dda0507ec0440000003004000000c83c50aa8"), kPps)) {
    packets.push_back(std::move(packet));
  }
  // The next access unit: the subset SPS, its PPS and a coded slice extension.
  packets.push_back(
      TsPacketOf(kVideoPid, true,
                 PesOf(0xE0, 93'003,
                       Join(Hex("00000109f0"), subsetSps, mvcPps, Hex("00000174 8000"),
                            Fill(40, 0xAA), Hex("00000109f0")))));
  // The scan looks at windows of whole packets' payload: more video follows.
  packets.push_back(TsPacketOf(kVideoPid, true, PesOf(0xE0, 96'006, Fill(160, 0xAA))));
  packets.push_back(TsPacketOf(kVideoPid, false, Fill(184, 0xAA)));
  const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
  ASSERT_TRUE(parsed.m_bParsed);
  ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
  const StreamInfo& video = *parsed.m_streams.GetAt(0);
  EXPECT_TRUE(video.m_bMvcInStream);
  EXPECT_FALSE(video.m_bMvcSeparatePid);
  EXPECT_THAT(ToVector(video.m_aMvcSubsetSps.View()), ::testing::ElementsAreArray(subsetSps));
  EXPECT_THAT(ToVector(video.m_aMvcPps.View()), ::testing::ElementsAreArray(mvcPps));
}

TEST(TsKeyPicture, AShortKeyPictureIsFoundAtTheNextPesStartWithItsOwnTime) {
  // An IDR picture of 300 bytes, then a P picture of 2400 bytes.
  std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}});
  // Appends one picture as a PES of its own, so each picture has its own time stamp and begins at
  // a payload start.
  const auto add = [&](int64_t pts, const ByteVector& unit) {
    const ByteVector pes = PesOf(0xE0, pts, unit);
    for (size_t at = 0; at < pes.size(); at += 184) {
      packets.push_back(TsPacketOf(kVideoPid, at == 0, Slice(pes, at, 184)));
    }
  };
  add(90'000, Join(kSps422, kPps, Hex("00000165 88"), Fill(300, 0xAA)));
  // Index of the packet that begins the P picture, with the two table packets counted in.
  // Multiplied by the packet size it gives that packet's byte position in the file.
  const size_t secondPicture = packets.size();
  add(93'600, Join(Hex("00000141 9a"), Fill(2400, 0xAA)));  // first_mb_in_slice 0, slice_type 5.
  add(97'200, Join(Hex("00000141 9a"), Fill(400, 0xAA)));
  packets.insert(packets.end(), 12, kNull);
  // 204-byte packets, the last one cut short.
  ByteVector bytes = Stream(packets, 16);
  bytes.resize(bytes.size() - 10);

  MemoryStream stream(bytes);
  TSDemux demux;
  demux.SetSelection(kVideoPid, 0, 0, 0);
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  // 90,000 ticks are 10,000,000 units, so this time is not counted from the first picture. The P
  // picture's stamp would give 10,400,000, which shows that the time is not taken from the PES
  // start that ends the search.
  EXPECT_EQ(demux.FindKeyFramePts(stream, 0), 10'000'000);
  // From the P picture on there is no IDR picture left, so nothing is found; the search does not
  // go back.
  EXPECT_FALSE(demux.FindKeyFramePts(stream, static_cast<int64_t>(secondPicture * 204)));
}

TEST(TsVideoAnalysis, AProgressivePictureInAn2997InterlacedSequenceIsFilm) {
  // FFmpeg's 720x480 16:9 sequence header at 29.97 frames per second, its extension made
  // interlaced (progressive_sequence 0), and a frame picture with progressive_frame set.
  const ByteVector unit =
      Join(Hex("000001b3 2d01e034 ffffe118 000001b5 1482 0001 0000 000001b8 00080040"),
           Hex("00000100 000f ffff 000001b5 8fff f380 80"), Hex("00000101"), Fill(2400, 0xAA),
           Hex("00000100"));
  std::vector<ByteVector> packets = Tables({{0x02, kVideoPid, {}}});
  const ByteVector pes = PesOf(0xE0, 90'000, unit);
  for (size_t at = 0; at < pes.size(); at += 184) {
    packets.push_back(TsPacketOf(kVideoPid, at == 0, Slice(pes, at, 184)));
  }
  const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
  ASSERT_TRUE(parsed.m_bParsed);
  ASSERT_EQ(parsed.m_streams.GetCount(), 1U);
  const StreamInfo& video = *parsed.m_streams.GetAt(0);
  EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_MPEG2);
  EXPECT_EQ(video.m_nWidth, 720U);
  EXPECT_EQ(video.m_nHeight, 480U);
  EXPECT_EQ(video.m_nAspectX, 16U);
  EXPECT_EQ(video.m_nAspectY, 9U);
  EXPECT_FALSE(video.m_bProgressive);
  // The progressive flag follows the sequence, but the rate follows the picture: 24 frames per
  // second, or 416,667 units each, in place of the 333,667 of 29.97.
  EXPECT_EQ(video.m_fFrameRate, 24.0);
  EXPECT_EQ(video.m_rtFrameDuration, 416'667);
}

TEST(TsVideoAnalysis, AParameterSetThatDoesNotParseGivesNoRecord) {
  std::vector<ByteVector> packets = Tables({{0x1B, kVideoPid, {}}});
  // seq_parameter_set_id 32 is out of range.
  for (ByteVector& packet : VideoPackets(Hex("000001 6764001f 0420 0000 04"), kPps)) {
    packets.push_back(std::move(packet));
  }
  const Parsed parsed = ParseSelected(packets, kVideoPid, 0);
  // The PMT lists the stream and its data arrives, but without a usable SPS it gets no record, not
  // even a partly filled one.
  EXPECT_EQ(parsed.m_streams.GetCount(), 0U);
}

}  // namespace
}  // namespace qx::test
