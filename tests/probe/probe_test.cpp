/*
 * Builds small media files in memory and checks what ProbeContainerFormat answers for them, how
 * much of the stream it reads, and what it does when its arguments leave nothing to read. The
 * constants and builders at the top are joined into files; Probe wraps such a file in a
 * MemoryStream and probes it from position 0. Tests that need the byte count or another window
 * hold the stream themselves. Each table row gets a new stream, so rows do not affect each other.
 */
#include "probe/probe.h"

#include "support/bytes_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using test::Fill;
using test::Hex;
using test::Join;
using test::MemoryStream;
using test::Repeat;
using test::Text;
using test::U16;
using test::U32;
using test::U64;

// Fourteen bytes, the whole MPEG-2 pack header: the low three bits of 0xF8 give a stuffing length
// of 0, so the next packet follows at once. The test with a window further in counts on this
// length.
const ByteVector kMpeg2Pack = Hex("000001BA 4400040004 01 0189C3 F8");
// Twelve bytes, the whole MPEG-1 pack header. The row that keeps 11 of them loses just the last
// byte and expects no match.
const ByteVector kMpeg1Pack = Hex("000001BA 2100010001 801B93");
// All 16 bytes of the key count: the row that keeps 15 expects no match.
const ByteVector kHeaderPartition = Hex("060E2B34 02050101 0D010201 01020400");

ByteVector Mpeg2Video() {
  // The packet length 0x0014 is 20: 3 header bytes, 12 of sequence header, 4 of start code and 1
  // of the 0xFF fill. 0x2D0240 packs 720 by 576 into two 12-bit fields.
  return Join(Hex("000001E0 0014 800000 000001B3 2D0240 33 FFFFE018 000001B5"), Fill(64, 0xFF));
}

// An EBML header (RFC 8794 11.2) with EBMLVersion 1 and the given DocType.
ByteVector EbmlHeader(std::string_view docType) {
  // 0x80 | size is an EBML length of one byte, which holds sizes up to 126. For "matroska" the
  // DocType length is 0x88, and the body of 4 + 2 + 1 + 8 = 15 bytes gets 0x8F.
  const ByteVector body =
      Join(Hex("4286 81 01"), Hex("4282"), ByteVector{static_cast<uint8_t>(0x80 | docType.size())},
           Text(docType));
  // The segment after the header has a length of all ones, which EBML reads as unknown, so the 100
  // bytes behind it need not match any size.
  return Join(Hex("1A45DFA3"), ByteVector{static_cast<uint8_t>(0x80 | body.size())}, body,
              Hex("18538067 01FFFFFFFFFFFFFF"), Fill(100));
}

// 188-byte transport packets that each start a PES packet (ISO/IEC 13818-1 2.4.3.2).
ByteVector TransportPackets(size_t count) {
  // 4 bytes of packet header and 14 of PES header, filled up with 170 more, make 188, so the sync
  // byte 0x47 recurs at every multiple of 188.
  return Repeat(Join(Hex("47 400010 000001E0 0000 8080 05 2100010001"), Fill(170, 0xFF)), count);
}

uint32_t Probe(const ByteVector& file, uint32_t hint = 0) {
  MemoryStream stream(file);
  return ProbeContainerFormat(&stream, hint, 0, kProbeWindowSize);
}

