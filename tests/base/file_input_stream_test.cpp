#include "base/file_input_stream.h"

#include "support/bytes_builder.h"
#include "support/files.h"

namespace qx::test {
namespace {

TEST(FileInputStream, AFileThatIsNotThereReadsAsNothing) {
  const TempFile gone;
  const Path path = gone.path().string() + "-missing";
  MSFileInputStream stream(Wide(path));
  EXPECT_EQ(stream.GetSize(), 0U);
  EXPECT_FALSE(stream.Seek(10));
  uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0U);
  EXPECT_EQ(stream.GetPosition(), 0U);
  EXPECT_EQ(stream.GetName(), path.string());
}

TEST(FileInputStream, ReadsAndSeeksWhereTheFileIs) {
  const TempFile file(Hex("00 01 02 03 04 05 06 07 08 09"));
  MSFileInputStream stream(Wide(file.path()));
  ASSERT_EQ(stream.GetSize(), 10U);
  uint8_t bytes[8] = {};
  EXPECT_EQ(ToVector(stream.ReadAt(6, bytes)), Hex("06 07 08 09"));
  EXPECT_EQ(stream.GetPosition(), 10U);
  // At the end a read gives nothing and leaves the position.
  EXPECT_EQ(stream.Read(bytes, 8), 0U);
  EXPECT_EQ(stream.GetPosition(), 10U);

  // A position that the system cannot take leaves the position and the next read alone.
  ASSERT_EQ(ToVector(stream.ReadAt(2, {bytes, 2})), Hex("02 03"));
  EXPECT_TRUE(stream.Seek(UINT64_MAX));
  EXPECT_EQ(stream.GetPosition(), 4U);
  EXPECT_TRUE(stream.ReadAt(UINT64_MAX, bytes).empty());
  EXPECT_EQ(ToVector(stream.ReadInto({bytes, 1})), Hex("04"));
}

TEST(FileInputStream, DeliversTheSameBytesAtEveryPlacementOfTheBuffer) {
  // Placements at which a copy from the cached page would be a slow string move go another way;
  // every one must deliver the file as it is, a short read at the end included.
  ByteVector content(3 * 4096 + 100);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const TempFile file(content);
  MSFileInputStream stream(Wide(file.path()));
  std::vector<uint8_t> room(4 * 4096 + 4096);
  const auto base = reinterpret_cast<uintptr_t>(room.data());
  for (const uint64_t position : {uint64_t{0}, uint64_t{4096}, uint64_t{5000}}) {
    for (const size_t distance : {0, 1, 16, 31, 32, 2048}) {
      // The destination lies `distance` bytes past the position, modulo the page.
      const size_t shift = (position + distance - base % 4096 + 4096) % 4096;
      const std::span<uint8_t> buffer(room.data() + shift, 2 * 4096);
      const Bytes read = stream.ReadAt(position, buffer);
      const size_t expected = std::min<size_t>(buffer.size(), content.size() - position);
      ASSERT_EQ(read.size(), expected) << position << " " << distance;
      EXPECT_TRUE(std::ranges::equal(read, Slice(content, position, expected)))
          << position << " " << distance;
      EXPECT_EQ(stream.GetPosition(), position + expected);
    }
  }
}

TEST(FileInputStream, ReachesBeyondFourGibibytes) {
  const TempFile file;
  const uint64_t beyond = (uint64_t{1} << 32) + 3;
  file.WriteAt(beyond, Hex("AB CD"));
  MSFileInputStream stream(Wide(file.path()));
  ASSERT_EQ(stream.GetSize(), beyond + 2);
  uint8_t bytes[4] = {};
  EXPECT_EQ(ToVector(stream.ReadAt(beyond, bytes)), Hex("AB CD"));
}

}  // namespace
}  // namespace qx::test
