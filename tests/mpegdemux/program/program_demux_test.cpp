#include <memory>

#include "mpegdemux/program/m1_demux.h"
#include "mpegdemux/program/m2_demux.h"
#include "program_builder.h"
#include "support/bytes_builder.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

struct Parsed {
  bool found = false;
  StreamList streams;
  DefaultStreamIds ids;
  int64_t firstVideoPts = kNoTime;

  const StreamInfo* Find(QXSTREAMKIND kind) const {
    for (const StreamInfo& info : streams) {
      if (info.m_nKind == kind) return &info;
    }
    return nullptr;
  }
};

template <class Demux>
Parsed ParseWith(ByteVector file) {
  MemoryStream stream(std::move(file));
  Demux demux;
  Parsed parsed;
  parsed.found = demux.Parse(stream, &parsed.streams, &parsed.ids);
  parsed.firstVideoPts = demux.GetFirstVideoPts();
  return parsed;
}

struct FileCase {
  const char* name;
  bool mpeg1;
  // Video.
  QXCODEC videoCodec;
  uint32_t width, height, aspectX, aspectY;
  bool progressive;
  int64_t firstVideoPts;
  // Audio.
  uint32_t audioId;
  QXCODEC audioCodec;
  uint32_t channels, rate;
};

class ProgramFiles : public testing::TestWithParam<FileCase> {};

TEST_P(ProgramFiles, DescribeTheirStreams) {
  const FileCase& c = GetParam();
  const ByteVector file = LoadMedia(std::string("program/") + c.name);
  const Parsed parsed = c.mpeg1 ? ParseWith<M1Demux>(file) : ParseWith<M2Demux>(file);
  EXPECT_TRUE(parsed.found);
  EXPECT_EQ(parsed.streams.GetCount(), 2U);
  const StreamInfo* video = parsed.Find(QXSTREAMKIND_VIDEO);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->m_nStreamID, 0xE0U);
  EXPECT_EQ(video->m_nCodec, c.videoCodec);
  EXPECT_EQ(video->m_nWidth, c.width);
  EXPECT_EQ(video->m_nHeight, c.height);
  EXPECT_EQ(video->m_nAspectX, c.aspectX);
  EXPECT_EQ(video->m_nAspectY, c.aspectY);
  EXPECT_EQ(video->m_bProgressive, c.progressive);
  // The sequence header and its extensions, for the host's decoder.
  if (c.videoCodec != QXVIDEOCODEC_MPEG4) {
    EXPECT_FALSE(video->m_aSequenceHeader.empty());
  }
  EXPECT_EQ(parsed.firstVideoPts, c.firstVideoPts);
  const StreamInfo* audio = parsed.Find(QXSTREAMKIND_AUDIO);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nStreamID, c.audioId);
  EXPECT_EQ(audio->m_nCodec, c.audioCodec);
  EXPECT_EQ(audio->m_nChannels, c.channels);
  EXPECT_EQ(audio->m_nSampleRate, c.rate);
}

