// Every demultiplexer over a device that fails part-way, at many places in each file: the parse
// ends, never out of bounds nor in a loop, whatever it answers.
#include <functional>
#include <memory>

#include "filedemux/iso/m4demux.h"
#include "filedemux/matroska/mkv_demux.h"
#include "filedemux/mxf/mxf_demux.h"
#include "mpegdemux/program/m1_demux.h"
#include "mpegdemux/program/m2_demux.h"
#include "mpegdemux/transport/ts_demux.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

struct Case {
  const char* file;
  std::function<std::unique_ptr<CPDemux>()> make;
};

template <class Demux>
std::unique_ptr<CPDemux> Make() {
  return std::make_unique<Demux>();
}

TEST(StreamFailure, EveryReadMayFail) {
  const Case cases[] = {
      {"iso/h264_aac.mp4", Make<M4Demux>},
      {"iso/fragmented.mp4", Make<M4Demux>},
      {"matroska/h264_aac_subtitles.mkv", Make<MKVDemux>},
      {"matroska/h264_aac_no_cues.mkv", Make<MKVDemux>},
      {"mxf/h264.mxf", Make<MXFDemux>},
      {"program/mpeg2.mpg", Make<M2Demux>},
      {"program/mpeg1.mpg", Make<M1Demux>},
      {"iso/faststart.mp4", Make<M4Demux>},
      {"transport/h264_aac.ts", Make<TSDemux>},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const ByteVector content = LoadMedia(test.file);
    MemoryStream whole(content);
    StreamList expected;
    DefaultStreamIds ids;
    ASSERT_TRUE(test.make()->Parse(whole, &expected, &ids));

    // Every byte of the first kilobyte, where the headers are, then 200 places over the rest.
    const uint64_t size = content.size();
    int hit = 0;
    for (uint64_t failing = 0; failing < size; failing += failing < 1024 ? 1 : size / 200 + 1) {
      SCOPED_TRACE(testing::Message() << "fails at byte " << failing << " of " << size);
      FailingStream stream(content, failing);
      StreamList streams;
      test.make()->Parse(stream, &streams, &ids);
      hit += stream.Failed();
    }
    EXPECT_GT(hit, 1000);  // The device did fail under the parse.
  }
}

}  // namespace
}  // namespace qx::test