// Some rows match more than one signature and so fix which test wins: an MXF key beats the pack
// before it, and the DocType "matroska" beats transport packets, while "matroskax" leaves the file
// to them. In the row with a pack before ftyp, those letters stand at offset 14 instead of 4, and
// the pack decides.
TEST(ProbeContainerFormat, RunsItsTestsInOrder) {
  // Sixteen packets of 130 bytes whose first byte has its top bit set and clear in turn. Two rows
  // share these bytes and differ only in the hint.
  const ByteVector directTv = Repeat(Join(Fill(130, 0x80), Fill(130, 0x00)), 8);
  const struct {
    const char* name;
    ByteVector file;
    uint32_t hint;
    uint32_t expected;
  } cases[] = {
      {"ftyp", Join(U32(24), Text("ftypisom"), Fill(3000)), 0, QXPROBEFORMAT_ISOBMFF},
      {"ftyp in a small file", Join(U32(24), Text("ftypisom"), Fill(100)), 0,
       QXPROBEFORMAT_ISOBMFF},
      {"ftyp alone", Join(U32(8), Text("ftyp")), 0, QXPROBEFORMAT_ISOBMFF},
      {"a program stream of one small pack", Join(kMpeg2Pack, Mpeg2Video(), Fill(200, 0xFF)), 0,
       QXPROBEFORMAT_MPEG2_PS},
      {"a pack after other bytes in a small file",
       Join(Fill(100, 0xFF), kMpeg1Pack, Fill(40, 0xFF)), 0, QXPROBEFORMAT_MPEG1_PS},
      {"a pack header cut short", ToVector(Head(kMpeg1Pack, 11)), 0, QXPROBEFORMAT_UNKNOWN},
      {"boxes without ftyp", Join(U32(8), Text("moov"), U32(16), Text("mdat"), Fill(8)), 0,
       QXPROBEFORMAT_ISOBMFF},
      {"a pack start code before ftyp",
       Join(kMpeg2Pack, Text("ftyp"), Fill(30), Mpeg2Video(), Fill(3000, 0xFF)), 0,
       QXPROBEFORMAT_MPEG2_PS},
      {"MPEG-2 program stream", Join(kMpeg2Pack, Mpeg2Video(), Fill(3000, 0xFF)), 0,
       QXPROBEFORMAT_MPEG2_PS},
      {"MPEG-1 program stream", Join(kMpeg1Pack, Fill(3000, 0xFF)), 0, QXPROBEFORMAT_MPEG1_PS},
      {"a pack header with a wrong marker bit",
       Join(Hex("000001BA 4400000004 01 0189C3 F8"), Fill(3000, 0xFF)), 0, QXPROBEFORMAT_UNKNOWN},
      {"an MXF key in a program stream",
       Join(kMpeg2Pack, Mpeg2Video(), kHeaderPartition, Fill(3000, 0xFF)), 0, QXPROBEFORMAT_MXF},
      {"MXF after a run-in", Join(Fill(1000, 0x11), kHeaderPartition, Fill(100)), 0,
       QXPROBEFORMAT_MXF},
      {"a header partition key cut short", ToVector(Head(kHeaderPartition, 15)), 0,
       QXPROBEFORMAT_UNKNOWN},
      {"DSF", Join(Text("DSD "), test::LittleEndian(28, 8), Fill(80)), 0, QXPROBEFORMAT_DSF},
      {"DSDIFF", Join(Text("FRM8"), U64(100), Text("DSD "), Fill(80)), 0, QXPROBEFORMAT_DSDIFF},
      {"DirecTV when the host asks", directTv, QXPROBEFORMAT_DIRECTV_TS, QXPROBEFORMAT_DIRECTV_TS},
      {"DirecTV otherwise", directTv, 0, QXPROBEFORMAT_UNKNOWN},
      {"H.264 elementary stream", Join(Hex("00000001 09F0 00000001 67"), Fill(100)), 0,
       QXPROBEFORMAT_H264_ES},
      {"Matroska", EbmlHeader("matroska"), 0, QXPROBEFORMAT_MATROSKA},
      {"Matroska that holds transport packets", Join(EbmlHeader("matroska"), TransportPackets(12)),
       0, QXPROBEFORMAT_MATROSKA},
      {"another EBML document that holds transport packets",
       Join(EbmlHeader("matroskax"), TransportPackets(12)), 0, QXPROBEFORMAT_MPEG2_TS},
      {"WebM", EbmlHeader("webm"), 0, QXPROBEFORMAT_WEBM},
      {"another EBML document", EbmlHeader("matroskax"), 0, QXPROBEFORMAT_UNKNOWN},
      {"nothing known", Fill(5000, 0x33), 0, QXPROBEFORMAT_UNKNOWN},
      {"an empty file", {}, 0, QXPROBEFORMAT_UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Probe(c.file, c.hint), c.expected) << c.name;
  }
}

