// MXF files that FFmpeg wrote (tests/media/mxf/recipes.sh).
#include "base/file_input_stream.h"
#include "filedemux/mxf/mxf_demux.h"
#include "support/bytes_builder.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

// Keeps the results of one parse after the demuxer and its input stream are gone.
struct MediaFile {
  StreamList streams;
  TimeInfo time;
  // Tells whether GetTimeRange succeeded; check it before reading the time field.
  bool timed = false;
  QXPULLDOWN pulldown = QXPULLDOWN_NONE;

  // Returns the first stream of the kind, or nullptr if there is none. The pointer refers into
  // this object's own list, so the MediaFile must outlive it.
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
  // ASSERT_TRUE can't be used here because it returns without a value, and this function returns a
  // MediaFile. After a failed parse the caller goes on with whatever was filled in, which is why
  // the tests assert that a stream was found before they use it.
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
  // 2 channels of 24 bits make 2 * 3 = 6 bytes per sample frame, and 48000 * 6 gives the 288,000
  // bytes per second below.
  EXPECT_EQ(audio->m_nBlockAlign, 6U);
  EXPECT_EQ(audio->m_nBytesPerSec, 288'000U);
  ASSERT_TRUE(file.timed);
  // Counted in units of 100 ns: 1/50 s is 20 ms, or 200,000 units.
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
  // The MPEG-2 picture track yields no stream record at all, so the sound is the single entry in
  // the list.
  EXPECT_EQ(file.Find(QXSTREAMKIND_VIDEO), nullptr);
  const StreamInfo* audio = file.Find(QXSTREAMKIND_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->m_nChannels, 2U);  // The footer's copy of the descriptor is not counted.
  EXPECT_EQ(file.streams.GetCount(), 1U);
}

TEST(MXFDemuxMedia, DescribesHevcWithHdrMetadata) {
  using test::Hex;
  using test::Join;
  // An x265 stream in a generic container picture element, under a private HEVC coding label.
  const ByteVector stream = test::LoadMedia("mxf/hdr10.hevc");
  const ByteVector label = Hex("060E2B34 0401010C 0E150005 00011000");
  // Each item is a 2-byte tag, a 2-byte length and the value. 3201 announces 0010, the 16 bytes of
  // the label, so a label of another size would shift the items behind it.
  const ByteVector descriptor = Join(Hex("3201 0010"), label, Hex("3001 0008 00000019 00000001"),
                                     Hex("3203 0004 00000040 3202 0004 00000040 320C 0001 00"));
  // Wraps a value in its key and length. 83 is the BER long form, which says that three length
  // bytes follow, so U24 has to write exactly three.
  const auto klv = [](const char* key, Bytes value) {
    return Join(Hex(key), Hex("83"), test::U24(value.size()), value);
  };
  // The keys are those that the key test lists as header partition, CDCI descriptor and generic
  // container picture. The descriptor comes before the picture data that it describes.
  test::MemoryStream file(Join(klv("060E2B34 02050101 0D010201 01020400", test::Fill(88)),
                               klv("060E2B34 02530101 0D010101 01012800", descriptor),
                               klv("060E2B34 01020101 0D010301 15010500", stream), test::Fill(64)));
  MXFDemux demux;
  StreamList streams;
  ASSERT_TRUE(demux.Parse(file, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  const StreamInfo& video = *streams.GetAt(0);
  EXPECT_EQ(video.m_nCodec, QXVIDEOCODEC_HEVC);
  EXPECT_EQ(video.m_nProfile, 5U);  // Main 10.
  // HEVC codes a level as 30 times its number, so 30 is level 1.
  EXPECT_EQ(video.m_nLevel, 30U);
  EXPECT_FALSE(video.m_aVps.empty());
  EXPECT_FALSE(video.m_aSequenceHeader.empty());
  EXPECT_FALSE(video.m_aPictureHeader.empty());
  // The flags are asserted before the values they cover. The descriptor built above holds no light
  // levels, so these must have been read from the HEVC stream itself.
  ASSERT_TRUE(video.m_bColourInfo);
  EXPECT_EQ(video.m_colour.m_nBitDepth, 10U);
  EXPECT_EQ(video.m_colour.m_nTransferCharacteristics, kTransferPq);
  const HdrStaticMetadata& hdr = video.m_colour.m_hdr;
  ASSERT_TRUE(hdr.m_bContentLightLevel);
  EXPECT_EQ(hdr.m_nMaxCll, 1000U);
  EXPECT_EQ(hdr.m_nMaxFall, 400U);
  ASSERT_TRUE(hdr.m_bMasteringDisplay);
  // HEVC gives mastering luminance in steps of 0.0001 cd/m2: 10,000,000 is 1000 cd/m2 and 50 is
  // 0.005 cd/m2.
  EXPECT_EQ(hdr.m_nMaxLuminance, 10'000'000U);
  EXPECT_EQ(hdr.m_nMinLuminance, 50U);
}

}  // namespace
}  // namespace qx
