// MPEG-1 packet and MPEG-2 PES headers, pack clocks and system headers, built byte by byte.
#include <gtest/gtest.h>

#include "esparse/common/every_prefix.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/pes.h"
#include "esparse/systems/system_header.h"
#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Fill;
using test::Hex;
using test::Join;
using test::U16;
using test::U8;

// A 5-byte time stamp field with the prefix nibble `prefix` (ISO/IEC 13818-1 2.4.3.7).
ByteVector Timestamp(uint32_t prefix, uint64_t value) {
  // The widths add up to 40 bits, three marker bits among them. The shifted values are not masked,
  // so each Bits call must keep just the low bits it is asked for. Timestamp(2, kPts) splits the
  // value into 4, 0x468A and 0x6789 and yields the bytes 29 8D 15 CF 13.
  return test::BitWriter()
      .Bits(prefix, 4)
      .Bits(value >> 30, 3)
      .Flag(true)
      .Bits(value >> 15, 15)
      .Flag(true)
      .Bits(value, 15)
      .Flag(true)
      .Done();
}

// A packet: start code, stream id, PES_packet_length and what follows it.
ByteVector Packet(uint8_t streamId, Bytes rest) {
  // The length field counts what follows it, so a complete packet is 6 + rest.size() bytes long.
  // The expected results in the tables below are written as such sums.
  return Join(Hex("00 00 01"), U8(streamId), U16(rest.size()), rest);
}

// Bit 32 is set, so a reader that keeps 32 bits of a time stamp returns a different number and
// fails the comparison.
constexpr uint64_t kPts = 0x1'2345'6789;  // 33 bits.

TEST(PesTimestamp, Decodes33Bits) {
  uint64_t value = 0;
  ASSERT_TRUE(ReadPesTimestamp(Timestamp(2, kPts), value));
  EXPECT_EQ(value, kPts);
  ASSERT_TRUE(ReadPesTimestamp(Timestamp(3, 90000), value));  // The PTS of PTS and DTS.
  EXPECT_EQ(value, 90000U);
  // Prefix nibbles 2 and 3 are accepted and 1 is refused, so a DTS field handed over by mistake
  // fails instead of being read as a PTS.
  EXPECT_FALSE(ReadPesTimestamp(Timestamp(1, 90000), value));  // A DTS field.
  ByteVector broken = Timestamp(2, kPts);
  // The low bit of the third byte is the marker that closes the middle 15 bits; 0x15 becomes 0x14
  // and the field must be refused, although its prefix is right.
  broken[2] &= 0xFE;
  EXPECT_FALSE(ReadPesTimestamp(broken, value));
  EXPECT_FALSE(ReadPesTimestamp(Head(Timestamp(2, kPts), 4), value));
}