// The first video time stamps are ffprobe's start times at 90 kHz.
INSTANTIATE_TEST_SUITE_P(
    , ProgramFiles,
    testing::Values(FileCase{"mpeg1.mpg", true, QXVIDEOCODEC_MPEG1, 160, 120, 4, 3, true, 48'600,
                             0xC0, QXAUDIOCODEC_MPEG1, 2, 44'100},
                    // The PAL Video CD pel aspect 0.9375 (ISO/IEC 11172-2 Table 2-B.1) reduced.
                    FileCase{"vcd.mpg", true, QXVIDEOCODEC_MPEG1, 352, 288, 176, 135, true, 43'200,
                             0xC0, QXAUDIOCODEC_MPEG1, 2, 44'100},
                    FileCase{"svcd.mpg", false, QXVIDEOCODEC_MPEG2, 480, 576, 4, 3, true, 48'600,
                             0xC0, QXAUDIOCODEC_MPEG1, 2, 44'100},
                    FileCase{"dvd_ac3_tff.vob", false, QXVIDEOCODEC_MPEG2, 720, 576, 16, 9, false,
                             48'600, 0xBD, QXAUDIOCODEC_AC3, 2, 48'000},
                    FileCase{"dvd_lpcm_bff.vob", false, QXVIDEOCODEC_MPEG2, 720, 480, 4, 3, false,
                             48'003, 0xBD, QXAUDIOCODEC_PCM_BE, 2, 48'000},
                    FileCase{"mpeg2.mpg", false, QXVIDEOCODEC_MPEG2, 320, 240, 4, 3, true, 48'003,
                             0xC0, QXAUDIOCODEC_MPEG1, 2, 48'000},
                    FileCase{"mpeg4.mpg", false, QXVIDEOCODEC_MPEG4, 160, 120, 4, 3, true, 45'902,
                             0xC0, QXAUDIOCODEC_MPEG1, 2, 48'000}),
    [](const auto& test) { return FileTestName(test.param.name); });

TEST(M2Demux, DescribesSoundWithoutPictures) {
  const Parsed parsed = ParseWith<M2Demux>(LoadMedia("program/sound_only.mpg"));
  EXPECT_TRUE(parsed.found);
  ASSERT_EQ(parsed.streams.GetCount(), 1U);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nKind, QXSTREAMKIND_AUDIO);
  EXPECT_EQ(parsed.firstVideoPts, kNoTime);
}

// A sequence header (ISO/IEC 13818-2 6.2.2.1) of 720x576, aspect code `aspect`, 25 fps, 12 bytes.
ByteVector SequenceHeader(uint8_t aspect = 2) {
  return Join(Hex("000001B3 2D0240"), U8(aspect << 4 | 3), Hex("FFFFE0 18"));
}

// A sequence extension (Main profile, progressive_sequence 0), a group, a picture and a slice.
ByteVector Mpeg2Pictures(bool closed = true, uint32_t temporalReference = 0) {
  return Join(Hex("000001B5 1480 0001 0000"), GopHeader(closed),
              PictureHeader(temporalReference, 1), Hex("00000101 00"));
}

TEST(M2Demux, TakesTheAspectOfADvdVrRdiPack) {
  ByteVector rdi = Join(Hex("000001BF 07D4 50"), Fill(2004 - 1));
  rdi[29] = 0x10;  // Aspect code 1: 16:9.
  const ByteVector video = Join(SequenceHeader(2), Mpeg2Pictures());
  const Parsed parsed = ParseWith<M2Demux>(
      Join(Mpeg2Pack(), rdi, Mpeg2Pack(), PesPacket(0xE0, 90'000, video), Fill(200)));
  ASSERT_EQ(parsed.streams.GetCount(), 1U);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nAspectX, 16U);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nAspectY, 9U);
  // Without the RDI pack the sequence header's 4:3 stands.
  const Parsed plain =
      ParseWith<M2Demux>(Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, video), Fill(200)));
  ASSERT_EQ(plain.streams.GetCount(), 1U);
  EXPECT_EQ(plain.streams.GetAt(0)->m_nAspectX, 4U);
}

TEST(M2Demux, JoinsASequenceHeaderCutAtThePacketEnd) {
  // Both quantiser matrices: a header of 140 bytes, of which the first packet holds 100.
  ByteVector header = Join(SequenceHeader(), Fill(128, 0x10));
  header[11] |= 2;  // load_intra_quantiser_matrix.
  header[75] |= 1;  // load_non_intra_quantiser_matrix.
  const ByteVector video = Join(header, Mpeg2Pictures());
  const Parsed parsed = ParseWith<M2Demux>(
      Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, Bytes(video).first(100)), Mpeg2Pack(),
           PesPacket(0xE0, std::nullopt, Tail(video, 100)), Fill(200)));
  ASSERT_EQ(parsed.streams.GetCount(), 1U);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nWidth, 720U);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nCodec, QXVIDEOCODEC_MPEG2);
}

