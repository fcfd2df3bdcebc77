/*
 * Checks how NAL units are cut out of a byte stream and freed of their emulation prevention bytes.
 * Most cases are tables of hand-made bytes that run through UnescapeNal or one of the two readers.
 * A reader is walked by calling Next() until it gives nothing, and what Truncated() tells is asked
 * for after that.
 */
#include "esparse/video/nal.h"

#include "nal_builders.h"

namespace qx {
namespace {

using test::Hex;

TEST(Nal, RemoveEmulationPrevention) {
  struct Case {
    const char* name;
    ByteVector escaped, plain;
  };
  const Case kCases[] = {
      {"one", Hex("67 00 00 03 01 AA"), Hex("67 00 00 01 AA")},
      {"the byte after a removed one is kept", Hex("00 00 03 03 00 00 03 00"),
       Hex("00 00 03 00 00 00")},
      {"at the very end", Hex("11 00 00 03"), Hex("11 00 00")},
      {"not after two zeros", Hex("00 03 00 03"), Hex("00 03 00 03")},
      {"a zero after a removed one starts a new run", Hex("00 00 03 00 00 03 01"),
       Hex("00 00 00 00 01")},
      {"nothing", {}, {}},
  };
  // The count of zeros starts again behind a removed byte: in 00 00 03 00 00 03 01 both 03 bytes
  // go, while the second 03 of 00 00 03 03 is data and stays.
  for (const Case& c : kCases) EXPECT_EQ(UnescapeNal(c.escaped), c.plain) << c.name;
}

TEST(Nal, AnnexBWalk) {
  // A four-byte start code, trailing zero bytes, an empty unit and a last unit cut off.
  const ByteVector stream =
      Hex("FF 00 00 00 01 67 64 00 00 00 00 01 68 EE 00 00 01 00 00 01 65 88");
  std::vector<std::pair<size_t, ByteVector>> units;
  std::vector<bool> closed;
  for (AnnexBNalReader reader(stream); const auto unit = reader.Next();) {
    units.emplace_back(unit->m_nOffset, ToVector(unit->m_nal));
    closed.push_back(unit->m_bClosed);
  }
  // An offset is that of the three-byte 00 00 01, so the four-byte code that begins at 1 gives 2.
  // The zeros at 7 and 8 belong to neither unit.
  const std::vector<std::pair<size_t, ByteVector>> expected = {
      {2, Hex("67 64")}, {9, Hex("68 EE")}, {14, {}}, {17, Hex("65 88")}};
  EXPECT_EQ(units, expected);
  EXPECT_EQ(closed, (std::vector<bool>{true, true, true, false}));

  // A start code that the bytes end in opens no unit, unlike the empty unit between two start
  // codes above.
  EXPECT_FALSE(AnnexBNalReader(Hex("00 00 01")).Next());
  EXPECT_FALSE(AnnexBNalReader({}).Next());
}

TEST(Nal, LengthPrefixedWalk) {
  struct Case {
    const char* name;
    ByteVector bytes;
    uint32_t lengthSize;
    std::vector<ByteVector> units;
    bool truncated;
  };
  const Case kCases[] = {
      {"four-byte lengths",
       Hex("00 00 00 02 09 F0 00 00 00 03 65 88 84"),
       4,
       {Hex("09 F0"), Hex("65 88 84")},
       false},
      {"two-byte lengths", Hex("00 01 06 00 02 41 9A"), 2, {Hex("06"), Hex("41 9A")}, false},
      {"a unit past the end", Hex("01 06 05 41 9A"), 1, {Hex("06")}, true},
      {"a length cut off", Hex("00 00 00 01 06 00 00"), 4, {Hex("06")}, true},
      {"a zero length ends the walk", Hex("01 06 00 01 41"), 1, {Hex("06")}, false},
      {"an impossible length size", Hex("01 06"), 5, {}, false},
  };
  for (const Case& c : kCases) {
    LengthPrefixedNalReader reader(c.bytes, c.lengthSize);
    std::vector<ByteVector> units;
    while (const auto unit = reader.Next()) units.push_back(ToVector(unit->m_nal));
    EXPECT_EQ(units, c.units) << c.name;
    EXPECT_EQ(reader.Truncated(), c.truncated) << c.name;
  }
  // The head of a sample: the unit that runs past it is given out up to its end, not closed.
  const ByteVector bytes = Hex("01 06 05 41 9A");
  // The second length claims 5 bytes where 2 are left.
  LengthPrefixedNalReader head(bytes, 1, CutOffUnit::kGivenOut);
  const auto first = head.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->m_bClosed);
  const auto cut = head.Next();
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(ToVector(cut->m_nal), Hex("41 9A"));
  EXPECT_FALSE(cut->m_bClosed);
  EXPECT_FALSE(head.Next().has_value());
  EXPECT_TRUE(head.Truncated());
}

}  // namespace
}  // namespace qx