TEST(PesTimestamp, UnwrapsAnEndBelowTheStart) {
  struct Case {
    int64_t start, end, unwrapped;
  };
  // An end counts as wrapped when it lies more than half a period below the start. From kHalf +
  // 10, an end of 9 is kHalf + 1 below and gains one period, while 10 is exactly kHalf below and
  // stays as it is.
  constexpr int64_t kHalf = kTimeStampWrap / 2;
  const Case kCases[] = {
      {90'000, 990'000, 990'000},
      {kTimeStampWrap - 90'000, 900'000, kTimeStampWrap + 900'000},  // Wrapped 1 s after the start.
      {kHalf + 10, 9, kTimeStampWrap + 9},
      {kHalf + 10, 10, 10},  // Exactly half the period below: not taken as wrapped.
      {900'000, 0, 0},       // A little below the start stays below it.
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(UnwrapEndTimeStamp(c.start, c.end), c.unwrapped);
  }
}

TEST(Mpeg1PacketHeader, Fields) {
  struct Case {
    const char* name;
    ByteVector packet;
    // A success returns the size of the whole packet, and the header length runs from the first
    // start code byte to the payload. The first row has 6 + 16 + 2 + 10 = 34 header bytes and 20
    // payload bytes, so it returns 54.
    uint64_t result;
    uint32_t headerLength;
    bool hasPts;
  };
  // 0x55 begins with the bits '01', like an STD buffer field. The private stream 2 row would not
  // get a header length of 6 if its payload were parsed as header fields.
  const ByteVector payload = Fill(20, 0x55);
  const Case kCases[] = {
      {"stuffing, STD buffer, PTS and DTS",
       Packet(0xE0,
              Join(Fill(16, 0xFF), Hex("60 E8"), Timestamp(3, kPts), Timestamp(1, kPts), payload)),
       6 + 16 + 2 + 10 + 20, 34, true},
      {"PTS alone", Packet(0xC0, Join(Timestamp(2, kPts), payload)), 6 + 5 + 20, 11, true},
      {"no time stamps", Packet(0xC0, Join(Hex("0F"), payload)), 6 + 1 + 20, 7, false},
      {"private stream 2", Packet(0xBF, payload), 26, 6, false},
      {"a byte with bit 7 set", Packet(0xE0, Join(Hex("FF 80"), payload)), kPacketInvalid, 0,
       false},
      {"PTS field beyond the packet", Packet(0xE0, Hex("FF 21 00 01")), kPacketInvalid, 0, false},
      {"only stuffing", Packet(0xE0, Fill(8, 0xFF)), kPacketInvalid, 0, false},
      {"no bytes after the length", Packet(0xE0, {}), kPacketInvalid, 0, false},
      {"other marker", Packet(0xE0, Join(Hex("1F"), payload)), kPacketInvalid, 0, false},
  };
  // Each row is also parsed without its last byte. The malformed ones must then report
  // kPacketIncomplete too, so the length test has to come before any judgement of the fields.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PesHeaderInfo info;
    EXPECT_EQ(ParseMpeg1PacketHeader(c.packet, info), c.result);
    EXPECT_EQ(info.m_nHeaderLength, c.headerLength);
    EXPECT_EQ(info.m_bHasPts, c.hasPts);
    if (c.hasPts) EXPECT_EQ(info.m_ptsPts, kPts);
    // A packet that is not all there yet.
    EXPECT_EQ(ParseMpeg1PacketHeader(Head(c.packet, c.packet.size() - 1), info), kPacketIncomplete);
  }
}

// An MPEG-2 PES header: '10' and flags, PTS_DTS_flags, PES_header_data_length, the fields.
ByteVector Pes(uint8_t streamId, uint32_t ptsDtsFlags, Bytes fields, Bytes payload,
               size_t headerDataLength = SIZE_MAX) {
  // SIZE_MAX means that the length byte tells the truth about `fields`. Another value lets a row
  // claim a header length that the bytes do not bear out, as the one with 200 does.
  const size_t length = headerDataLength == SIZE_MAX ? fields.size() : headerDataLength;
  return Packet(streamId, Join(U8(0x80), U8(ptsDtsFlags << 6), U8(length), fields, payload));
}

TEST(Mpeg2PesHeader, Fields) {
  struct Case {
    const char* name;
    ByteVector packet;
    uint64_t result;
    uint32_t headerLength;
    bool hasPts;
    // This is compared in every row, so it must be 0 where no PTS is reported. That includes the
    // row whose PTS field is good but whose DTS marker is clear: a refused header hands out no
    // time stamp.
    uint64_t pts;
  };
  const ByteVector payload = Fill(10, 0x11);
  const Case kCases[] = {
      {"PTS", Pes(0xE0, 2, Timestamp(2, kPts), payload), 6 + 3 + 5 + 10, 14, true, kPts},
      {"PTS and DTS", Pes(0xE0, 3, Join(Timestamp(3, kPts), Timestamp(1, 1)), payload),
       6 + 3 + 10 + 10, 19, true, kPts},
      {"flags 01, no PTS", Pes(0xE0, 1, {}, payload), 6 + 3 + 10, 9, false, 0},
      {"stuffing in the header", Pes(0xC0, 0, Fill(4, 0xFF), payload), 23, 13, false, 0},
      {"padding, whatever it holds", Packet(0xBE, Fill(12, 0x00)), 18, 6, false, 0},
      {"private stream 2", Packet(0xBF, payload), 16, 6, false, 0},
      {"not '10'", Packet(0xE0, Join(Hex("40 80 05"), Timestamp(2, kPts))), kPacketInvalid, 0,
       false, 0},
      {"PTS marker clear", Pes(0xE0, 2, Hex("20 00 00 00 01"), payload), kPacketInvalid, 0, false,
       0},
      {"DTS marker clear", Pes(0xE0, 3, Join(Timestamp(3, 1), Hex("10 00 01 00 00")), payload),
       kPacketInvalid, 0, false, 0},
      {"too short for the optional header", Packet(0xE0, Hex("80 00")), kPacketInvalid, 0, false,
       0},
      // The header claims 200 bytes, the packet has 18: no negative payload for the caller.
      {"header longer than the packet", Pes(0xE0, 0, {}, Fill(9), 200), kPacketInvalid, 0, false,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PesHeaderInfo info;
    EXPECT_EQ(ParseMpeg2PesHeader(c.packet, info), c.result);
    EXPECT_EQ(info.m_nHeaderLength, c.headerLength);
    EXPECT_EQ(info.m_bHasPts, c.hasPts);
    EXPECT_EQ(info.m_ptsPts, c.pts);
    // An invalid row's result is an error code and not a size, so subtracting from it would mean
    // nothing. For the first row the payload is 24 - 14 = 10 bytes.
    if (c.result != kPacketInvalid) {
      EXPECT_EQ(info.Payload(c.packet).size(), c.result - c.headerLength);
    }
    // The longest cut still lacks one byte. A caller that collects data may therefore take
    // kPacketIncomplete as "wait for more", even when the packet turns out to be malformed once it
    // is complete.
    test::ForEveryPrefix(Head(c.packet, c.packet.size() - 1), [](Bytes cut) {
      PesHeaderInfo i;
      EXPECT_EQ(ParseMpeg2PesHeader(cut, i), kPacketIncomplete);
    });
  }
}

// A wrong prefix is treated more gently than a clear marker bit, which makes the whole packet
// invalid in the table above. Here the packet keeps its size of 14 bytes and its PTS flag, but the
// value is kBadTimestamp, so callers must compare the value as well as test m_bHasPts.
TEST(Mpeg2PesHeader, MalformedPtsFieldIsAllOnes) {
  // PTS_DTS_flags '10' with its marker set, but the field's prefix is not '001x'.
  PesHeaderInfo info;
  const ByteVector packet = Pes(0xE0, 2, Hex("41 00 01 00 01"), {});
  EXPECT_EQ(ParseMpeg2PesHeader(packet, info), packet.size());
  EXPECT_TRUE(info.m_bHasPts);
  EXPECT_EQ(info.m_ptsPts, kBadTimestamp);
  // ReadPesPts returns a signed value and turns the malformed field into -1, which no 33-bit time
  // stamp can equal.
  EXPECT_EQ(ReadPesPts(packet), -1);
  EXPECT_EQ(ReadPesPts(Pes(0xE0, 2, Timestamp(2, kPts), {})), static_cast<int64_t>(kPts));
}

TEST(PackHeader, Clocks) {
  // MPEG-2: SCR base 0x1'2345'6789, extension 299, mux rate 25200 (x 50 bytes/s), no stuffing.
  const ByteVector mpeg2 = Join(Hex("00 00 01 BA"),
                                test::BitWriter()
                                    .Bits(1, 2)
                                    .Bits(kPts >> 30, 3)
                                    .Flag(true)
                                    .Bits(kPts >> 15, 15)
                                    .Flag(true)
                                    .Bits(kPts, 15)
                                    .Flag(true)
                                    .Bits(299, 9)
                                    .Flag(true)
                                    .Bits(25200, 22)
                                    .Bits(3, 2)
                                    .Bits(0x1F, 5)
                                    .Bits(2, 3)
                                    .Done(),
                                Fill(2, 0xFF));
  // The two pack formats share a start code and differ in the bits after it: '01' here, '0010' in
  // the MPEG-1 pack below.
  EXPECT_TRUE(IsMpeg2Pack(mpeg2));
  const PackClock clock = ReadMpeg2PackClock(mpeg2);
  EXPECT_EQ(clock.m_nBase, kPts);
  EXPECT_EQ(clock.m_nExtension, 299U);
  // The base counts 90 kHz ticks and the extension counts 27 MHz ticks from 0 to 299, hence the
  // factor 300: 4,886,718,345 x 300 + 299 = 1,466,015,503,799.
  EXPECT_EQ(clock.Ticks27MHz(), static_cast<int64_t>(kPts) * 300 + 299);
  EXPECT_EQ(clock.Ticks90kHz(), static_cast<int64_t>(kPts));
  // The fixed part is 4 bytes of start code and 80 bits of fields, 14 bytes in all. The last three
  // bits give the number of stuffing bytes, here 2, which makes 16.
  EXPECT_EQ(Mpeg2PackHeaderLength(mpeg2), 16U);
  // The field is in units of 50 bytes/s and the function returns bits/s, so each unit counts 400:
  // 25200 gives 10,080,000.
  EXPECT_EQ(ReadMpeg2PackMuxRate(mpeg2), 25200U * 400);

  // MPEG-1: '0010', the SCR with markers, then the marked 22-bit mux_rate.
  const ByteVector mpeg1 = Join(Hex("00 00 01 BA"), Timestamp(2, kPts),
                                test::BitWriter().Flag(true).Bits(3528, 22).Flag(true).Done());
  EXPECT_FALSE(IsMpeg2Pack(mpeg1));
  EXPECT_EQ(ReadMpeg1PackClock(mpeg1).m_nBase, kPts);
  EXPECT_EQ(ReadMpeg1PackMuxRate(mpeg1), 3528U * 400);

  // Each pack is cut one byte short of its fixed part, 14 bytes for MPEG-2 and 12 for MPEG-1. The
  // readers answer with zeros, so a zero length or base can also mean too little data.
  EXPECT_EQ(ReadMpeg2PackClock(Head(mpeg2, 13)).m_nBase, 0U);
  EXPECT_EQ(ReadMpeg1PackClock(Head(mpeg1, 11)).m_nBase, 0U);
  EXPECT_EQ(Mpeg2PackHeaderLength(Head(mpeg2, 13)), 0U);
}

// A system header: rate_bound and the other fixed fields with their markers, then the entries.
ByteVector SystemHeader(Bytes entries) {
  // The length covers the six fixed bytes and the entries of three bytes each, so the whole header
  // takes 12 + entries.size() bytes.
  return Join(Hex("00 00 01 BB"), U16(6 + entries.size()), Hex("80 00 01 04 E1 FF"), entries);
}

TEST(SystemHeader, FirstStreamOfEachKind) {
  // The order matters: C1 stands before C0 and must win, so the first audio stream is meant and
  // not the lowest id. B9 comes first of all but is not reported as the video stream.
  const ByteVector header = SystemHeader(Hex("B9 E0 00  C1 C0 20  C0 C0 20  E0 E0 00  BD E0 00"));
  uint32_t video = 0, audio = 0;
  EXPECT_EQ(ParseMpegSystemHeader(header, &video, &audio), static_cast<int32_t>(header.size()));
  EXPECT_EQ(video, 0xE0U);
  EXPECT_EQ(audio, 0xC1U);

  // A value that is already set is kept, so a caller must start from 0 to learn the stream id. A
  // null pointer is accepted for a kind that is not wanted.
  uint32_t kept = 0xE5;
  EXPECT_EQ(ParseMpegSystemHeader(header, &kept, nullptr), static_cast<int32_t>(header.size()));
  EXPECT_EQ(kept, 0xE5U);

  EXPECT_EQ(ParseMpegSystemHeader(SystemHeader(Hex("BA E0 00")), &video, &audio),
            static_cast<int32_t>(kPacketInvalid));
  // An entry of two bytes is an error even though the length field agrees with the data, because
  // entries are three bytes long.
  EXPECT_EQ(ParseMpegSystemHeader(SystemHeader(Hex("E0 E0")), &video, &audio),
            static_cast<int32_t>(kPacketInvalid));
  ByteVector noMarker = SystemHeader({});
  // Byte 10 changes from E1 to C1, which clears the marker bit 0x20 and leaves the other bits of
  // the byte alone.
  noMarker[10] = 0xC1;
  EXPECT_EQ(ParseMpegSystemHeader(noMarker, &video, &audio), static_cast<int32_t>(kPacketInvalid));
  // All the bytes that the length of 4 promises are there, but the fixed fields need 6. More data
  // could not help, so the answer is kPacketInvalid and not kPacketIncomplete.
  EXPECT_EQ(ParseMpegSystemHeader(Hex("00 00 01 BB 00 04 80 00 01 04"), &video, &audio),
            static_cast<int32_t>(kPacketInvalid));

  test::ForEveryPrefix(Head(header, header.size() - 1), [](Bytes cut) {
    uint32_t v = 0, a = 0;
    EXPECT_EQ(ParseMpegSystemHeader(cut, &v, &a), static_cast<int32_t>(kPacketIncomplete));
    // The cuts that end after the E0 entry matter most here: the id must not be handed out before
    // the whole header has arrived.
    EXPECT_EQ(v, 0U);
  });
}

}  // namespace
}  // namespace qx
