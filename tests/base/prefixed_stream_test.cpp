#include "base/prefixed_stream.h"

#include "support/bytes_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using test::Hex;
using test::MemoryStream;

TEST(PrefixedInputStream, ServesItsHeadFromMemoryAndTheRestFromTheFile) {
  MemoryStream file(Hex("00 01 02 03 04 05 06 07 08 09"));
  const ByteVector head = Hex("00 01 02 03");
  PrefixedInputStream stream(file, head);
  uint8_t bytes[6] = {};
  // A read across the end of the head, then one from the file alone.
  EXPECT_EQ(ToVector(stream.ReadAt(2, bytes)), Hex("02 03 04 05 06 07"));
  EXPECT_EQ(stream.GetPosition(), 8U);
  EXPECT_EQ(ToVector(stream.ReadInto(bytes)), Hex("08 09"));
  EXPECT_EQ(file.BytesRead(), 6U);
  // Within the head nothing is read from the file, wherever the file stands.
  EXPECT_EQ(ToVector(stream.ReadAt(1, {bytes, 3})), Hex("01 02 03"));
  EXPECT_EQ(file.BytesRead(), 6U);
  EXPECT_EQ(ToVector(stream.ReadInto({bytes, 2})), Hex("04 05"));
  EXPECT_EQ(stream.GetSize(), 10U);
}

}  // namespace
}  // namespace qx
