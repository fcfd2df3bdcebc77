/*
 * Exercises a bounded FIFO that is written and read both in bits and in whole bytes. Each test
 * builds its own CBitFifo with a capacity of a few bytes, so that a full buffer, a wrap and a
 * pending partial byte come up after one or two writes. Return values are checked along with the
 * contents, because short reads and writes are reported by their counts. The later tests read
 * codes and search for start codes on the same buffer.
 */
#include "esparse/bits/bit_fifo.h"

#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Hex;

// Takes out all whole bytes. The second resize cuts the result to what ReadAll reports, so a short
// read shows up as a difference in the caller's comparison.
ByteVector ReadEverything(CBitFifo& fifo) {
  ByteVector bytes(static_cast<size_t>(fifo.GetReadableBytes()));
  bytes.resize(static_cast<size_t>(fifo.ReadAll(bytes.data())));
  return bytes;
}

TEST(BitFifo, BitsAndBytesShareTheReadIndex) {
  CBitFifo fifo(16);
  fifo.Write(Hex("A5 3C 0F"));
  // Showing bits takes nothing: A5 3C begins with the twelve bits A53, and the next read still
  // starts at the top of A5, 101 00101.
  EXPECT_EQ(fifo.ShowBits(12), 0xA53U);
  EXPECT_EQ(fifo.ReadBits(3), 0b101U);
  EXPECT_EQ(fifo.GetReadableBits(), 5 + 16);

  // A byte read starts after the byte the bit reader has begun; its five bits stay.
  uint8_t byte = 0;
  EXPECT_EQ(fifo.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 0x3C);
  EXPECT_EQ(fifo.ReadBits(5), 0b00101U);
  // A read beyond the end gives the bits that are left, right-aligned: 0F and not 0F0.
  EXPECT_EQ(fifo.ReadBits(12), 0x0FU);  // Only eight were left.
  EXPECT_TRUE(fifo.IsEmpty());
  EXPECT_EQ(fifo.ReadBits(8), 0U);
}

TEST(BitFifo, WriteDropsWhatDoesNotFit) {
  CBitFifo fifo(4);
  EXPECT_EQ(fifo.Write(Hex("01 02 03 04 05 06")), 4);
  EXPECT_TRUE(fifo.IsFull());
  EXPECT_EQ(fifo.Write(Hex("07")), 0);
  EXPECT_EQ(ReadEverything(fifo), Hex("01 02 03 04"));

  // The bits 101 and 11111 join to BF, which takes one of the four places, so three of the next
  // five bytes fit.
  fifo.WriteBits(0b101, 3);
  fifo.WriteBits(0x1F, 5);
  EXPECT_EQ(fifo.Write(Hex("AA BB CC DD EE")), 3);  // Bytes after a pending partial byte too.
  EXPECT_EQ(ReadEverything(fifo), Hex("BF AA BB CC"));
}

TEST(BitFifo, FlushesThePendingByteAndCopiesFromItsHistory) {
  CBitFifo fifo(8);
  fifo.WriteBits(0b101, 3);
  // Three bits are not yet a readable byte. FlushBits fills them up with zeros: 101 00000 is A0.
  EXPECT_TRUE(fifo.IsEmpty());
  fifo.FlushBits();
  EXPECT_EQ(ReadEverything(fifo), Hex("A0"));

  fifo.Write(Hex("41 42 43"));
  // Distance 3, length 6. With three bytes held, five places are left, and the fourth byte copied
  // is one that this same call wrote.
  EXPECT_EQ(fifo.CopyFromHistory(3, 6), 5);  // Overlapping, and cut to the room that is left.
  EXPECT_EQ(fifo.CopyFromHistory(0, 1), 0);
  EXPECT_EQ(ReadEverything(fifo), Hex("41 42 43 41 42 43 41 42"));
  EXPECT_EQ(fifo.CopyFromHistory(1, 1), 0);  // What has been read is no history to copy from.
}

TEST(BitFifo, ReadsAcrossTheWrap) {
  CBitFifo fifo(5);
  fifo.Write(Hex("01 02 03 04"));
  EXPECT_EQ(fifo.Skip(3), 3);
  // The byte 04 is still unread, so these four fill the FIFO to its capacity and run over the end
  // of the storage.
  fifo.Write(Hex("05 06 07 08"));
  EXPECT_EQ(fifo.GetReadableBytes(), 5);
  EXPECT_EQ(fifo.ContiguousReadable().size(), 3U);  // 04 05 06 before the end of the storage.

  uint8_t peeked[8] = {};
  EXPECT_EQ(fifo.Peek(peeked, 8), 5);
  EXPECT_EQ(ByteVector(peeked, peeked + 5), Hex("04 05 06 07 08"));
  fifo.Mark();
  EXPECT_EQ(fifo.ReadBits(16), 0x0405U);
  fifo.ReturnToMark();
  EXPECT_EQ(fifo.ReadBits(16), 0x0405U);
  // Stops in front of the byte it looks for, having passed 06 and 07.
  EXPECT_EQ(fifo.SkipToByte(0x08), 2);
  EXPECT_EQ(ReadEverything(fifo), Hex("08"));
}

