/*
 * Checks which bytes FileReader fetches from its stream, by comparing the stream's running byte
 * count after each window. A caller may also read into the span from RoomAt itself and report the
 * length with Keep. Small files are held whole, larger ones only by their latest window.
 */
#include "mpegdemux/transport/file_reader.h"

#include <gtest/gtest.h>

#include "support/memory_stream.h"

namespace qx::test {
namespace {

// The quotient shifts the pattern: bytes 256 apart differ by 1 or 2, so data from a wrong offset
// does not compare equal.
ByteVector Counting(size_t size) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(FileReader, ReadsEachByteOfASmallFileOnce) {
  const ByteVector file = Counting(100'000);
  MemoryStream stream(file);
  ts::FileReader reader(stream);
  // A chunk read in part, then windows that overlap it, each other, and the end of the file.
  const std::span<uint8_t> room = reader.RoomAt(0, 30'000);
  ASSERT_EQ(room.size(), 30'000U);
  stream.Seek(0);
  reader.Keep(0, stream.ReadInto(room.first(10'000)).size());
  const struct {
    uint64_t position;
    size_t size;
    uint64_t readSoFar;
  } kReads[] = {
      {0, 40'000, 40'000},     {60'000, 10'000, 50'000}, {30'000, 50'000, 80'000},
      {5'000, 70'000, 80'000}, {90'000, 20'000, 90'000}, {0, 200'000, 100'000},
      {100'000, 10, 100'000},  {150'000, 10, 100'000},
  };
  // The window from 30,000 to 80,000 lacks only 40,000 to 60,000 and 70,000 to 80,000, hence
  // 30,000 new bytes.
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.position);
    const std::optional<Bytes> bytes = reader.Read(read.position, read.size);
    // A window beyond the end gives an empty span, not a missing one.
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::ranges::equal(*bytes, Slice(file, read.position, read.size)));
    EXPECT_EQ(stream.BytesRead(), read.readSoFar);
  }
}

TEST(FileReader, ReadsALargeFileWindowByWindow) {
  const ByteVector file = Counting(ts::FileReader::kHeldFileLimit + 1);
  MemoryStream stream(file);
  ts::FileReader reader(stream);
  // A chunk read in part; a window where it began reads the rest only, and once more nothing.
  const std::span<uint8_t> room = reader.RoomAt(1'000, 8'000);
  stream.Seek(1'000);
  reader.Keep(1'000, stream.ReadInto(room.first(3'000)).size());
  const struct {
    uint64_t position;
    size_t size;
    uint64_t readSoFar;
  } kReads[] = {
      {1'000, 5'000, 5'000},  {1'000, 5'000, 5'000},           {1'000, 4'000, 5'000},
      {2'000, 5'000, 10'000}, {file.size() - 10, 100, 10'010},
  };
  // The window at 2,000 reads all its 5,000 bytes, though 4,000 of them were just held.
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.position);
    const std::optional<Bytes> bytes = reader.Read(read.position, read.size);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::ranges::equal(*bytes, Slice(file, read.position, read.size)));
    EXPECT_EQ(stream.BytesRead(), read.readSoFar);
  }
}

}  // namespace
}  // namespace qx::test
