#include "mpegdemux/transport/ts_mvc.h"

#include "support/bytes_builder.h"
#include "support/memory_stream.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

constexpr uint32_t kPid = 0x100;

// Packets of plain H.264 video, then an access unit with a second view's subset SPS and PPS and
// more video behind it, on one PID among packets of another.
ByteVector SecondViewPackets() {
  ByteVector packets;
  const auto add = [&](uint32_t pid, bool start, Bytes payload) {
    Append(packets, TsPacketOf(pid, start, payload));
  };
  add(kPid, true, PesOf(0xE0, 90'000, Join(Hex("00000109f0 000001 65 88"), Fill(160, 0xAA))));
  add(0x101, true, Fill(184, 0x47));
  add(kPid, true,
      PesOf(0xE0, 93'003,
            Join(Hex("00000109f0 000001 6f 76 00 28 aa bb cc dd 000001 68 ee 3c 80 00000174 8000"),
                 Fill(40, 0xAA), Hex("00000109f0"))));
  add(kPid, true, PesOf(0xE0, 96'006, Fill(160, 0xAA)));
  add(kPid, false, Fill(184, 0xAA));
  add(kPid, false, Fill(184, 0xAA));
  return packets;
}

TEST(MvcScan, FindsTheSecondViewWhereverTheChunksAreCut) {
  const ByteVector packets = SecondViewPackets();
  // Whole, cut inside packets, and one byte at a time.
  for (const size_t chunkSize :
       {packets.size(), size_t{100}, size_t{188}, size_t{250}, size_t{1}}) {
    SCOPED_TRACE(chunkSize);
    StreamInfo video;
    video.m_nCodec = QXVIDEOCODEC_H264_TS;
    ts::MvcScan scan;
    MemoryStream stream(packets);
    ByteVector room(chunkSize);
    for (size_t at = 0; at < packets.size() && !video.m_bMvcInStream; at += chunkSize) {
      stream.Seek(at);
      ts::PartialRead chunk(stream, room);
      scan.OnChunk(chunk, video, kPid, 188);
    }
    EXPECT_TRUE(video.m_bMvcInStream);
    EXPECT_THAT(ToVector(video.m_aMvcSubsetSps.View()),
                ::testing::ElementsAreArray(Hex("000001 6f 76 00 28 aa bb cc dd")));
    EXPECT_THAT(ToVector(video.m_aMvcPps.View()),
                ::testing::ElementsAreArray(Hex("000001 68 ee 3c 80")));
  }
}

}  // namespace
}  // namespace qx::test
