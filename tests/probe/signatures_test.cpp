/*
 * Checks the single signature tests one at a time, without the order that ProbeContainerFormat
 * puts them in. The transport, CDXA, DirecTV and elementary stream tests get a byte buffer, so
 * many rows cut or extend it to sit right at a length limit. ProbeIsoBoxes gets a stream instead,
 * because it moves from box to box by the sizes it reads. A probe that does not recognise its
 * input answers QXPROBEFORMAT_UNKNOWN.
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
using test::Text;
using test::U16;
using test::U32;
using test::U64;

// A transport packet of `size` bytes (188, or 192 with a 4-byte prefix, or 204 with parity).
ByteVector TsPacket(size_t size, bool unitStart, Bytes payload, uint8_t adaptation = 0x10) {
  // Only the 192-byte form shifts the sync byte, to offset 4; the 204-byte form has its 16 extra
  // bytes at the end, left at 0xFF.
  const size_t prefix = size == 192 ? 4 : 0;
  ByteVector packet(size, 0xFF);
  packet[prefix] = 0x47;
  packet[prefix + 1] = unitStart ? 0x40 : 0x00;
  // 0x10 announces a payload and no adaptation field; 0x20 announces an adaptation field and no
  // payload.
  packet[prefix + 3] = adaptation;
  // Head keeps the copy inside the packet: 4 header bytes and at most 184 of payload make 188. A
  // shorter payload leaves 0xFF behind it.
  std::ranges::copy(Head(payload, 184), packet.begin() + prefix + 4);
  return packet;
}

const ByteVector kPesStart = Hex("000001E0 0000 8080 05 2100010001");
// Fills a whole payload, so that no 000001 can turn up in it.
const ByteVector kNoStartCode = Fill(184, 0x55);

// A probed position needs 2041 bytes from there on, so 2040 bytes are too short although they hold
// ten packets. The two rows without payload are cut to 2981 and 2982 bytes. In the first the last
// position is 2981 - 2041 = 940 = 5 * 188, a packet start; in the second it is 941, between two
// packets.
TEST(ProbeTransportStream, FindsNinePacketsAndAPayloadStart) {
  const struct {
    const char* name;
    ByteVector stream;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"188-byte packets", Repeat(TsPacket(188, true, kPesStart), 12), QXPROBEFORMAT_MPEG2_TS},
      {"192-byte packets", Repeat(TsPacket(192, true, kPesStart), 12), QXPROBEFORMAT_MPEG2_TS},
      {"204-byte packets", Repeat(TsPacket(204, true, kPesStart), 12), QXPROBEFORMAT_MPEG2_TS},
      {"payload starts after packets without one",
       Join(Repeat(TsPacket(188, false, kPesStart), 10),
            Repeat(TsPacket(188, true, kPesStart), 12)),
       QXPROBEFORMAT_MPEG2_TS},
      {"no start code in any payload", Repeat(TsPacket(188, true, kNoStartCode), 12),
       QXPROBEFORMAT_UNKNOWN},
      {"last position examined a packet without payload",
       ToVector(Head(Repeat(TsPacket(188, true, {}, 0x20), 16), 5 * 188 + 2041)),
       QXPROBEFORMAT_MPEG2_TS},
      {"packets without payload, the last position between them",
       ToVector(Head(Repeat(TsPacket(188, true, {}, 0x20), 16), 5 * 188 + 2042)),
       QXPROBEFORMAT_UNKNOWN},
      {"no sync bytes", Fill(4000, 0x00), QXPROBEFORMAT_UNKNOWN},
      {"too short for nine packets",
       ToVector(Head(Repeat(TsPacket(188, true, kPesStart), 11), 2040)), QXPROBEFORMAT_UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeTransportStream(c.stream), c.expected) << c.name;
  }
}

// RIFF/CDXA: a 44-byte header, then raw sectors whose 2324 bytes of data follow 24 bytes.
ByteVector Cdxa(Bytes pack, size_t sectors = 50) {
  // 24 + 2324 + 4 = 2352 bytes whatever the pack's length, as long as it is at most 2324; a longer
  // one would wrap the unsigned fill size.
  const ByteVector sector = Join(Fill(24), pack, Fill(2324 - pack.size() + 4));
  const ByteVector body = Repeat(sector, sectors);
  return Join(Text("RIFF"), U32(0), Text("CDXAfmt "), U32(16), Fill(16), Text("data"), U32(0),
              body);
}

const ByteVector kVcdPack = Hex("000001BA 2100010001 801B91");
const ByteVector kFastMpeg1Pack = Hex("000001BA 2100010001 801B93");
const ByteVector kMpeg2Pack = Hex("000001BA 4400040004 01 0189C3 F8");

TEST(ProbeCdxa, TellsVcdFromSvcdByTheFirstPack) {
  EXPECT_EQ(ProbeCdxa(Cdxa(kVcdPack)), QXPROBEFORMAT_VCD);
  EXPECT_EQ(ProbeCdxa(Cdxa(kMpeg2Pack)), QXPROBEFORMAT_SVCD);
  // Above the VCD mux rate: left to the pack classification.
  EXPECT_EQ(ProbeCdxa(Cdxa(kFastMpeg1Pack)), QXPROBEFORMAT_UNKNOWN);
  // Fifty sectors are 50 * 2352 = 117,600 bytes, and the buffer stops one short of that.
  EXPECT_EQ(ProbeCdxa(Head(Cdxa(kVcdPack), 117'599)), QXPROBEFORMAT_UNKNOWN);
  ByteVector notCdxa = Cdxa(kVcdPack);
  // Offset 8 is the first letter of "CDXA", so the file is still RIFF but of another form.
  notCdxa[8] = 'X';
  EXPECT_EQ(ProbeCdxa(notCdxa), QXPROBEFORMAT_UNKNOWN);
}

TEST(ProbeDirecTvStream, WantsAlternatingTopBitsAt130Bytes) {
  // Twelve packets in 1560 bytes. The uniform buffer below has the top bit set throughout and so
  // lacks the alternation.
  const ByteVector packets = Repeat(Join(Fill(130, 0x80), Fill(130, 0x00)), 6);
  EXPECT_EQ(ProbeDirecTvStream(packets), QXPROBEFORMAT_DIRECTV_TS);
  EXPECT_EQ(ProbeDirecTvStream(Fill(2000, 0x80)), QXPROBEFORMAT_UNKNOWN);
  // 1300 bytes hold ten whole packets and are still too few, while the 1430 bytes of the last
  // check are enough.
  EXPECT_EQ(ProbeDirecTvStream(Head(packets, 1300)), QXPROBEFORMAT_UNKNOWN);
  // Nine packets are looked at: what follows them does not count.
  const ByteVector nine = Join(Repeat(Join(Fill(130, 0x80), Fill(130, 0x00)), 4), Fill(390, 0x80));
  // Packets 1 to 8 alternate and the ninth, 0x80 after 0x00, fits the pattern. The tenth and
  // eleventh repeat 0x80 and would break it if they were looked at.
  EXPECT_EQ(ProbeDirecTvStream(nine), QXPROBEFORMAT_DIRECTV_TS);
}

// The low five bits of the byte after the start code are the NAL unit type: 0x67 gives 7 and 0x65
// gives 5. 0xE7 also gives 7, but its top bit is set and rules it out. Type 6, SEI, is passed
// over, and the next unit decides.
TEST(ProbeElementaryStream, TakesH264ByItsFirstNalUnitAfterSei) {
  const struct {
    const char* start;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"00000001 09 F0", QXPROBEFORMAT_H264_ES},      // Access unit delimiter.
      {"000001 67 640028", QXPROBEFORMAT_H264_ES},    // Sequence parameter set.
      {"00000001 65 88", QXPROBEFORMAT_UNKNOWN},      // A slice.
      {"00000001 E7 640028", QXPROBEFORMAT_UNKNOWN},  // forbidden_zero_bit set.
      {"00000201 67", QXPROBEFORMAT_UNKNOWN},
      {"00000001 06 0501 80 00000001 67 640028", QXPROBEFORMAT_H264_ES},  // SEI first.
      {"000001 06 0501 80 000001 06 0101 80 000001 09 F0", QXPROBEFORMAT_H264_ES},
      {"00000001 06 0501 80 00000001 65 88", QXPROBEFORMAT_UNKNOWN},  // SEI, then a slice.
      {"00000001 06 0501 80", QXPROBEFORMAT_UNKNOWN},
  };
  for (const auto& c : cases) {
    // The 64 zero bytes keep rows from failing merely for being short. In the row with SEI alone
    // they also supply no further start code.
    EXPECT_EQ(ProbeElementaryStream(Join(Hex(c.start), Fill(64))), c.expected) << c.start;
  }
  // A stream that ends before its first NAL header.
  EXPECT_EQ(ProbeElementaryStream(Hex("00000001")), QXPROBEFORMAT_UNKNOWN);
  // The three-byte start code must stop at the end of the buffer just like the four-byte one.
  EXPECT_EQ(ProbeElementaryStream(Hex("000001")), QXPROBEFORMAT_UNKNOWN);
}

ByteVector Box(const char* type, uint64_t size, size_t bodySize = 0) {
  // The size field takes `size` as given and is not tied to bodySize, so a box can claim more than
  // it holds: Box("free", 4096) is 8 bytes long.
  return Join(U32(size), Text(type), Fill(bodySize));
}

TEST(ProbeIsoBoxes, WantsMoovAtTheTopLevel) {
  const struct {
    const char* name;
    ByteVector file;
    QXPROBEFORMAT expected;
  } cases[] = {
      {"moov then mdat", Join(Box("ftyp", 16, 8), Box("moov", 8), Box("mdat", 8)),
       QXPROBEFORMAT_ISOBMFF_BOXES},
      {"mdat with a 64-bit size",
       Join(Box("ftyp", 16, 8), U32(1), Text("mdat"), U64(24), Fill(8), Box("moov", 8)),
       QXPROBEFORMAT_ISOBMFF_BOXES},
      // An initialisation segment, or a file cut after its movie box.
      {"no mdat", Join(Box("ftyp", 16, 8), Box("moov", 8), Box("free", 8)),
       QXPROBEFORMAT_ISOBMFF_BOXES},
      {"mdat alone", Join(Box("ftyp", 16, 8), Box("mdat", 8)), QXPROBEFORMAT_UNKNOWN},
      {"a size of 0 ends the walk", Join(Box("ftyp", 8), Box("free", 0), Box("moov", 8)),
       QXPROBEFORMAT_UNKNOWN},
      {"a 64-bit size that wraps the position",
       Join(Box("ftyp", 8), U32(1), Text("free"), U64(UINT64_MAX - 7), Box("moov", 8)),
       QXPROBEFORMAT_UNKNOWN},
      {"a size beyond the file", Join(Box("ftyp", 8), Box("free", 4096), Box("moov", 8)),
       QXPROBEFORMAT_UNKNOWN},
      {"nothing", {}, QXPROBEFORMAT_UNKNOWN},
  };
  // A size field of 1 means that a 64-bit size follows the type, so that mdat has 4 + 4 + 8 + 8 =
  // 24 bytes. In the wrapping row the box stands at 8 and claims 2^64 - 8 bytes: the sum wraps to
  // 0, and an unchecked walk would start over at ftyp without end.
  for (const auto& c : cases) {
    MemoryStream stream(c.file);
    EXPECT_EQ(ProbeIsoBoxes(stream), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qx