TEST(M2Demux, CorrectsTheFirstTimeByTheTemporalReferenceOfAClosedGroup) {
  const auto first = [](bool closed) {
    const ByteVector video = Join(SequenceHeader(), Mpeg2Pictures(closed, 2));
    return ParseWith<M2Demux>(Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, video), Fill(200)))
        .firstVideoPts;
  };
  EXPECT_EQ(first(true), 90'000 - 2 * 3600);  // Two frames at 25 fps.
  EXPECT_EQ(first(false), 90'000);
}

// The sequence extension (ISO/IEC 13818-2 6.2.2.3) widens the sequence header's fields, and a
// sequence display extension (6.2.2.4) whose size differs from the coded one changes the aspect.
TEST(M2Demux, WidensTheSequenceHeaderByItsExtensions) {
  struct Case {
    const char* name;
    uint8_t aspect;         // aspect_ratio_information of the sequence header.
    uint8_t byte6, byte7;   // Bytes 6 and 7 of the sequence extension.
    uint32_t displayWidth;  // A sequence display extension of this width and 576 lines; 0: none.
    uint32_t width, height, bitRateGain, aspectX, aspectY;
  };
  const Case kCases[] = {
      {"plain", 2, 0x00, 0x01, 0, 720, 576, 0, 4, 3},
      {"horizontal_size_extension", 2, 0x80, 0x01, 0, 720 + 4096, 576, 0, 4, 3},
      {"vertical_size_extension", 2, 0x20, 0x01, 0, 720, 576 + 4096, 0, 4, 3},
      {"bit_rate_extension", 2, 0x00, 0x03, 0, 720, 576, 400U << 18, 4, 3},
      // 4 x 576 x 720 : 3 x 576 x 540.
      {"narrower display", 2, 0x00, 0x01, 540, 720, 576, 0, 16, 9},
      {"display of the coded size", 3, 0x00, 0x01, 720, 720, 576, 0, 16, 9},
  };
  std::optional<uint32_t> plainBitRate;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteVector extension = Hex("000001B5 1480 0001 0000");
    extension[6] = c.byte6;
    extension[7] = c.byte7;
    ByteVector display;
    if (c.displayWidth != 0) {
      // Extension id 2, video_format 0, no colour description, the two sizes and a marker.
      display = Join(Hex("000001B5"), BitWriter()
                                          .Bits(2, 4)
                                          .Bits(0, 3)
                                          .Flag(false)
                                          .Bits(c.displayWidth, 14)
                                          .Flag(true)
                                          .Bits(576, 14)
                                          .Bits(0, 3)
                                          .Done());
    }
    const ByteVector video = Join(SequenceHeader(c.aspect), extension, display, GopHeader(true),
                                  PictureHeader(0, 1), Hex("00000101 00"));
    const Parsed parsed =
        ParseWith<M2Demux>(Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, video), Fill(200)));
    ASSERT_EQ(parsed.streams.GetCount(), 1U);
    const StreamInfo& record = *parsed.streams.GetAt(0);
    EXPECT_EQ(record.m_nCodec, QXVIDEOCODEC_MPEG2);
    EXPECT_EQ(record.m_nProfile, 4U);  // Main.
    EXPECT_EQ(record.m_nLevel, 8U);    // Main.
    EXPECT_EQ(record.m_nWidth, c.width);
    EXPECT_EQ(record.m_nHeight, c.height);
    if (!plainBitRate) plainBitRate = record.m_nBitRate;
    EXPECT_EQ(record.m_nBitRate - *plainBitRate, c.bitRateGain);
    EXPECT_EQ(record.m_nAspectX, c.aspectX);
    EXPECT_EQ(record.m_nAspectY, c.aspectY);
  }
}

