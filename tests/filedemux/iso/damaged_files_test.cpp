// Damaged copies of real files: each is parsed whole under the sanitizers, and must neither read
// outside its bytes nor take the demultiplexer down.
#include <random>

#include "filedemux/iso/m4demux.h"
#include "filedemux/iso/sample_table.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

void ParseCopy(ByteVector file) {
  MemoryStream stream(std::move(file));
  M4Demux demux;
  StreamList streams;
  demux.Parse(stream, &streams, nullptr);
}

TEST(DamagedIsoFiles, AreParsedWithoutHarm) {
  std::mt19937 random(7);
  for (const char* name : {"iso/h264_aac.mp4", "iso/fragmented.mp4", "iso/hevc_hdr10.mp4",
                           "iso/mpeg4.mp4", "iso/h264_ac3.mp4", "iso/pcm.mov", "iso/prores.mov"}) {
    SCOPED_TRACE(name);
    const ByteVector original = LoadMedia(name);
    ASSERT_FALSE(original.empty());
    // The boxes that are parsed, rather than the media data, are where damage tells.
    const uint8_t moovType[] = {'m', 'o', 'o', 'v'};
    const size_t moov = FindBytes(original, moovType) - 4;
    ASSERT_LT(moov, original.size());
    const size_t moovSize = U32At(original, moov);
    for (int i = 0; i < 400; ++i) {
      ByteVector copy = original;
      // A few bytes set to values that sizes and counts are made of.
      for (int j = 0; j < 3; ++j) {
        static constexpr uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        copy[moov + random() % moovSize] = kValues[random() % std::size(kValues)];
      }
      copy[random() % copy.size()] = static_cast<uint8_t>(random());
      ParseCopy(std::move(copy));
    }
    for (size_t length = 0; length < original.size(); length += 1 + original.size() / 97) {
      ParseCopy(
          ByteVector(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
    }
  }
}

}  // namespace
}  // namespace qx::test
