#include "base/bytes.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace qx::test {
namespace {

// FindBytes against a plain search: patterns of 2 to 5 bytes over data made of few byte values (so
// that partial matches are common), placed at every distance from the blocks' edges, from every
// starting offset.
TEST(FindBytes, FindsWhatAPlainSearchFinds) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> value(0, 3);
  for (int round = 0; round < 200; ++round) {
    ByteVector data(static_cast<size_t>(random() % 300));
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(value(random));
    ByteVector pattern(2 + random() % 4);
    for (uint8_t& byte : pattern) byte = static_cast<uint8_t>(value(random));
    for (size_t from = 0; from <= data.size() + 1; from += 1 + random() % 7) {
      const auto start = data.begin() + static_cast<ptrdiff_t>(std::min(from, data.size()));
      const auto found = std::search(start, data.end(), pattern.begin(), pattern.end());
      const size_t expected = from > data.size() || found == data.end()
                                  ? kNotFound
                                  : static_cast<size_t>(found - data.begin());
      ASSERT_EQ(FindBytes(data, pattern, from), expected) << "round " << round << " from " << from;
    }
  }
}

TEST(FindBytes, AStartCodeAtEachPlaceOfALongBuffer) {
  const uint8_t startCode[] = {0, 0, 1, 0xBA};
  for (size_t at = 0; at + sizeof(startCode) <= 300; ++at) {
    ByteVector data(300, 0xBA);  // The last byte everywhere, its pair nowhere else.
    std::copy(std::begin(startCode), std::end(startCode),
              data.begin() + static_cast<ptrdiff_t>(at));
    EXPECT_EQ(FindBytes(data, startCode), at);
    EXPECT_EQ(FindBytes(data, startCode, at + 1), kNotFound);
  }
}

}  // namespace
}  // namespace qx::test
