#include "filedemux/mxf/mxf_demux.h"

#include "support/bytes_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using test::Fill;
using test::Hex;
using test::Join;
using test::MemoryStream;
using test::Repeat;
using test::U16;
using test::U32;
using test::U64;
using test::U8;

const ByteVector kHeaderPartition = Hex("060E2B34 02050101 0D010201 01020400");
const ByteVector kBodyPartition = Hex("060E2B34 02050101 0D010201 01030400");
const ByteVector kFooterPartition = Hex("060E2B34 02050101 0D010201 01040400");
const ByteVector kFill = Hex("060E2B34 01010102 03010210 01000000");
const ByteVector kCdciDescriptor = Hex("060E2B34 02530101 0D010101 01012800");
const ByteVector kMpegDescriptor = Hex("060E2B34 02530101 0D010101 01015100");
const ByteVector kSoundDescriptor = Hex("060E2B34 02530101 0D010101 01014200");
const ByteVector kAes3Descriptor = Hex("060E2B34 02530101 0D010101 01014700");
const ByteVector kWaveDescriptor = Hex("060E2B34 02530101 0D010101 01014800");
const ByteVector kPictureElement = Hex("060E2B34 01020101 0D010301 15010500");
const ByteVector kSoundElement = Hex("060E2B34 01020101 0D010301 16010101");

const ByteVector kH264HighLabel = Hex("060E2B34 0401010D 04010202 01314001");
const ByteVector kMpeg2LongGopLabel = Hex("060E2B34 04010103 04010202 01040300");

// A KLV item with a 4-byte BER length, as most writers code it.
ByteVector Klv(Bytes key, Bytes value) {
  return Join(key, U8(0x83), test::U24(value.size()), value);
}

ByteVector Tag(uint16_t tag, Bytes value) { return Join(U16(tag), U16(value.size()), value); }
ByteVector Rational(uint32_t num, uint32_t den) { return Join(U32(num), U32(den)); }

ByteVector Partition(Bytes key = kHeaderPartition) { return Klv(key, Fill(88)); }

ByteVector Picture(Bytes label = kH264HighLabel, uint8_t layout = 0, uint64_t duration = 300) {
  return Klv(
      kCdciDescriptor,
      Join(Tag(0x3006, U32(2)), Tag(0x3001, Rational(30000, 1001)), Tag(0x3002, U64(duration)),
           Tag(0x3203, U32(1920)), Tag(0x3202, U32(1080)), Tag(0x320C, U8(layout)),
           Tag(0x320E, Rational(16, 9)), Tag(0x3201, label), Tag(0x3301, U32(8))));
}

