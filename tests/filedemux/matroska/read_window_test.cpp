#include "filedemux/matroska/read_window.h"

#include "support/bytes_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using test::MemoryStream;

ByteVector Counting(size_t size) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

TEST(MkvReadWindow, FillsWhatIsMissingUpToTheEndOfTheFile) {
  MemoryStream stream(Counting(100));
  MkvReadWindow window(1024);
  ASSERT_TRUE(window.Ready());
  ASSERT_TRUE(stream.Seek(90));
  EXPECT_TRUE(FillWindow(window, stream, 16, 1024));  // 10 bytes before the end.
  EXPECT_EQ(window.ValidEnd(), 10u);
  EXPECT_EQ(stream.BytesRead(), 10u);
  EXPECT_EQ(U8At(window.View(0, 10), 9), 99);
  EXPECT_FALSE(FillWindow(window, stream, 16, 1024));  // Nothing more to read.
}

TEST(MkvReadWindow, ReadsNothingWhenLoadedOrBeyondTheLimit) {
  MemoryStream stream(Counting(100));
  MkvReadWindow window(1024);
  ASSERT_TRUE(FillWindow(window, stream, 32, 1024));
  window.setFilePointer(8, libebml::seek_beginning);
  EXPECT_TRUE(FillWindow(window, stream, 24, 1024));
  EXPECT_EQ(stream.BytesRead(), 32u);
  EXPECT_FALSE(FillWindow(window, stream, 60, 64));
  EXPECT_EQ(stream.BytesRead(), 32u);
  // The limit cannot exceed the buffer, and a size near 2^64 does not wrap.
  EXPECT_FALSE(FillWindow(window, stream, 2000, UINT64_MAX));
  EXPECT_FALSE(FillWindow(window, stream, UINT64_MAX - 4, UINT64_MAX));
  EXPECT_EQ(stream.BytesRead(), 32u);
}

TEST(MkvReadWindow, BytesReadAheadBecomeValidOnlyWhenNeeded) {
  MemoryStream stream(Counting(100));
  MkvReadWindow window(1024);
  ASSERT_TRUE(FillWindow(window, stream, 16, 1024, 64));
  // The libraries see the 16 bytes asked for, as without reading ahead; the rest waits.
  EXPECT_EQ(window.ValidEnd(), 16u);
  EXPECT_EQ(window.LoadedEnd(), 64u);
  uint8_t buffer[32] = {};
  window.setFilePointer(8, libebml::seek_beginning);
  EXPECT_EQ(window.read(buffer, 32), 8u);
  // What was read ahead serves the next requests without a read, and stepping over bytes within
  // it leaves the stream where it stands.
  window.setFilePointer(16, libebml::seek_beginning);
  EXPECT_TRUE(FillWindow(window, stream, 20, 1024, 64));
  EXPECT_EQ(window.ValidEnd(), 36u);
  window.SkipData(50);
  EXPECT_TRUE(FillWindow(window, stream, 10, 1024, 64));
  EXPECT_EQ(stream.Reads(), 1u);
  EXPECT_EQ(U8At(window.View(50, 10), 9), 59);
  // Beyond it the stream continues behind the bytes read ahead, up to the end of the file.
  window.setFilePointer(60, libebml::seek_beginning);
  EXPECT_TRUE(FillWindow(window, stream, 30, 1024, 64));
  EXPECT_EQ(window.ValidEnd(), 90u);
  EXPECT_EQ(U8At(window.View(60, 30), 29), 89);
  EXPECT_EQ(window.LoadedEnd(), 100u);
}

TEST(MkvReadWindow, ReadsStayInsideTheLoadedBytes) {
  MemoryStream stream(Counting(100));
  MkvReadWindow window(64);
  ASSERT_TRUE(FillWindow(window, stream, 20, 64));
  uint8_t buffer[64] = {};
  window.setFilePointer(15, libebml::seek_beginning);
  EXPECT_EQ(window.read(buffer, 64), 5u);
  EXPECT_EQ(buffer[0], 15);
  // A pointer past the data, or far beyond the buffer, reads nothing.
  window.setFilePointer(1000, libebml::seek_current);
  EXPECT_EQ(window.read(buffer, 64), 0u);
  window.setFilePointer(INT64_MAX, libebml::seek_current);
  window.setFilePointer(INT64_MAX, libebml::seek_current);
  EXPECT_EQ(window.read(buffer, 64), 0u);
  window.setFilePointer(INT64_MIN, libebml::seek_end);
  EXPECT_EQ(window.getFilePointer(), 0u);
  // Writes stop at the buffer's end.
  window.setFilePointer(60, libebml::seek_beginning);
  EXPECT_EQ(window.write(buffer, 64), 4u);
}

TEST(MkvReadWindow, BytesSteppedOverAreNeverRead) {
  MemoryStream stream(Counting(200));
  MkvReadWindow window(128);
  ASSERT_TRUE(FillWindow(window, stream, 16, 128));
  window.SkipData(100);
  ASSERT_TRUE(stream.Seek(100));
  EXPECT_TRUE(window.View(50, 10).empty());
  ASSERT_TRUE(FillWindow(window, stream, 16, 128));
  EXPECT_EQ(window.ValidEnd(), 116u);
  EXPECT_EQ(U8At(window.View(100, 16), 0), 100);
  uint8_t buffer[8];
  window.setFilePointer(96, libebml::seek_beginning);
  EXPECT_EQ(window.read(buffer, 8), 0u);
  // Stepping past the buffer leaves nothing to load.
  window.SkipData(500);
  EXPECT_FALSE(FillWindow(window, stream, 16, 1000));
}

}  // namespace
}  // namespace qx