TEST(BitFifo, WithoutStorageHoldsNothing) {
  // With this capacity the FIFO accepts nothing, and each call must answer with zero.
  CBitFifo fifo(UINT32_MAX);
  EXPECT_EQ(fifo.Write(Hex("01 02")), 0);
  fifo.WriteBits(0xFF, 8);
  EXPECT_TRUE(fifo.IsEmpty());
  EXPECT_EQ(fifo.ReadBits(8), 0U);
  EXPECT_EQ(fifo.SkipToStartCode(), 0);
}

TEST(BitFifo, ExpGolombCodes) {
  struct Case {
    const char* bits;
    uint32_t ue;
    int32_t se;
  };
  // The value is the code read as a number, less one: 00111 is 7 - 1 = 6. For se, odd values
  // become positive and even ones negative, so 6 gives -3.
  const Case kCases[] = {
      {"1", 0, 0},     {"010", 1, 1},    {"011", 2, -1},
      {"00100", 3, 2}, {"00111", 6, -3}, {"0001000", 7, 4},
  };
  for (const Case& c : kCases) {
    test::BitWriter writer;
    for (const char* bit = c.bits; *bit; ++bit) writer.Flag(*bit == '1');
    // Two FIFOs, since reading the code as ue uses up its bits.
    CBitFifo ue(8), se(8);
    ue.Write(writer.Done());
    se.Write(writer.Done());
    EXPECT_EQ(ue.ReadUe(), c.ue) << c.bits;
    EXPECT_EQ(se.ReadSe(), c.se) << c.bits;
  }

  // 31 zeros are the longest code that fits; 33 end the read.
  CBitFifo longest(16);
  longest.Write(test::BitWriter().Bits(0, 31).Flag(true).Bits(0x7FFFFFFF, 31).Done());
  // (2^31 - 1) from the zeros plus 0x7FFFFFFF from the suffix.
  EXPECT_EQ(longest.ReadUe(), 0xFFFFFFFEU);
  CBitFifo zeros(16);
  zeros.Write(test::Fill(8));
  EXPECT_EQ(zeros.ReadUe(), 0U);
  // A failed read still consumes 34 bits, and its 0 looks like a valid code.
  EXPECT_EQ(zeros.GetReadableBits(), 64 - 34);
}

TEST(BitFifo, SkipToStartCode) {
  struct Case {
    const char* name;
    ByteVector bytes;
    int32_t skipped;
  };
  // Trailing zeros are kept because the next write may complete them to a start code.
  const Case kCases[] = {
      {"in the middle", Hex("AA 00 BB 00 00 01 B3"), 3},
      {"at once", Hex("00 00 01 B3"), 0},
      {"none", Hex("AA BB CC DD"), 4},
      {"a zero run at the end stays", Hex("AA BB 00 00"), 2},
      {"a zero at the end stays", Hex("AA BB CC 00"), 3},
  };
  for (const Case& c : kCases) {
    CBitFifo fifo(16);
    fifo.Write(c.bytes);
    EXPECT_EQ(fifo.SkipToStartCode(), c.skipped) << c.name;
  }

  // Across the wrap of the storage.
  CBitFifo fifo(6);
  fifo.Write(Hex("11 22 33 44 55"));
  fifo.Skip(4);
  fifo.Write(Hex("00 00 01 E0"));
  EXPECT_EQ(fifo.SkipToStartCode(), 1);
  EXPECT_EQ(fifo.ReadBits(32), 0x000001E0U);
}

TEST(BitFifo, MoreRbspData) {
  struct Case {
    const char* name;
    ByteVector bytes;
    int32_t bitsRead;
    bool more;
  };
  // The last one bit in the data is the stop bit. A8 is 1010 1000: after three bits a 0 precedes
  // it, after four it comes next.
  const Case kCases[] = {
      {"the stop bit", Hex("80"), 0, false},
      {"a one before the stop bit", Hex("C0"), 0, true},
      {"the stop bit as the last bit", Hex("81"), 0, true},
      {"trailing zero bytes", Hex("80 00 00"), 0, false},
      {"inside a byte", Hex("A8"), 3, true},
      {"at the stop bit inside a byte", Hex("A8"), 4, false},
      {"nothing left", Hex("A8"), 8, false},
  };
  for (const Case& c : kCases) {
    CBitFifo fifo(8);
    fifo.Write(c.bytes);
    // Moves to the position under test; with 0 the check starts at the first bit.
    fifo.ReadBits(c.bitsRead);
    EXPECT_EQ(fifo.MoreRbspData(), c.more) << c.name;
  }
}

}  // namespace
}  // namespace qx
