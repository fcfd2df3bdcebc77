/*
 * Checks how decoder configuration and timing are taken from the elementary streams of H.264,
 * HEVC, MPEG-2 and MPEG-4 video. The configuration tests join small units by hand, or load a real
 * stream, and pass them with a stream type that selects the codec. Extraction needs units that are
 * complete, while HasSequenceHeader only asks whether one is present. The timing tests compare
 * frame durations in 100 ns and rates in bytes a second.
 */
#include <gtest/gtest.h>

#include "esparse/common/codec_config.h"
#include "esparse/common/every_prefix.h"
#include "esparse/common/mpeg_video_fields.h"
#include "support/bytes_builder.h"
#include "support/files.h"

namespace qx {
namespace {

using test::Hex;
using test::Join;

// Compares lengths as well as contents, so a unit that is cut short or runs on too far fails.
bool Equal(const HeaderBytes& header, Bytes expected) {
  return std::ranges::equal(header.View(), expected);
}

TEST(CodecConfiguration, H264UnitsUpToTheNextStartCode) {
  // The low five bits after the start code give the unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
  // 0x65 is 5 (slice). The extracted units keep their start codes.
  const ByteVector aud = Hex("00 00 00 01 09 F0");
  const ByteVector sps = Hex("00 00 01 67 64 00 1F AC");
  const ByteVector pps = Hex("00 00 01 68 EB E3 CB");
  const ByteVector slice = Hex("00 00 01 65 88 84 00");
  // A zero byte before a start code belongs to the unit before it, as it stands in the stream.
  CodecConfiguration config;
  // The slice matters here even though it is not extracted: its start code is what ends the PPS.
  ASSERT_TRUE(ExtractCodecConfiguration(Join(aud, sps, pps, slice), 0x1B, config));
  EXPECT_TRUE(Equal(config.m_sequence, sps));
  EXPECT_TRUE(Equal(config.m_picture, pps));
  EXPECT_FALSE(config.m_bSubsetSps);
  // Presence is enough for this check, so an SPS at the very end counts although nothing marks its
  // end.
  EXPECT_TRUE(HasSequenceHeader(Join(aud, sps), 0x1B));
  EXPECT_FALSE(HasSequenceHeader(Join(aud, pps, slice), 0x1B));

  // The PPS at the end may go on in the next packet: not taken, so no configuration.
  EXPECT_FALSE(ExtractCodecConfiguration(Join(aud, sps, pps), 0x1B, config));
  // The object still held the SPS of the first call; a failed extraction must empty it rather than
  // leave old headers behind.
  EXPECT_TRUE(config.m_sequence.empty());

  const ByteVector subset = Hex("00 00 01 6F 76 00 28");
  ASSERT_TRUE(ExtractCodecConfiguration(Join(sps, subset, pps, slice), 0x20, config));
  // Both sequence sets are stored one after the other in stream order, and the flag tells that the
  // second is there.
  EXPECT_TRUE(Equal(config.m_sequence, Join(sps, subset)));
  EXPECT_TRUE(config.m_bSubsetSps);

  // The units are complete, but this stream type is not one with a configuration to extract.
  EXPECT_FALSE(ExtractCodecConfiguration(Join(sps, pps, slice), 0x0F, config));
}

TEST(CodecConfiguration, HevcParameterSets) {
  // HEVC has the unit type in the six bits below the top one: 0x40 is 32 (VPS), 0x42 is 33 (SPS),
  // 0x44 is 34 (PPS).
  const ByteVector vps = Hex("00 00 01 40 01 0C 01");
  const ByteVector sps = Hex("00 00 01 42 01 01 01");
  const ByteVector pps = Hex("00 00 01 44 01 C1 72");
  const ByteVector slice = Hex("00 00 01 26 01 AF 09");
  const ByteVector payload = Join(vps, sps, pps, slice);
  CodecConfiguration config;
  ASSERT_TRUE(ExtractCodecConfiguration(payload, 0x24, config));
  // The VPS in front is not part of the sequence bytes. A caller that needs it must ask
  // ExtractHevcVps, which takes 0x27 as well as 0x24.
  EXPECT_TRUE(Equal(config.m_sequence, sps));
  EXPECT_TRUE(Equal(config.m_picture, pps));
  HeaderBytes vpsCopy;
  ASSERT_TRUE(ExtractHevcVps(payload, 0x27, vpsCopy));
  EXPECT_TRUE(Equal(vpsCopy, vps));
  EXPECT_FALSE(ExtractHevcVps(vps, 0x24, vpsCopy));  // Not followed by a start code.
  EXPECT_FALSE(ExtractHevcVps(payload, 0x1B, vpsCopy));
  EXPECT_TRUE(HasSequenceHeader(payload, 0x24));
}

TEST(CodecConfiguration, Mpeg2FromARealStream) {
  // FFmpeg's MPEG-2 encoder: sequence header, sequence extension, GOP, picture header, picture
  // coding extension, slices.
  const ByteVector stream = test::LoadMedia("es/mpeg2_interlaced.m2v");
  CodecConfiguration config;
  ASSERT_TRUE(ExtractCodecConfiguration(stream, 0x02, config));
  const Bytes sequence = config.m_sequence.View();
  // 12 bytes of sequence header and 10 of sequence extension. The GOP header after them must end
  // the sequence part.
  ASSERT_EQ(sequence.size(), 12U + 10U);  // No quantiser matrices, no display extension.
  EXPECT_TRUE(std::ranges::equal(sequence, Head(stream, 22)));
  const Bytes picture = config.m_picture.View();
  ASSERT_GE(picture.size(), 8U + 9U);
  // The picture part begins at the picture start code, so the GOP header between the two is in
  // neither. The extension follows after the 8 bytes of the picture header.
  EXPECT_EQ(U32At(picture, 0), 0x00000100U);
  EXPECT_EQ(U32At(picture, 8) & 0xFFFFFFFF, 0x000001B5U);
  // The identifier 8 marks a picture coding extension, as other extensions share the start code
  // B5.
  EXPECT_EQ(U8At(picture, 12) >> 4, 8U);
  EXPECT_TRUE(HasSequenceHeader(stream, 0x80));

  // Without a slice, nothing is complete.
  EXPECT_FALSE(ExtractCodecConfiguration(Head(stream, 40), 0x02, config));

  // The results are ignored, because success depends on where the cut falls. The calls run so that
  // the sanitizers can watch their reads.
  test::ForEveryPrefix(Head(stream, 80), [](Bytes cut) {
    CodecConfiguration c;
    ExtractCodecConfiguration(cut, 0x02, c);
    HasSequenceHeader(cut, 0x02);
  });
}

TEST(MpegVideoFields, RealStreamHeaders) {
  const ByteVector stream = test::LoadMedia("es/mpeg2_interlaced.m2v");
  uint32_t duration = 0, byteRate = 0;
  ASSERT_TRUE(GetMpegFrameDuration(stream, duration));
  EXPECT_EQ(duration, 333667U);  // frame_rate_code 4, 29.97
  ASSERT_TRUE(GetMpegVideoByteRate(stream, byteRate));
  // The field counts in 400 bit/s, which is 50 bytes a second. No special value is reported for a
  // variable rate.
  EXPECT_EQ(byteRate, 0x3FFFFU * 50);  // bit_rate_value all ones: a variable bit rate.

  const size_t gop = FindBytes(stream, Hex("00 00 01 B8"));
  ASSERT_NE(gop, kNotFound);
  GopFlags flags;
  // The readers expect their start code at the first byte, hence the Tail from the offset found.
  ASSERT_TRUE(ReadMpegGopFlags(Tail(stream, gop), flags));
  EXPECT_TRUE(flags.m_bClosedGop);
  EXPECT_FALSE(flags.m_bBrokenLink);
  // Preset to a value other than the expected 0, so the check proves that the call wrote it.
  uint32_t reference = 99;
  const size_t picture = FindBytes(stream, Hex("00 00 01 00"));
  ASSERT_TRUE(ReadPictureTemporalReference(Tail(stream, picture), reference));
  EXPECT_EQ(reference, 0U);
  // A GOP start code is not a picture's, so the same bytes that served above are refused here.
  EXPECT_FALSE(ReadPictureTemporalReference(Tail(stream, gop), reference));
  EXPECT_FALSE(ReadMpegGopFlags(Head(Tail(stream, gop), 7), flags));
}

TEST(MpegVideoFields, FrameRateCodes) {
  // The index is the frame_rate_code. Codes 0 and 9 get the duration of code 4. That one is
  // rounded up from 333666.67, while code 2 is cut from 416666.67 to 416666.
  const uint32_t kDurations[] = {333667, 417083, 416666, 400000, 333667,
                                 333333, 200000, 166833, 166666, 333667};
  for (uint32_t code = 0; code < std::size(kDurations); ++code) {
    ByteVector header = Hex("00 00 01 B3 2D 01 E0 30 FF FF E1 18 00");
    // Byte 7 holds the aspect ratio in its upper half and the frame rate code in its lower, so
    // only the latter varies.
    header[7] = static_cast<uint8_t>(0x30 | code);
    uint32_t duration = 0;
    ASSERT_TRUE(GetMpegFrameDuration(header, duration));
    EXPECT_EQ(duration, kDurations[code]) << code;
  }
  uint32_t duration = 0;
  // Twelve bytes, one fewer than in the loop, are refused.
  EXPECT_FALSE(GetMpegFrameDuration(Hex("00 00 01 B3 2D 01 E0 34 FF FF E1 18"), duration));
}

TEST(Mpeg4VolTiming, FixedRateAndBitRate) {
  // A video object layer with VBV parameters (1 Mbit/s) and a fixed rate of 30000/1001.
  const ByteVector vol = Join(Hex("00 00 01 20"), test::BitWriter()
                                                      .Flag(false)
                                                      .Bits(1, 8)
                                                      .Flag(false)
                                                      .Bits(1, 4)  // simple object, square pixels
                                                      .Flag(true)
                                                      .Bits(1, 2)
                                                      .Flag(true)
                                                      .Flag(true)  // chroma, low_delay, VBV
                                                      .Bits(0, 15)
                                                      .Flag(true)
                                                      .Bits(2500, 15)
                                                      .Flag(true)  // bit_rate in 400 bit/s
                                                      .Bits(0, 15)
                                                      .Flag(true)
                                                      .Bits(0, 3)
                                                      .Bits(0, 11)
                                                      .Flag(true)
                                                      .Bits(0, 15)
                                                      .Flag(true)
                                                      .Bits(0, 2)
                                                      .Flag(true)
                                                      .Bits(30000, 16)
                                                      .Flag(true)  // rectangular; resolution
                                                      .Flag(true)
                                                      .Bits(1001, 15)  // fixed_vop_rate
                                                      .Flag(true)
                                                      .Bits(320, 13)
                                                      .Flag(true)
                                                      .Bits(240, 13)
                                                      .Flag(true)
                                                      .Flag(false)
                                                      .Bits(0, 16)
                                                      .Done());
  uint32_t duration = 0, byteRate = 0;
  ASSERT_TRUE(ParseMpeg4VolTiming(vol, duration, byteRate));
  // Computed from the stream's own numbers, 1001 / 30000 s, and cut; the fixed default below is
  // 333667, one more.
  EXPECT_EQ(duration, 333666U);
  // 2500 x 400 bit/s / 8. The rate is split into two halves of 15 bits, of which the upper is 0.
  EXPECT_EQ(byteRate, 125000U);

  // FFmpeg's MPEG-4 encoder states neither a fixed rate nor VBV parameters: the defaults.
  ASSERT_TRUE(ParseMpeg4VolTiming(test::LoadMedia("es/mpeg4.m4v"), duration, byteRate));
  EXPECT_EQ(duration, 333667U);
  EXPECT_EQ(byteRate, 250000U);
  // A sequence header's start code is no video object layer, so the parse fails.
  EXPECT_FALSE(ParseMpeg4VolTiming(Hex("00 00 01 B3 00 00 00 00"), duration, byteRate));
}

}  // namespace
}  // namespace qx
