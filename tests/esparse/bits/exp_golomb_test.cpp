#include "esparse/bits/exp_golomb.h"

#include "support/bytes_builder.h"

namespace qx {
namespace {

TEST(ExpGolomb, ReadsAtABitOffset) {
  // first_mb_in_slice 0, slice_type 7 (I), pic_parameter_set_id 0 after one header byte.
  const ByteVector slice = test::BitWriter().Bits(0x65, 8).Ue(0).Ue(7).Ue(0).Ue(300).Done();
  uint32_t value = 99;
  EXPECT_EQ(ReadUeAtBitOffset(slice, 8, value), 1);
  EXPECT_EQ(value, 0U);
  EXPECT_EQ(ReadUeAtBitOffset(slice, 9, value), 7);
  EXPECT_EQ(value, 7U);
  EXPECT_EQ(ReadUeAtBitOffset(slice, 17, value), 17);
  EXPECT_EQ(value, 300U);

  int32_t signedValue = 0;
  EXPECT_EQ(ReadSeAtBitOffset(test::BitWriter().Se(-3).Done(), 0, signedValue), 5);
  EXPECT_EQ(signedValue, -3);
  EXPECT_EQ(ReadSeAtBitOffset(test::BitWriter().Se(4).Done(), 0, signedValue), 7);
  EXPECT_EQ(signedValue, 4);
}

TEST(ExpGolomb, CodesMustEndWithinTheFirstElevenBytes) {
  // A code of 41 bits from byte 5 ends in byte 10; from byte 6 it would need byte 11.
  const ByteVector code = test::BitWriter().Bits(0, 20).Flag(true).Bits(0, 20).Done();
  uint32_t value = 0;
  EXPECT_EQ(
      ReadUeAtBitOffset(test::Join(test::Fill(5, 0xFF), code, test::Fill(4, 0xFF)), 40, value), 41);
  EXPECT_EQ(value, (1U << 20) - 1);
  EXPECT_EQ(
      ReadUeAtBitOffset(test::Join(test::Fill(6, 0xFF), code, test::Fill(4, 0xFF)), 48, value), -1);
  EXPECT_EQ(value, 0U);

  // The buffer's end bounds the read as well.
  EXPECT_EQ(ReadUeAtBitOffset(test::Hex("00 00"), 0, value), -1);
  EXPECT_EQ(ReadUeAtBitOffset({}, 0, value), -1);
  uint32_t suffix = 0;
  EXPECT_EQ(ReadExpGolombCode(test::Hex("01 FF"), 0, suffix, 1), 15);
  EXPECT_EQ(suffix, 0x7FU);
  EXPECT_EQ(ReadExpGolombCode(test::Hex("01 FF"), 16, suffix, 1), -1);
}

}  // namespace
}  // namespace qx
