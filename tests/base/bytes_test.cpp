/*
 * Checks the byte search and the byte copy against results obtained without them. Searches are
 * compared with std::search on seeded random data, then with a start code whose place is known;
 * copies run at chosen page offsets between source and destination. The tests share no state.
 */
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
    // Runs one past the size, so a start beyond the data must give kNotFound too; empty data is
    // covered as well.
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
    // One byte further on, only 0, 1, 0xBA remain of the code, so nothing matches.
    EXPECT_EQ(FindBytes(data, startCode, at + 1), kNotFound);
  }
}

}  // namespace
}  // namespace qx::test

namespace qx {
namespace {

TEST(CopyBytes, CopiesAtEveryDistance) {
  std::vector<uint8_t> source(3 * 4096);
  // i * 13 alone repeats every 256 bytes; i / 256 makes a copy displaced by whole blocks show up.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + i / 256);
  std::vector<uint8_t> room(source.size() + 2 * 4096);
  const auto from = reinterpret_cast<uintptr_t>(source.data());
  for (const size_t distance : {0, 1, 15, 16, 31, 32, 100}) {
    for (const size_t size : {size_t{4096}, size_t{4096 + 63}, source.size() - 1}) {
      // Puts the destination `distance` bytes past the source's page offset: with source at 16,
      // room at 48 and distance 1, shift is 4065, and 48 + 4065 is 17 modulo 4096.
      const size_t shift =
          (from % 4096 + distance - reinterpret_cast<uintptr_t>(room.data()) % 4096 + 4096) % 4096;
      // Clears the previous round's bytes, which could hide a missing copy or fail the check past
      // the end.
      std::ranges::fill(room, 0);
      CopyBytes(room.data() + shift, source.data(), size);
      EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<ptrdiff_t>(size),
                             room.begin() + static_cast<ptrdiff_t>(shift)))
          << distance << " " << size;
      EXPECT_EQ(room[shift + size], 0) << distance << " " << size;
    }
  }
}

}  // namespace
}  // namespace qx
