// The probe on files that FFmpeg wrote (tests/media/*/recipes.sh).
#include "base/file_input_stream.h"
#include "probe/probe.h"
#include "support/files.h"

namespace qx {
namespace {

TEST(ProbeContainerFormat, RecognisesRealFiles) {
  const struct {
    const char* name;
    uint32_t expected;
  } cases[] = {
      {"probe/mpeg1.m1v", QXPROBEFORMAT_MPEG1_VIDEO_ES},
      {"probe/mpeg2.m2v", QXPROBEFORMAT_MPEG2_VIDEO_ES},
      {"probe/mpeg4.m4v", QXPROBEFORMAT_MPEG4_VIDEO_ES},  // Begins with a visual object sequence.
      {"probe/bare.h264", QXPROBEFORMAT_H264_ES},
      {"probe/bare.hevc", QXPROBEFORMAT_HEVC_ES},
      {"probe/foreign.avi", QXPROBEFORMAT_UNKNOWN},
      {"mxf/h264.mxf", QXPROBEFORMAT_MXF},
      {"mxf/mpeg2.mxf", QXPROBEFORMAT_MXF},
  };
  for (const auto& c : cases) {
    MSFileInputStream stream(test::Wide(test::MediaPath(c.name)));
    // A file without bytes probes as unknown, so an empty foreign.avi would pass its row without
    // this check. ASSERT_GT leaves the test at the first such file, while a failed EXPECT_EQ goes
    // on to the next row.
    ASSERT_GT(stream.GetSize(), 0U) << c.name;
    // The probe gets neither a hint nor the file name, so the bytes alone decide.
    EXPECT_EQ(ProbeContainerFormat(&stream, 0, 0, kProbeWindowSize), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qx
