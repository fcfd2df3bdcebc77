/*
 * Checks how an MPEG program stream is told apart as SVCD, DVD-Video, DVD-VR, VCD, MPEG-4 in packs
 * or a plain stream. The builders nest: a sequence header goes into a PES packet, and that behind
 * a pack header. The MPEG-2 tests cover two stages, first the look at blocks of 2324-byte packs
 * for SVCD, then the scan packet by packet. The second argument of both classifiers is the
 * position of the first pack.
 */
#include "probe/signatures.h"
#include "support/bytes_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using test::Fill;
using test::Hex;
using test::Join;
using test::MemoryStream;
using test::Repeat;
using test::U16;

const ByteVector kMpeg2Pack = Hex("000001BA 4400040004 01 0189C3 F8");

// A PES packet with an empty MPEG-2 header (ISO/IEC 13818-1 2.4.3.6) around `payload`.
ByteVector Pes(uint8_t streamId, Bytes payload) {
  // The length counts the 3 header bytes in front of the payload: 100 bytes of payload give 103.
  // The field has 16 bits, so the payload may hold at most 65,532 bytes.
  return Join(Hex("000001"), ByteVector{streamId}, U16(payload.size() + 3), Hex("8000 00"),
              payload);
}

// An MPEG-2 sequence header (ISO/IEC 13818-2 6.2.2.1) of the given size and frame_rate_code.
ByteVector SequenceHeader(uint32_t width, uint32_t height, uint8_t frameRateCode) {
  // Width and height share 24 bits, 12 each: 480 by 576 becomes 0x1E0240. A height of 4096 or more
  // would spill into the width.
  return Join(Hex("000001B3"), test::U24(width << 12 | height),
              ByteVector{static_cast<uint8_t>(0x20 | frameRateCode)}, Hex("FFFFE0 18"));
}

// One 2324-byte pack of an SVCD: a pack header, then a video packet.
ByteVector SvcdPack(Bytes video) {
  ByteVector pack = Join(kMpeg2Pack, Pes(0xE0, video));
  // Video of 100 bytes makes 14 + 9 + 100 = 123 bytes, and 0xFF fills the other 2201. resize also
  // cuts, so video of more than 2301 bytes would lose its end.
  pack.resize(2324, 0xFF);
  return pack;
}

QXPROBEFORMAT ClassifyMpeg2(const ByteVector& file) {
  MemoryStream stream(file);
  return ClassifyMpeg2ProgramStream(stream, 0);
}

TEST(ClassifyMpeg2ProgramStream, TellsSvcdByPictureSizeAndRate) {
  const struct {
    const char* name;
    uint32_t width, height;
    uint8_t frameRateCode;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"PAL SVCD", 480, 576, 3, QXPROBEFORMAT_SVCD},
      {"NTSC SVCD", 480, 480, 4, QXPROBEFORMAT_SVCD},
      {"704 wide PAL", 704, 576, 3, QXPROBEFORMAT_SVCD},
      {"NTSC height at 25 Hz", 480, 480, 3, QXPROBEFORMAT_MPEG2_PS},
      {"DVD width", 720, 576, 3, QXPROBEFORMAT_MPEG2_PS},
  };
  for (const auto& c : cases) {
    const ByteVector video = Join(SequenceHeader(c.width, c.height, c.frameRateCode), Fill(64));
    // Nine packs without a sequence header come first, so the classifier has to look beyond them.
    // The rows show that size and rate count together: 480 by 480 is SVCD with code 4 but not with
    // code 3.
    const ByteVector file = Join(Repeat(SvcdPack(Fill(100)), 9), Repeat(SvcdPack(video), 8));
    EXPECT_EQ(ClassifyMpeg2(file), c.expected) << c.name;
  }
}

TEST(ClassifyMpeg2ProgramStream, WholeBlocksOfPacksWithoutPicturesAreSvcd) {
  // Sixteen packs are 37,184 bytes and fill whole blocks; the twelve below, 27,888 bytes, do not.
  EXPECT_EQ(ClassifyMpeg2(Repeat(SvcdPack(Fill(100)), 16)), QXPROBEFORMAT_SVCD);
  // A short last block sends the file to the packet scan.
  EXPECT_EQ(ClassifyMpeg2(Repeat(SvcdPack(Fill(100)), 12)), QXPROBEFORMAT_MPEG2_PS);
}

