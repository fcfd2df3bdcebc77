#include "base/reread_cache.h"

#include "support/memory_stream.h"

namespace qx::test {
namespace {

ByteVector Counting(size_t size) {
  ByteVector data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return data;
}

/// What a read at the position gives.
ByteVector ReadAt(InputStream& stream, uint64_t position, uint32_t size) {
  ByteVector buffer(size);
  if (!stream.Seek(position)) return {};
  buffer.resize(stream.Read(buffer.data(), size));
  return buffer;
}

TEST(RereadCache, ServesWhatTheStreamHoldsAndReadsEachLargeStretchOnce) {
  const ByteVector file = Counting(600'000);
  MemoryStream stream(file);
  RereadCache cache(stream);
  const struct {
    uint64_t position;
    uint32_t size;
  } kReads[] = {
      {1'000, 200'000},    // Kept.
      {1'000, 200'000},    // Again, from memory.
      {50'000, 100'000},   // Inside it.
      {150'000, 100'000},  // Past its end: read and kept, in the second place.
      {500'000, 200'000},  // Meets the end of the file: short, kept to the end, in the first.
      {550'000, 90'000},   // From memory, short as well.
      {0, 16},             // Small reads go to the stream.
  };
  for (const auto& [position, size] : kReads) {
    SCOPED_TRACE(position);
    const Bytes expected = Slice(file, position, size);
    EXPECT_EQ(ReadAt(cache, position, size), ToVector(expected));
    EXPECT_EQ(cache.GetPosition(), position + expected.size());
  }
  EXPECT_EQ(stream.BytesRead(), 200'000U + 100'000 + 100'000 + 16);
  // The first stretch gave way to the one at the end; it is read again.
  EXPECT_EQ(ReadAt(cache, 1'000, 200'000), ToVector(Slice(file, 1'000, 200'000)));
  EXPECT_EQ(stream.BytesRead(), 200'000U * 2 + 100'000 + 100'000 + 16);
}

TEST(RereadCache, ReadsGoOnFromWhereTheLastEnded) {
  const ByteVector file = Counting(300'000);
  MemoryStream stream(file);
  RereadCache cache(stream);
  ReadAt(cache, 0, 100'000);
  ReadAt(cache, 0, 70'000);  // From memory, while the stream stands at 100,000.
  ByteVector next(10);
  ASSERT_EQ(cache.Read(next.data(), 10), 10U);
  EXPECT_EQ(next, ToVector(Slice(file, 70'000, 10)));
  // A read that crosses the end of what is kept comes from the stream, at the right place.
  EXPECT_EQ(ReadAt(cache, 99'990, 20), ToVector(Slice(file, 99'990, 20)));
  ByteVector after(10);
  ASSERT_EQ(cache.Read(after.data(), 10), 10U);
  EXPECT_EQ(after, ToVector(Slice(file, 100'010, 10)));
  EXPECT_EQ(cache.GetSize(), file.size());
}

}  // namespace
}  // namespace qx::test