TEST(ProbeContainerFormat, ReadsTheRestOfTheWindowOnlyForTheTestsThatNeedIt) {
  // 3000 packets are 564,000 bytes, so a probe that read them all would go far over the limit of
  // the 16 KiB rows.
  const ByteVector transport = TransportPackets(3000);
  const ByteVector iso = Join(U32(24), Text("ftypisom"), Fill(600'000));
  const struct {
    const char* name;
    ByteVector file;
    uint32_t expected;
    uint64_t bytesRead;
  } cases[] = {
      {"ISO media by its ftyp", iso, QXPROBEFORMAT_ISOBMFF, 16 * 1024},
      {"a transport stream by its first packets", transport, QXPROBEFORMAT_MPEG2_TS, 16 * 1024},
      {"packets that begin past the first bytes", Join(Fill(100'000), transport),
       QXPROBEFORMAT_MPEG2_TS, kProbeWindowSize},
      {"Matroska by its EBML header", Join(EbmlHeader("matroska"), Fill(600'000)),
       QXPROBEFORMAT_MATROSKA, 16 * 1024},
      {"another EBML document, which the transport test must pass over first",
       Join(EbmlHeader("matroskax"), Fill(600'000)), QXPROBEFORMAT_UNKNOWN, kProbeWindowSize},
  };
  for (const auto& c : cases) {
    MemoryStream stream(c.file);
    EXPECT_EQ(ProbeContainerFormat(&stream, 0, 0, kProbeWindowSize), c.expected) << c.name;
    // The box walk and the EBML test read a few bytes of their own.
    EXPECT_GE(stream.BytesRead(), c.bytesRead) << c.name;
    // For the 16 KiB rows the limit is 16,384 + 4096 + 64 = 20,544 bytes. A probe that read the
    // whole window before its first tests would exceed it.
    EXPECT_LT(stream.BytesRead(), c.bytesRead + 4096 + 64) << c.name;
  }
}

TEST(ProbeContainerFormat, ReadsTheKindOfAProgramStreamFromTheFileStart) {
  // A window further in finds its own pack, but the kind comes from file position 0 on, where
  // a DVD navigation packet stands.
  const ByteVector pci = Join(Hex("000001BF 03D4 00"), Fill(0x03D4 - 1));
  const ByteVector file = Join(kMpeg2Pack, pci, kMpeg2Pack, Mpeg2Video(), Fill(5000, 0xFF));
  MemoryStream stream(file);
  // pci is 7 + 979 = 986 bytes long, so the window opens at 14 + 986 = 1000, right on the second
  // pack. Classifying from there would meet only the video and give MPEG2_PS.
  EXPECT_EQ(ProbeContainerFormat(&stream, 0, 14 + pci.size(), 4096), QXPROBEFORMAT_DVD_VIDEO);
}

TEST(ProbeContainerFormat, AnswersNothingWithoutBytes) {
  MemoryStream stream(Fill(100));
  EXPECT_EQ(ProbeContainerFormat(nullptr, 0, 0, kProbeWindowSize), QXPROBEFORMAT_UNKNOWN);
  // Position 100 is the first one past the end of the 100 bytes, so there is nothing left to
  // probe.
  EXPECT_EQ(ProbeContainerFormat(&stream, 0, 100, kProbeWindowSize), QXPROBEFORMAT_UNKNOWN);
  EXPECT_EQ(ProbeContainerFormat(&stream, 0, -1, kProbeWindowSize), QXPROBEFORMAT_UNKNOWN);
  EXPECT_EQ(ProbeContainerFormat(&stream, 0, 0, 0), QXPROBEFORMAT_UNKNOWN);
}

}  // namespace
}  // namespace qx
