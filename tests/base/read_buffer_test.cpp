#include "base/read_buffer.h"

#include "support/memory_stream.h"

namespace qx::test {
namespace {

// A buffer holding `held` bytes from position 0 on, each byte its index.
CReadBuffer Holding(uint32_t capacity, uint32_t chunk, size_t held) {
  CReadBuffer buffer;
  EXPECT_TRUE(buffer.Allocate(capacity, chunk));
  const std::span<uint8_t> room = buffer.GetWritePointer();
  for (size_t i = 0; i < held; ++i) room[i] = static_cast<uint8_t>(i);
  EXPECT_TRUE(buffer.CommitWrite(held));
  return buffer;
}

TEST(ReadBuffer, CompactsOnlyWhenAnotherChunkWouldNotFit) {
  CReadBuffer full = Holding(20'480, 4096, 17'000);
  ASSERT_TRUE(full.Consume(1000));
  // The unread bytes moved to the front, so the room behind them is a chunk again.
  EXPECT_EQ(full.GetReadPointer().size(), 16'000U);
  EXPECT_EQ(full.GetReadPointer()[0], static_cast<uint8_t>(1000));
  EXPECT_EQ(full.GetWritePointer().size(), 20'480U - 16'000U);

  CReadBuffer roomy = Holding(20'480, 4096, 10'000);
  ASSERT_TRUE(roomy.Consume(1000));
  EXPECT_EQ(roomy.GetReadPointer().size(), 9000U);
  EXPECT_EQ(roomy.GetWritePointer().size(), 20'480U - 10'000U);
}

TEST(ReadBuffer, RefusesWhatWouldBreakIt) {
  CReadBuffer buffer = Holding(100, 10, 60);
  EXPECT_FALSE(buffer.CommitWrite(40));  // Exactly the room: the buffer would be full.
  EXPECT_TRUE(buffer.CommitWrite(39));
  EXPECT_FALSE(buffer.Consume(100));
  EXPECT_EQ(buffer.GetReadPointer().size(), 99U);
  EXPECT_TRUE(buffer.Consume(99));
  EXPECT_TRUE(buffer.GetReadPointer().empty());
}

TEST(ReadBuffer, DropsAChunkThatFindsNoRoom) {
  const ByteVector file(100'000, 0x5A);
  MemoryStream stream(file);
  CReadBuffer buffer = Holding(327'680, 65'536, 300'000);
  // The read takes only the room, and its bytes are not kept.
  EXPECT_EQ(buffer.Fill(stream), 27'680U);
  EXPECT_EQ(buffer.GetReadPointer().size(), 300'000U);
  EXPECT_EQ(stream.GetPosition(), 27'680U);
}

}  // namespace
}  // namespace qx::test
