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
