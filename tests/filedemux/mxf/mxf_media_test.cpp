// MXF files that FFmpeg wrote (tests/media/mxf/recipes.sh).
#include "base/file_input_stream.h"
#include "filedemux/mxf/mxf_demux.h"
#include "support/files.h"

namespace qx {
namespace {

struct MediaFile {
  StreamList streams;
  TimeInfo time;
  bool timed = false;
  QXPULLDOWN pulldown = QXPULLDOWN_NONE;

  const StreamInfo* Find(QXSTREAMKIND kind) const {
    for (const StreamInfo& stream : streams) {
      if (stream.m_nKind == kind) return &stream;
    }
    return nullptr;
  }
};

MediaFile ParseMedia(std::string_view name) {
  MSFileInputStream stream(test::Wide(test::MediaPath(name)));
  MXFDemux demux;
  MediaFile file;
  DefaultStreamIds ids;
  EXPECT_TRUE(demux.Parse(stream, &file.streams, &ids)) << name;
  file.timed = demux.GetTimeRange(&file.time);
  file.pulldown = demux.GetPulldownMode();
  return file;
}

TEST(MXFDemuxMedia, DescribesH264AndPcm) {
  const MediaFile file = ParseMedia("mxf/h264.mxf");
  const StreamInfo* video = file.Find(QXSTREAMKIND_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->m_nCodec, QXVIDEOCODEC_H264);
  EXPECT_EQ(video->m_nWidth, 160U);
  EXPECT_EQ(video->m_nHeight, 90U);
  EXPECT_DOUBLE_EQ(video->m_fFrameRate, 50.0);
  EXPECT_TRUE(video->m_bProgressive);
  EXPECT_EQ(video->m_nProfile, 2U);  // High.
  EXPECT_EQ(video->m_nLevel, 11U);   // From the sequence parameter set.
  EXPECT_FALSE(video->m_aSequenceHeader.empty());
  EXPECT_FALSE(video->m_aPictureHeader.empty());
  EXPECT_EQ(video->m_colour.m_nBitDepth, 8U);

  const StreamInfo* audio = file.Find(QXSTREAMKIND_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->m_nChannels, 2U);
  EXPECT_EQ(audio->m_nSampleRate, 48000U);
  EXPECT_EQ(audio->m_nBitsPerSample, 24U);
  EXPECT_EQ(audio->m_nBlockAlign, 6U);
  EXPECT_EQ(audio->m_nBytesPerSec, 288'000U);
  ASSERT_TRUE(file.timed);
  EXPECT_EQ(file.time.m_nVideoFrameDuration, 200'000U);
}

TEST(MXFDemuxMedia, DescribesInterlacedH264) {
  const MediaFile file = ParseMedia("mxf/interlaced.mxf");
  const StreamInfo* video = file.Find(QXSTREAMKIND_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->m_nWidth, 320U);
  EXPECT_EQ(video->m_nHeight, 240U);
  EXPECT_FALSE(video->m_bProgressive);
  EXPECT_EQ(video->m_nInterlaceMode, 1U);  // MBAFF, as x264 codes interlaced pictures.
  const StreamInfo* audio = file.Find(QXSTREAMKIND_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->m_nBitsPerSample, 16U);
}

TEST(MXFDemuxMedia, DescribesOnlyTheSoundBesideMpeg2Video) {
  const MediaFile file = ParseMedia("mxf/mpeg2.mxf");
  EXPECT_EQ(file.Find(QXSTREAMKIND_VIDEO), nullptr);
  const StreamInfo* audio = file.Find(QXSTREAMKIND_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->m_nChannels, 2U);  // The footer's copy of the descriptor is not counted.
  EXPECT_EQ(file.streams.GetCount(), 1U);
}

}  // namespace
}  // namespace qx