// DVD-Video private stream 1: AC-3 (A/52) on sub-stream 0x80, LPCM on 0xA0. Both records would
// carry stream id 0xBD, so the sub-stream whose packet comes first is the one described.
TEST(M2Demux, DescribesTheFirstSubStreamOfPrivateStream1) {
  // Sub-stream id, frame count, first access unit pointer; then a 48 kHz 64 kbit/s stereo frame.
  const ByteVector ac3 = Join(Hex("80 01 0001 0B77 0000 08 40 40"), Fill(64));
  // Sub-stream id, frame count, pointer, then 16 bits, 48 kHz, two channels, no dynamic range.
  const ByteVector lpcm = Join(Hex("A0 01 0004 00 01 80"), Fill(64));
  struct Case {
    const char* name;
    ByteVector first, second;
    QXCODEC codec;
  };
  const Case kCases[] = {{"AC-3 first", ac3, lpcm, QXAUDIOCODEC_AC3},
                         {"LPCM first", lpcm, ac3, QXAUDIOCODEC_PCM_BE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = ParseWith<M2Demux>(Join(Mpeg2Pack(), PesPacket(0xBD, 90'000, c.first),
                                                  PesPacket(0xBD, 93'600, c.second), Fill(200)));
    EXPECT_TRUE(parsed.found);
    ASSERT_EQ(parsed.streams.GetCount(), 1U);
    EXPECT_EQ(parsed.streams.GetAt(0)->m_nStreamID, 0xBDU);
    EXPECT_EQ(parsed.streams.GetAt(0)->m_nCodec, c.codec);
    EXPECT_EQ(parsed.streams.GetAt(0)->m_nSampleRate, 48'000U);
    EXPECT_EQ(parsed.streams.GetAt(0)->m_nChannels, 2U);
  }
}

TEST(M1Demux, ForgetsDefaultStreamsThatHaveNoRecord) {
  const ByteVector video = Join(Hex("000001B3 1600F0 13 FFFFE0 18"), GopHeader(true),
                                PictureHeader(0, 1), Hex("00000101"));
  const Parsed parsed = ParseWith<M1Demux>(
      Join(Mpeg1Pack(), SystemHeader({0xE1, 0xC0}), Mpeg1Packet(0xE0, 90'000, video),
           Mpeg1Packet(0xC0, 90'000, Repeat(MpegAudioFrame(), 2)), Fill(200)));
  EXPECT_TRUE(parsed.found);
  EXPECT_EQ(parsed.ids.video, 0U);
  EXPECT_EQ(parsed.ids.audio, 0xC0U);
  const StreamInfo* video_record = parsed.Find(QXSTREAMKIND_VIDEO);
  ASSERT_TRUE(video_record);
  // Pel aspect 1.0 at 352x240: 352:240 reduced.
  EXPECT_EQ(video_record->m_nAspectX, 22U);
  EXPECT_EQ(video_record->m_nAspectY, 15U);
}

TEST(M1Demux, FailsWhenTheStreamEndsBeforeEveryStreamHasARecord) {
  const Parsed parsed =
      ParseWith<M1Demux>(Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 90'000, Fill(300)), Fill(200)));
  EXPECT_FALSE(parsed.found);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(M2Demux, SplitsPacketsUntilTheClockSteps) {
  const ByteVector video = Join(SequenceHeader(), Mpeg2Pictures());
  const ByteVector pes = PesPacket(0xE0, 90'000, video);
  const ByteVector first = Join(Mpeg2Pack(3000), pes);
  const ByteVector step = Mpeg2Pack(0);
  const ByteVector data = Join(first, step, PesPacket(0xE0, 9000, video), Fill(200));
  M2Demux demux;
  PacketList packets;
  bool interrupted = false;
  // Nothing is split before the streams are known.
  EXPECT_EQ(demux.ParsePackets(data, &packets, &interrupted), 0U);
  EXPECT_TRUE(interrupted);
  StreamList streams;
  ASSERT_TRUE(demux.ProbeBuffer(data, &streams));
  EXPECT_EQ(streams.GetCount(), 1U);
  // The clock goes back at the second pack: splitting stops behind its header.
  EXPECT_EQ(demux.ParsePackets(data, &packets, &interrupted), first.size() + step.size());
  EXPECT_TRUE(interrupted);
  ASSERT_EQ(packets.GetCount(), 1U);
  const PacketInfo& packet = *packets.GetAt(0);
  EXPECT_EQ(packet.m_nStreamID, 0xE0U);
  EXPECT_TRUE(packet.m_bHasPts);
  EXPECT_EQ(packet.m_ptsPacket, 90'000);
  EXPECT_EQ(packet.m_packet.size(), pes.size());

  // A Parse that finds nothing stops the splitting that a probe allowed.
  StreamList probed;
  ASSERT_TRUE(demux.ProbeBuffer(data, &probed));
  MemoryStream empty(ByteVector{});
  EXPECT_FALSE(demux.Parse(empty, &probed, nullptr));
  demux.Reset(0);
  packets.RemoveAll();
  EXPECT_EQ(demux.ParsePackets(data, &packets, &interrupted), 0U);
  EXPECT_TRUE(interrupted);
}

}  // namespace
}  // namespace qx::test