TEST(ClassifyMpeg2ProgramStream, TellsKindsByTheirPackets) {
  // The extension start code 000001B5 after the header marks MPEG-2. 000001B3 alone settles
  // nothing, since MPEG-4 begins a group of VOP with the same code, as one row does.
  const ByteVector mpeg2Video = Pes(0xE0, Join(SequenceHeader(720, 576, 3), Hex("000001B5")));
  // Both navigation packets have stream id 0xBF and differ in length and first byte: 2004 bytes
  // with 0x50 here, 980 with 0x00 below. That first byte is part of the length, hence a fill of
  // one less.
  const ByteVector rdi = Join(Hex("000001BF 07D4 50"), Fill(0x07D4 - 1));
  const ByteVector pci = Join(Hex("000001BF 03D4 00"), Fill(0x03D4 - 1));
  const ByteVector tail = Fill(64, 0xFF);
  const struct {
    const char* name;
    ByteVector file;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"plain", Join(kMpeg2Pack, mpeg2Video, tail), QXPROBEFORMAT_MPEG2_PS},
      {"DVD-VR", Join(kMpeg2Pack, rdi, kMpeg2Pack, mpeg2Video, tail), QXPROBEFORMAT_DVD_VR},
      {"DVD-Video", Join(kMpeg2Pack, pci, kMpeg2Pack, mpeg2Video, tail), QXPROBEFORMAT_DVD_VIDEO},
      {"navigation after the sequence header", Join(kMpeg2Pack, mpeg2Video, pci, tail),
       QXPROBEFORMAT_MPEG2_PS},
      {"MPEG-4 VOP", Join(kMpeg2Pack, Pes(0xE0, Hex("000001B6 1234567890")), tail),
       QXPROBEFORMAT_MPEG2_PS_MPEG4},
      {"MPEG-4 visual object sequence",
       Join(kMpeg2Pack, Pes(0xE0, Hex("000001B0 01 000001B2 4142 000001 00")), tail),
       QXPROBEFORMAT_MPEG2_PS_MPEG4},
      {"MPEG-4 group of VOP", Join(kMpeg2Pack, Pes(0xE0, Hex("000001B3 000000 000001B6 00")), tail),
       QXPROBEFORMAT_MPEG2_PS_MPEG4},
      {"no video, the navigation packet last", Join(kMpeg2Pack, pci, tail),
       QXPROBEFORMAT_DVD_VIDEO},
  };
  // A navigation packet counts when it comes before the sequence header or when there is no video
  // at all; after the sequence header it changes nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyMpeg2(c.file), c.expected) << c.name;
  }
}

TEST(ClassifyMpeg2ProgramStream, ReadsAFileWithoutVideoToItsEnd) {
  const ByteVector audio = Join(kMpeg2Pack, Pes(0xC0, Fill(2000, 0x11)));
  ByteVector file = Repeat(audio, 300);
  MemoryStream stream(file);
  EXPECT_EQ(ClassifyMpeg2ProgramStream(stream, 0), QXPROBEFORMAT_MPEG2_PS);
  // With no video to settle the kind, the scan has to take in all 300 * 2023 = 606,900 bytes.
  EXPECT_GE(stream.BytesRead(), file.size());
}

TEST(ClassifyMpeg2ProgramStream, WaitsForAPacketThatCrossesAChunk) {
  // The audio packet ends past the first 10,240-byte read; the video after it still decides.
  const ByteVector file = Join(kMpeg2Pack, Pes(0xC0, Fill(12'000, 0x11)), kMpeg2Pack,
                               Pes(0xE0, Hex("000001B6 1234567890")), Fill(64, 0xFF));
  // The audio packet ends at 14 + 9 + 12,000 = 12,023 and the video packet begins at 12,037. A
  // scan that gave up after the first read would answer MPEG2_PS, as for a file without video.
  EXPECT_EQ(ClassifyMpeg2(file), QXPROBEFORMAT_MPEG2_PS_MPEG4);
}

// The last three bytes hold the mux rate between two marker bits: 0x801B91 gives 3528, still a
// VCD, and 0x801B93 gives 3529. In 2101010001 the middle field of the clock is 128, and 128 * 2^15
// = 2^22 is already too large.
TEST(ClassifyMpeg1ProgramStream, TakesVcdByTheFirstPack) {
  const struct {
    const char* pack;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"000001BA 2100010001 801B91", QXPROBEFORMAT_VCD},
      {"000001BA 2100010001 801B93", QXPROBEFORMAT_MPEG1_PS},  // Above the VCD mux rate.
      {"000001BA 2101010001 801B91", QXPROBEFORMAT_MPEG1_PS},  // A clock reference past 2^22.
      {"000001BA 2100010001 80", QXPROBEFORMAT_MPEG1_PS},      // The file ends in the header.
  };
  for (const auto& c : cases) {
    // The 100 bytes in front make sure that the pack is read at the given position and not at the
    // start of the stream.
    MemoryStream stream(Join(Fill(100), Hex(c.pack)));
    EXPECT_EQ(ClassifyMpeg1ProgramStream(stream, 100), c.expected) << c.pack;
  }
}

}  // namespace
}  // namespace qx