// Clip-wrapped sound: its edit rate is the sampling rate.
ByteVector Sound(Bytes key, uint32_t channels, uint32_t bits = 24) {
  return Klv(key, Join(Tag(0x3006, U32(3)), Tag(0x3001, Rational(48000, 1)),
                       Tag(0x3002, U64(480'480)), Tag(0x3D03, Rational(48000, 1)),
                       Tag(0x3D07, U32(channels)), Tag(0x3D01, U32(bits))));
}

struct Parsed {
  bool ok = false;
  StreamList streams;
  TimeInfo time;
  bool timed = false;

  const StreamInfo* Find(QXSTREAMKIND kind) const {
    for (const StreamInfo& stream : streams) {
      if (stream.m_nKind == kind) return &stream;
    }
    return nullptr;
  }
  size_t Count(QXSTREAMKIND kind) const {
    return std::ranges::count(streams, kind, &StreamInfo::m_nKind);
  }
};

Parsed Parse(const ByteVector& file) {
  MemoryStream stream(file);
  MXFDemux demux;
  Parsed parsed;
  DefaultStreamIds ids;
  parsed.ok = demux.Parse(stream, &parsed.streams, &ids);
  parsed.timed = demux.GetTimeRange(&parsed.time);
  return parsed;
}

TEST(MXFDemux, DescribesAPictureDescriptor) {
  const Parsed parsed = Parse(Join(Partition(), Picture(kH264HighLabel, 1), Fill(64)));
  ASSERT_TRUE(parsed.ok);
  const StreamInfo* video = parsed.Find(QXSTREAMKIND_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->m_nStreamID, 2U);
  EXPECT_EQ(video->m_nCodec, QXVIDEOCODEC_H264);
  EXPECT_EQ(video->m_nProfile, 2U);
  EXPECT_DOUBLE_EQ(video->m_fFrameRate, 29.97);
  EXPECT_EQ(video->m_rtFrameDuration, 333'667);
  EXPECT_EQ(video->m_nWidth, 1920U);
  EXPECT_EQ(video->m_nHeight, 2160U);  // Separate fields: the height of one field.
  EXPECT_FALSE(video->m_bProgressive);
  EXPECT_EQ(video->m_nAspectX, 16U);
  EXPECT_EQ(video->m_nAspectY, 9U);
  EXPECT_EQ(video->m_nDisplayAspectX, 16U);
  EXPECT_EQ(video->m_nDisplayAspectY, 9U);
  EXPECT_EQ(video->m_colour.m_nBitDepth, 8U);
  EXPECT_EQ(video->m_nBitRate, 0U);  // Without sound.
  ASSERT_TRUE(parsed.timed);
  EXPECT_EQ(parsed.time.m_rtVideoEnd, 100'100'100);
  EXPECT_EQ(parsed.time.m_nVideoFrameDuration, 333'667U);
}

TEST(MXFDemux, DescribesOnlyH264AndHevcPictures) {
  const Parsed parsed = Parse(Join(Partition(), Picture(kMpeg2LongGopLabel), Fill(64)));
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.Find(QXSTREAMKIND_VIDEO), nullptr);
  EXPECT_FALSE(parsed.timed);
}

TEST(MXFDemux, OneSoundRecordStandsForAllDescriptors) {
  // Three pictures in 200 KB: the bit rate of the file is above that of the sound.
  const ByteVector file = Join(Partition(), Picture(kH264HighLabel, 0, 3),
                               Repeat(Sound(kAes3Descriptor, 1), 8), Fill(200'000));
  const Parsed parsed = Parse(file);
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.Count(QXSTREAMKIND_AUDIO), 1U);
  const StreamInfo& audio = *parsed.Find(QXSTREAMKIND_AUDIO);
  EXPECT_EQ(audio.m_nCodec, QXAUDIOCODEC_PCM_LE);
  EXPECT_EQ(audio.m_nChannels, 8U);
  EXPECT_EQ(audio.m_nSampleRate, 48000U);
  EXPECT_EQ(audio.m_nBitsPerSample, 24U);
  EXPECT_EQ(audio.m_nBlockAlign, 24U);
  EXPECT_EQ(audio.m_nBytesPerSec, 1'152'000U);
  EXPECT_EQ(parsed.time.m_rtAudioEnd, 100'100'000);
  EXPECT_EQ(parsed.time.m_nAudioFrameDuration, 208U);
  // The file's bits over the pictures' duration, less the 9,216,000 bit/s of the sound.
  ASSERT_EQ(parsed.time.m_rtVideoEnd, 1'001'001);
  const float seconds = 0.1001001F;
  const auto expected =
      static_cast<uint32_t>(static_cast<float>(file.size()) * 8.0F / seconds - 9'216'000.0F);
  EXPECT_EQ(parsed.Find(QXSTREAMKIND_VIDEO)->m_nBitRate, expected);
}

TEST(MXFDemux, TellsSoundDescriptorsApart) {
  const Parsed generic = Parse(Join(Partition(), Sound(kSoundDescriptor, 2), Fill(64)));
  ASSERT_TRUE(generic.ok);
  ASSERT_NE(generic.Find(QXSTREAMKIND_AUDIO), nullptr);
  EXPECT_EQ(generic.Find(QXSTREAMKIND_AUDIO)->m_nCodec, QXCODEC{0});
  EXPECT_EQ(generic.Find(QXSTREAMKIND_AUDIO)->m_nChannels, 2U);

  // SMPTE ST 382: the items of an AES3 descriptor, and PCM too.
  const Parsed wave = Parse(Join(Partition(), Sound(kWaveDescriptor, 2), Fill(64)));
  ASSERT_TRUE(wave.ok);
  ASSERT_NE(wave.Find(QXSTREAMKIND_AUDIO), nullptr);
  EXPECT_EQ(wave.Find(QXSTREAMKIND_AUDIO)->m_nCodec, QXAUDIOCODEC_PCM_LE);
  EXPECT_EQ(wave.Find(QXSTREAMKIND_AUDIO)->m_nChannels, 2U);
}

TEST(MXFDemux, CountsTheSoundDurationInEditUnits) {
  // Frame-wrapped sound: 250 edit units of 25 per second are 10 s, not 250 samples at 48 kHz.
  const auto sound = [](Bytes sampleRate) {
    return Klv(kAes3Descriptor, Join(sampleRate, Tag(0x3002, U64(250)),
                                     Tag(0x3D03, Rational(48000, 1)), Tag(0x3D07, U32(2))));
  };
  const Parsed framed = Parse(Join(Partition(), sound(Tag(0x3001, Rational(25, 1))), Fill(64)));
  ASSERT_TRUE(framed.timed);
  EXPECT_EQ(framed.time.m_rtAudioEnd, 100'000'000);
  EXPECT_EQ(framed.time.m_nAudioFrameDuration, 208U);  // Still a sample's duration.
  // Without a Sample Rate the sampling rate counts.
  const Parsed unstated = Parse(Join(Partition(), sound({}), Fill(64)));
  EXPECT_EQ(unstated.time.m_rtAudioEnd, 52'083);
}

TEST(MXFDemux, KeepsTheSoundTimesBeforeAnUndescribedPicture) {
  // The time record does not hang on the order of the descriptors.
  for (const bool soundFirst : {true, false}) {
    const ByteVector picture = Picture(kMpeg2LongGopLabel);
    const ByteVector sound = Sound(kAes3Descriptor, 2);
    const Parsed parsed = Parse(soundFirst ? Join(Partition(), sound, picture, Fill(64))
                                           : Join(Partition(), picture, sound, Fill(64)));
    ASSERT_TRUE(parsed.timed) << soundFirst;
    EXPECT_EQ(parsed.time.m_rtAudioEnd, 100'100'000) << soundFirst;
    EXPECT_EQ(parsed.time.m_rtVideoEnd, 0) << soundFirst;
    EXPECT_EQ(parsed.time.m_nVideoFrameDuration, 0U) << soundFirst;
  }
}

TEST(MXFDemux, MatchesCodingLabelsWithoutTheirVersionByte) {
  // SMPTE ST 298: byte 7 is the registry's version. FFmpeg writes 0A in the H.264 labels.
  const Parsed parsed =
      Parse(Join(Partition(), Picture(Hex("060E2B34 0401010A 04010202 01314001")), Fill(64)));
  ASSERT_NE(parsed.Find(QXSTREAMKIND_VIDEO), nullptr);
  EXPECT_EQ(parsed.Find(QXSTREAMKIND_VIDEO)->m_nProfile, 2U);  // High.
  EXPECT_EQ(parsed.time.m_rtVideoEnd, 100'100'100);
}

TEST(MXFDemux, FindsTheHeaderPartitionAfterARunIn) {
  EXPECT_TRUE(Parse(Join(Fill(1000, 0x11), Partition(), Picture(), Fill(64))).ok);
  EXPECT_FALSE(Parse(Join(Fill(0x10010, 0x11), Partition(), Picture(), Fill(64))).ok);
}

TEST(MXFDemux, ReadsEveryFormOfLength) {
  // A partition pack whose length is coded 83 00 01 00, and one in the short form.
  EXPECT_TRUE(Parse(Join(kHeaderPartition, Hex("83000100"), Fill(256), Picture(), Fill(64))).ok);
  EXPECT_TRUE(Parse(Join(kHeaderPartition, Hex("58"), Fill(88), Picture(), Fill(64))).ok);
  // Nine length bytes, the first of them 0.
  EXPECT_TRUE(
      Parse(Join(kHeaderPartition, Hex("89 00 0000000000000058"), Fill(88), Picture(), Fill(64)))
          .ok);
  // A length of 0 ends the walk.
  EXPECT_FALSE(Parse(Join(kHeaderPartition, Hex("00"), Picture(), Fill(64))).ok);
}

TEST(MXFDemux, KeepsLengthsOf64Bits) {
  // A fill item of 4 GiB + 16 bytes: cut to 32 bits, its length would lead to the descriptor.
  const ByteVector file =
      Join(Partition(), kFill, Hex("88 0000000100000010"), Fill(16), Picture(), Fill(64));
  EXPECT_FALSE(Parse(file).ok);
  // A length that would take the position round to where it stands.
  const Parsed wrapped =
      Parse(Join(Partition(), Picture(), kFill, Hex("88 FFFFFFFFFFFFFFE7"), Fill(64)));
  EXPECT_TRUE(wrapped.ok);
}

TEST(MXFDemux, StopsAtABodyPartitionBeforeAnyPicture) {
  EXPECT_FALSE(Parse(Join(Partition(), Partition(kBodyPartition), Picture(), Fill(64))).ok);
  const Parsed sound = Parse(
      Join(Partition(), Sound(kAes3Descriptor, 2), Partition(kBodyPartition), Picture(), Fill(64)));
  EXPECT_TRUE(sound.ok);
  EXPECT_EQ(sound.Find(QXSTREAMKIND_VIDEO), nullptr);
}

TEST(MXFDemux, CountsOnlyTheDescriptorsBeforeTheEssence) {
  // The footer repeats the header metadata; its descriptors must not add channels.
  const ByteVector metadata = Join(Picture(kMpeg2LongGopLabel), Sound(kAes3Descriptor, 2));
  const ByteVector file =
      Join(Partition(), metadata, Partition(kBodyPartition), Klv(kPictureElement, Fill(500)),
           Klv(kSoundElement, Fill(100)), Partition(kFooterPartition), metadata, Fill(64));
  const Parsed parsed = Parse(file);
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.Count(QXSTREAMKIND_AUDIO), 1U);
  EXPECT_EQ(parsed.Find(QXSTREAMKIND_AUDIO)->m_nChannels, 2U);
}

TEST(MXFDemux, ChoosesTheTimedDescriptorById) {
  const ByteVector file =
      Join(Partition(), Sound(kAes3Descriptor, 2),
           Klv(kAes3Descriptor, Join(Tag(0x3D03, Rational(48000, 1)), Tag(0x3002, U64(96000)))),
           Fill(64));
  MemoryStream stream(file);
  MXFDemux demux;
  StreamList streams;
  DefaultStreamIds ids{0, 2};
  ASSERT_TRUE(demux.Parse(stream, &streams, &ids));
  TimeInfo time;
  ASSERT_TRUE(demux.GetTimeRange(&time));
  EXPECT_EQ(time.m_rtAudioEnd, 20'000'000);

  // Without ids nothing is timed.
  MXFDemux untimed;
  StreamList more;
  stream.Seek(0);
  ASSERT_TRUE(untimed.Parse(stream, &more, nullptr));
  EXPECT_FALSE(untimed.GetTimeRange(&time));
  EXPECT_FALSE(untimed.GetTimeRange(nullptr));
}

// An H.264 sequence parameter set (ITU-T H.264 7.3.2.1) of 320x240 whose VUI has
// pic_struct_present_flag, so that pic_timing carries a pic_struct.
ByteVector PicStructSps() {
  test::BitWriter sps;
  sps.Bits(0x67, 8).Bits(66, 8).Bits(0, 8).Bits(30, 8);  // Baseline, level 3.
  sps.Ue(0).Ue(0).Ue(2).Ue(1).Flag(false).Ue(19).Ue(14);
  sps.Flag(true).Flag(true).Flag(false);                // frame_mbs_only, direct_8x8, no crop.
  sps.Flag(true);                                       // vui_parameters_present_flag
  sps.Flag(false).Flag(false).Flag(false).Flag(false);  // aspect, overscan, signal, chroma loc.
  sps.Flag(false).Flag(false).Flag(false);              // timing, NAL and VCL HRD.
  sps.Flag(true).Flag(false);                           // pic_struct_present, no restriction.
  sps.Flag(true);                                       // rbsp_stop_one_bit
  return sps.Done();
}

TEST(MXFDemux, TakesFrameDoublingFromThePictureTiming) {
  // pic_struct 7 (4 bits) and two clear clock_timestamp_flags, then payload alignment.
  const ByteVector element =
      Join(Hex("00000001 09F0 000001"), PicStructSps(),
           Hex("000001 68CE3880 000001 06 0101 72 80 000001 658884"), Fill(64, 0x11));
  const ByteVector picture =
      Klv(kCdciDescriptor, Join(Tag(0x3001, Rational(60000, 1001)), Tag(0x3201, kH264HighLabel),
                                Tag(0x3203, U32(320)), Tag(0x3202, U32(240)), Tag(0x320C, U8(0))));
  MemoryStream stream(Join(Partition(), picture, Klv(kPictureElement, element), Fill(64)));
  MXFDemux demux;
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_EQ(streams.GetCount(), 1U);
  const StreamInfo& video = *streams.GetAt(0);
  EXPECT_EQ(video.m_nProfile, 0U);  // Baseline, from the parameter set.
  EXPECT_EQ(video.m_nLevel, 30U);
  EXPECT_EQ(demux.GetPulldownMode(), QXPULLDOWN_FRAME_DOUBLING);
  EXPECT_DOUBLE_EQ(video.m_fFrameRate, 59.94 / 2);
  EXPECT_EQ(video.m_aPictureHeader.View()[3], 0x68);
}

TEST(MXFDemux, TakesTheBitDepthOfHevcFromItsLuma) {
  // An HEVC SPS of 64x64 Main 10 4:2:0 with 10-bit luma and 8-bit chroma, which the start code of
  // a PPS closes.
  test::BitWriter sps;
  sps.Bits(0x4201, 16).Bits(0, 4).Bits(0, 3).Flag(true);  // max 1 sub-layer
  sps.Bits(0, 3).Bits(2, 5).Bits(0x20000000, 32).Bits(0b1001, 4).Bits(0, 44).Bits(93, 8);
  sps.Ue(0).Ue(1).Ue(64).Ue(64).Flag(false).Ue(2).Ue(0).Ue(4);           // bit depths 10, 8
  sps.Flag(true).Ue(1).Ue(0).Ue(0).Ue(0).Ue(1).Ue(0).Ue(1).Ue(0).Ue(0);  // block sizes
  sps.Bits(0, 4).Ue(0).Bits(0, 4).Flag(true);                            // no VUI
  StreamInfo video;
  video.m_nCodec = QXVIDEOCODEC_HEVC;
  QXPULLDOWN pulldown = QXPULLDOWN_NONE;
  ASSERT_TRUE(AnalyzeMxfPictureElement(Join(Hex("000001"), sps.Done(), Hex("000001 4401 C0")),
                                       video, pulldown));
  EXPECT_EQ(video.m_nProfile, 5U);  // Main 10.
  EXPECT_EQ(video.m_nLevel, 93U);
  EXPECT_TRUE(video.m_bColourInfo);
  EXPECT_EQ(video.m_colour.m_nBitDepth, 10U);
}

TEST(MXFDemux, RefusesFilesWithoutAHeaderPartition) {
  EXPECT_FALSE(Parse(Fill(1000)).ok);
  EXPECT_FALSE(Parse(Partition()).ok);  // No room for another item.
  EXPECT_FALSE(Parse({}).ok);
  MemoryStream stream(Join(Partition(), Picture(), Fill(64)));
  EXPECT_FALSE(MXFDemux().Parse(stream, nullptr, nullptr));
}

}  // namespace
}  // namespace qx
