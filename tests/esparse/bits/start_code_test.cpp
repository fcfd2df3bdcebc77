/*
 * Checks that a start code search with a predicate returns the offset of the first prefix whose
 * code the predicate takes.
 */
#include "esparse/bits/start_code.h"

#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Fill;
using test::Hex;
using test::Join;

// ISO/IEC 13818-2 6.2.1: the codes of a picture, a GOP and a sequence header, not of a slice.
bool IsPictureLayerCode(uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB8; }

TEST(FindStartCodeWhere, PassesOverTheStartCodesItDoesNotTake) {
  // Offsets point at the first 00 of the prefix: two slices of five bytes put the picture at 10. A
  // prefix cut off before its code counts as found, since the predicate has no code to refuse.
  const struct {
    const char* name;
    ByteVector data;
    size_t expected;
  } cases[] = {
      {"slices before a picture", Join(Hex("000001 01 55 000001 02 77"), Hex("000001 00 10")), 10},
      {"a long run of coded bytes before it", Join(Fill(300, 0x01), Hex("000001 B3")), 300},
      {"a zero before the prefix", Hex("00 00 00 01 B8"), 1},
      {"a prefix that the data ends before its code", Hex("000001 01 33 000001"), 5},
      {"only slices", Hex("000001 01 22 000001 AF 00"), kNotFound},
      {"no prefix", Fill(100, 0xFF), kNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindStartCodeWhere(c.data, 0, IsPictureLayerCode), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qx
