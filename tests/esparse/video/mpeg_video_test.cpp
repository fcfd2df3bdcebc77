/*
 * Checks the readers of MPEG-1 and MPEG-2 sequence headers, MPEG-2 extensions, video PES packets
 * and MPEG-4 video object layers. Real streams confirm the common path, while SequenceHeader and
 * Vol write headers bit by bit for the edge cases, each overriding a few defaults that parse. Many
 * outputs start at 9, a value no case expects, so that a result left unwritten shows up. Several
 * checks also fix what a reader leaves in its outputs when it refuses the input.
 */
#include "esparse/video/mpeg_video.h"

#include "esparse/bits/start_code.h"
#include "nal_builders.h"

namespace qx {
namespace {

using test::BitWriter;
using test::Hex;
using test::Join;

// The defaults give 15000 * 400 = 6,000,000 bits a second, a VBV of 112 * 2048 = 229,376, 4:3 and
// 25 frames a second. Without matrices the header is 96 bits, or 12 bytes; each matrix adds 64
// bytes, for 76 or 140.
struct SequenceHeader {
  uint32_t width = 720, height = 480, aspect = 2, frameRateCode = 3;
  uint32_t bitRateValue = 15000, vbvBufferSize = 112;
  bool marker = true, constrained = false, intraMatrix = false, nonIntraMatrix = false;

  ByteVector Build() const {
    BitWriter bits;
    bits.Bits(0x1B3, 32).Bits(width, 12).Bits(height, 12).Bits(aspect, 4).Bits(frameRateCode, 4);
    bits.Bits(bitRateValue, 18).Flag(marker).Bits(vbvBufferSize, 10).Flag(constrained);
    bits.Flag(intraMatrix);
    // 504 and 8 bits make the 512 of a 64-byte matrix. It starts at the last bit of the twelfth
    // byte, so its entries are not byte aligned.
    if (intraMatrix) bits.Bits(0x10, 8 * 64 - 8).Bits(0x10, 8);
    bits.Flag(nonIntraMatrix);
    if (nonIntraMatrix) bits.Bits(0x10, 8 * 64 - 8).Bits(0x10, 8);
    return bits.Done();
  }
};

TEST(MpegSequenceHeader, RealStreams) {
  struct Case {
    const char* file;
    // The VBV sizes are the coded values times 2048: 17 * 2048 = 34,816 and 35 * 2048 = 71,680.
    uint32_t mode, width, height, aspectX, aspectY, vbvSize;
  };
  const Case kCases[] = {
      {"es/mpeg1.m1v", kMpegAspectPelRatio, 352, 240, 352, 240, 34'816},
      {"es/mpeg2_interlaced.m2v", kMpegAspectDisplay, 720, 480, 16, 9, 71'680},
  };
  for (const Case& c : kCases) {
    VideoHeaderInfo header;
    ASSERT_TRUE(ReadMpegVideoSequenceHeader(test::LoadMedia(c.file), header, c.mode)) << c.file;
    EXPECT_EQ(header.m_nHeaderLength, 12) << c.file;
    EXPECT_EQ(header.m_nWidth, c.width) << c.file;
    EXPECT_EQ(header.m_nHeight, c.height) << c.file;
    EXPECT_EQ(header.m_nAspectX, c.aspectX) << c.file;
    EXPECT_EQ(header.m_nAspectY, c.aspectY) << c.file;
    EXPECT_EQ(header.m_nVbvSize, c.vbvSize) << c.file;
    EXPECT_EQ(header.m_nBitRate, 0U) << c.file;  // The encoder marks its rate variable.
    EXPECT_EQ(header.m_fFrameRate, 29.97) << c.file;
    // The same frame time in two units: 10,000,000 / 29.97 in steps of 100 ns, and 90,000 / 29.97
    // = 3003 in ticks of the 90 kHz clock.
    EXPECT_EQ(header.m_rtFrameDuration, 333'667) << c.file;
    EXPECT_EQ(header.m_nFrameDuration, 3003U) << c.file;
  }
}

TEST(MpegSequenceHeader, RealMpeg2Extensions) {
  const ByteVector stream = test::LoadMedia("es/mpeg2_interlaced.m2v");
  // This stream's sequence header has no matrices and takes 12 bytes, so the extension starts
  // right behind it.
  const Bytes sequenceExtension = Tail(stream, 12);
  const auto extension = ParseMpeg2SequenceExtension(sequenceExtension);
  ASSERT_TRUE(extension);
  EXPECT_EQ(extension->profile, 4U);  // Main
  EXPECT_EQ(extension->level, 8U);    // Main
  EXPECT_EQ(extension->progressive_sequence, 0U);
  EXPECT_EQ(extension->chroma_format, 1U);
  uint8_t progressive = 9;
  EXPECT_TRUE(ReadMpeg2ProgressiveSequence(sequenceExtension, progressive));
  EXPECT_EQ(progressive, 0);
  uint8_t xvYcc = 9;
  EXPECT_TRUE(ReadMpeg2XvYccFlag(stream, xvYcc));
  EXPECT_EQ(xvYcc, 0);

  uint8_t closedGop = 9, brokenLink = 9;
  ASSERT_TRUE(FindMpegGopHeader(stream, &closedGop, &brokenLink));
  EXPECT_EQ(closedGop, 1);
  EXPECT_EQ(brokenLink, 0);
  uint32_t temporalReference = 9;
  ASSERT_TRUE(FindMpegTemporalReference(stream, temporalReference));
  EXPECT_EQ(temporalReference, 0U);

  // The first picture coding extension: a frame picture, top field first.
  size_t at = FindStartCodeOf(0xB5, stream);
  while (at != kNotFound && stream[at + 4] >> 4 != 8) at = FindStartCodeOf(0xB5, stream, at + 1);
  // The loop before this passes over extensions whose identifier, the high four bits after the
  // start code, is not 8. Each search resumes one byte past the last hit; otherwise it would find
  // the same code again.
  ASSERT_NE(at, kNotFound);
  uint32_t structure = 9;
  uint8_t progressiveFrame = 9;
  ASSERT_TRUE(ReadMpeg2PictureStructure(Tail(stream, at), &structure, &progressiveFrame));
  // For a frame picture the result names the field shown first: 1 is top and 2 is bottom.
  EXPECT_EQ(structure, 1U);
  EXPECT_EQ(progressiveFrame, 0);
  EXPECT_EQ(ReadMpeg2RepeatFirstField(Tail(stream, at)), 0U);
}

TEST(MpegSequenceHeader, Fields) {
  struct Case {
    const char* name;
    SequenceHeader header;
    // Mode 2 reads the aspect code as a display ratio and mode 1 as a pel ratio. Mode 0 gives 4:3
    // whatever the code, as the case with code 3 shows.
    uint32_t mode;
    bool parses;
    int32_t length;
    uint32_t aspectX, aspectY, vbvSize, bitRate;
    double frameRate;
  };
  // The pel aspect case scales the height: 240 * 1.125 = 270, so 352 x 240 gives 352:270. A
  // vbvBufferSize of 9 is 9 * 2048 = 18,432, below 20,000, and so becomes 40,960. The largest bit
  // rate value, 0x3FFFF, marks a variable rate and is reported as 0.
  const Case kCases[] = {
      {"MPEG-2 display aspect 16:9", {.aspect = 3}, 2, true, 12, 16, 9, 229'376, 6'000'000, 25.0},
      {"2.21:1", {.aspect = 4}, 2, true, 12, 221, 100, 229'376, 6'000'000, 25.0},
      {"a reserved aspect is 4:3", {.aspect = 9}, 2, true, 12, 4, 3, 229'376, 6'000'000, 25.0},
      {"the probe's fixed 4:3", {.aspect = 3}, 0, true, 12, 4, 3, 229'376, 6'000'000, 25.0},
      {"MPEG-1 pel aspect 1.125",
       {.width = 352, .height = 240, .aspect = 12, .frameRateCode = 12},
       1,
       true,
       12,
       352,
       270,
       229'376,
       6'000'000,
       29.97},
      {"a variable bit rate", {.bitRateValue = 0x3FFFF}, 2, true, 12, 4, 3, 229'376, 0, 25.0},
      {"a constrained VBV is at most 40,960",
       {.constrained = true},
       2,
       true,
       12,
       4,
       3,
       40'960,
       6'000'000,
       25.0},
      {"a VBV below 20,000 is 40,960",
       {.vbvBufferSize = 9},
       2,
       true,
       12,
       4,
       3,
       40'960,
       6'000'000,
       25.0},
      {"the non-intra matrix",
       {.nonIntraMatrix = true},
       2,
       true,
       76,
       4,
       3,
       229'376,
       6'000'000,
       25.0},
      {"the intra matrix", {.intraMatrix = true}, 2, true, 76, 4, 3, 229'376, 6'000'000, 25.0},
      {"both matrices",
       {.intraMatrix = true, .nonIntraMatrix = true},
       2,
       true,
       140,
       4,
       3,
       229'376,
       6'000'000,
       25.0},
      {"frame_rate_code 0", {.frameRateCode = 0}, 2, false, 12, 0, 0, 0, 0, 0},
      {"aspect code 0", {.aspect = 0}, 2, false, 12, 0, 0, 0, 0, 0},
      {"no marker bit", {.marker = false}, 2, false, 12, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    VideoHeaderInfo header;
    const ByteVector bytes = c.header.Build();
    EXPECT_EQ(ReadMpegVideoSequenceHeader(bytes, header, c.mode), c.parses) << c.name;
    // Checked before refused cases are skipped, since the length is set to 12 even when a bad code
    // or a missing marker fails the header.
    EXPECT_EQ(header.m_nHeaderLength, c.length) << c.name;
    if (!c.parses) continue;
    // The stored copy has to include the matrices, not just the 12 fixed bytes.
    EXPECT_EQ(ToVector(Head(header.m_abyHeader, bytes.size())), bytes) << c.name;
    EXPECT_EQ(header.m_nWidth, c.header.width) << c.name;
    EXPECT_EQ(header.m_nAspectX, c.aspectX) << c.name;
    EXPECT_EQ(header.m_nAspectY, c.aspectY) << c.name;
    EXPECT_EQ(header.m_nVbvSize, c.vbvSize) << c.name;
    EXPECT_EQ(header.m_nBitRate, c.bitRate) << c.name;
    EXPECT_EQ(header.m_fFrameRate, c.frameRate) << c.name;
  }
}

TEST(MpegSequenceHeader, QuantiserMatricesMustBeWhole) {
  const ByteVector both = SequenceHeader{.intraMatrix = true, .nonIntraMatrix = true}.Build();
  ASSERT_EQ(both.size(), 140U);
  VideoHeaderInfo header;
  EXPECT_FALSE(ReadMpegVideoSequenceHeader(Head(both, 139), header, 2));
  // The length is what the header needs, not what was supplied, so a caller can tell how many
  // bytes to wait for.
  EXPECT_EQ(header.m_nHeaderLength, 140);
  // Too short to hold the flag that follows the intra matrix.
  const ByteVector cut = ToVector(Head(both, 75));
  // The flag for the second matrix is bit 95 + 512 = 607, the last bit of byte 75, and 75 bytes
  // end just before it. The length therefore counts the intra matrix alone: 12 + 64 = 76.
  EXPECT_FALSE(ReadMpegVideoSequenceHeader(cut, header, 2));
  EXPECT_EQ(header.m_nHeaderLength, 76);
  // One byte short of the fixed part; the next input is long enough but has the start code of an
  // extension.
  EXPECT_FALSE(ReadMpegVideoSequenceHeader(Head(both, 11), header, 2));
  EXPECT_FALSE(ReadMpegVideoSequenceHeader(Hex("00 00 01 B5 00 00 00 00 00 00 00 00"), header, 2));
}

TEST(Mpeg2Extensions, ReadOnlyTheBytesGiven) {
  // A picture coding extension: a frame picture, bottom field first, repeat_first_field,
  // progressive_frame. Each exactly as long as the readers need.
  const ByteVector picture = Hex("00 00 01 B5 8F FF F3 02 80");
  uint32_t structure = 9;
  uint8_t progressiveFrame = 9;
  EXPECT_TRUE(ReadMpeg2PictureStructure(picture, &structure, &progressiveFrame));
  EXPECT_EQ(structure, 2U);
  EXPECT_EQ(progressiveFrame, 1);
  // Both outputs are optional, and the result does not depend on them.
  EXPECT_TRUE(ReadMpeg2PictureStructure(picture, nullptr, nullptr));
  // The cut removes the byte with progressive_frame, so the structure reader fails.
  // repeat_first_field is in the eighth byte and can still be read; with seven bytes it reads as
  // 0.
  const ByteVector pictureCut = ToVector(Head(picture, 8));
  EXPECT_FALSE(ReadMpeg2PictureStructure(pictureCut, &structure, &progressiveFrame));
  EXPECT_EQ(ReadMpeg2RepeatFirstField(pictureCut), 1U);
  EXPECT_EQ(ReadMpeg2RepeatFirstField(ToVector(Head(picture, 7))), 0U);

  // The low two bits of byte 6 are picture_structure: 1 is a top field, 2 a bottom field and 0 is
  // reserved. The value 3 in the original bytes is a frame, where top_field_first decides instead.
  for (const auto& [bits, expected] : {std::pair{0xF1, 1U}, {0xF2, 2U}, {0xF0, 0U}}) {
    ByteVector field = picture;
    field[6] = static_cast<uint8_t>(bits);
    ReadMpeg2PictureStructure(field, &structure, nullptr);
    EXPECT_EQ(structure, expected) << bits;
  }

  const ByteVector sequence = Hex("00 00 01 B5 14 8A 00 01 00 00");
  uint8_t progressive = 9;
  EXPECT_TRUE(ReadMpeg2ProgressiveSequence(ToVector(Head(sequence, 6)), progressive));
  EXPECT_EQ(progressive, 1);
  progressive = 9;
  // The flag is in the sixth byte. Without it the reader fails, yet still sets the output to 1,
  // progressive.
  EXPECT_FALSE(ReadMpeg2ProgressiveSequence(ToVector(Head(sequence, 5)), progressive));
  EXPECT_EQ(progressive, 1);
}

TEST(Mpeg2Extensions, SequenceExtensionFields) {
  // profile 4, level 4 (High), 4:2:2, horizontal and vertical size extensions 1, bit rate
  // extension 0x2AA, vbv extension 3, low_delay, frame rate extension 1/2.
  const ByteVector bytes = BitWriter()
                               .Bits(0x1B5, 32)
                               .Bits(1, 4)
                               .Bits(0x44, 8)
                               .Flag(true)
                               .Bits(2, 2)
                               .Bits(1, 2)
                               .Bits(1, 2)
                               .Bits(0x2AA, 12)
                               .Flag(true)
                               .Bits(3, 8)
                               .Flag(true)
                               .Bits(1, 2)
                               .Bits(2, 5)
                               .Done();
  ASSERT_EQ(bytes.size(), 10U);
  const auto extension = ParseMpeg2SequenceExtension(bytes);
  ASSERT_TRUE(extension);
  EXPECT_EQ(extension->profile, 4U);
  EXPECT_EQ(extension->level, 4U);
  EXPECT_EQ(extension->progressive_sequence, 1U);
  EXPECT_EQ(extension->chroma_format, 2U);
  EXPECT_EQ(extension->bit_rate_extension, 0x2AAU);
  EXPECT_EQ(extension->vbv_buffer_size_extension, 3U);
  EXPECT_EQ(extension->low_delay, 1U);
  EXPECT_EQ(extension->frame_rate_extension_n, 1U);
  EXPECT_EQ(extension->frame_rate_extension_d, 2U);
  // The extensions hold the two bits above the 12 of the sequence header, so a value of 1 adds 1
  // << 12 = 4096 to each dimension.
  VideoHeaderInfo header{.m_nWidth = 1920, .m_nHeight = 1080};
  ExtendPictureSize(header, *extension);
  EXPECT_EQ(header.m_nWidth, 1920U + 4096);
  EXPECT_EQ(header.m_nHeight, 1080U + 4096);

  EXPECT_FALSE(ParseMpeg2SequenceExtension(Head(bytes, 9)));
  ByteVector display = bytes;
  // Changes the extension identifier from 1 to 2, a sequence display extension, and leaves the
  // profile bits alone.
  display[4] = 0x24;
  EXPECT_FALSE(ParseMpeg2SequenceExtension(display));
}

TEST(Mpeg2Extensions, SequenceDisplayExtension) {
  struct Case {
    const char* name;
    ByteVector bytes;
    uint8_t xvYcc;
    uint32_t width, height;
  };
  // 1440 x 1080 as 14 bits, a marker and 14 bits.
  const ByteVector size = BitWriter().Bits(1440, 14).Flag(true).Bits(1080, 14).Bits(0, 3).Done();
  // In 2B the lowest bit announces three colour bytes, the second of them the transfer, where 0x0B
  // is xvYCC. In 2A that bit is clear, so the size follows at once. The leading AA puts the start
  // code off the first byte, so the readers have to search for it.
  const Case kCases[] = {
      {"xvYCC", Join(Hex("AA 00 00 01 B5 2B 01 0B 01"), size), 1, 1440, 1080},
      {"BT.709 transfer", Join(Hex("00 00 01 B5 21 01 01 01"), size), 0, 1440, 1080},
      {"no colour description", Join(Hex("00 00 01 B5 2A"), size, Hex("00 00 00")), 0, 1440, 1080},
      {"the size cut off", Join(Hex("00 00 01 B5 2B 01 0B 01"), Head(size, 3)), 1, 0, 0},
      {"a sequence extension only", Hex("00 00 01 B5 14 8A 00 01 00 00"), 0, 0, 0},
  };
  for (const Case& c : kCases) {
    uint8_t xvYcc = 9;
    // Both readers return true even when there is no display extension or its size is cut off; the
    // values then stay 0.
    EXPECT_TRUE(ReadMpeg2XvYccFlag(c.bytes, xvYcc)) << c.name;
    EXPECT_EQ(xvYcc, c.xvYcc) << c.name;
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(ReadMpeg2DisplaySize(c.bytes, width, height)) << c.name;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
}

TEST(MpegVideoPes, KeyPicturesAndGroupsOfPictures) {
  // The packet length counts the three header bytes after it as well as the payload, hence the +
  // 3. The last of those bytes is 0, so no optional fields come before the payload.
  const auto pes = [](Bytes payload, uint8_t streamId = 0xE0) {
    return Join(Hex("00 00 01"), test::U8(streamId), test::U16(payload.size() + 3), Hex("81 00 00"),
                payload);
  };
  const ByteVector iPicture = Hex("00 00 01 00 00 4F FF F8");  // temporal_reference 1, I
  const ByteVector pPicture = Hex("00 00 01 00 00 D7 FF F8");  // temporal_reference 3, P
  const ByteVector gop = Hex("00 00 01 B8 00 08 00 40");       // closed_gop
  const ByteVector slice = Hex("00 00 01 01 12 34 56 78");
  struct Case {
    const char* name;
    ByteVector packet;
    bool found;
    uint8_t key, closedGop;
    uint32_t temporalReference;
  };
  const Case kCases[] = {
      {"an I picture", pes(Join(iPicture, slice)), true, 1, 0, 0},
      {"a P picture", pes(Join(pPicture, slice)), true, 0, 0, 0},
      {"a GOP: the last picture's reference", pes(Join(gop, iPicture, slice, pPicture, slice)),
       true, 1, 1, 3},
      {"only slices", pes(Join(slice, slice)), false, 0, 0, 0},
      {"an audio stream", pes(Join(iPicture, slice), 0xC0), false, 0, 0, 0},
      {"longer than the bytes", ToVector(Head(pes(Join(iPicture, slice)), 20)), false, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    uint8_t key = 9, closedGop = 9;
    uint32_t temporalReference = 9;
    EXPECT_EQ(ScanMpegVideoPes(c.packet, key, closedGop, temporalReference), c.found) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(closedGop, c.closedGop) << c.name;
    EXPECT_EQ(temporalReference, c.temporalReference) << c.name;
  }
}

// The defaults describe a rectangular 352 x 288 layer with square pixels and a fixed 25 / 1 frames
// a second.
struct Vol {
  uint32_t aspectRatioInfo = 1, parWidth = 0, parHeight = 0;
  bool vbv = false;
  uint32_t shape = 0, resolution = 25;
  bool fixed = true;
  uint32_t increment = 1;
  uint32_t width = 352, height = 288;

  ByteVector Build() const {
    BitWriter bits;
    bits.Bits(0x00000120, 32).Flag(false).Bits(1, 8).Flag(true).Bits(2, 4).Bits(1, 3);
    bits.Bits(aspectRatioInfo, 4);
    if (aspectRatioInfo == 15) bits.Bits(parWidth, 8).Bits(parHeight, 8);
    bits.Flag(true).Bits(1, 2).Flag(true).Flag(vbv);
    if (vbv) {
      // Each value is split in two halves with marker bits between them. The buffer size has 15
      // high and 3 low bits, so 2 and 3 make 2 * 8 + 3 = 19 units of 16,384.
      bits.Bits(1, 15).Flag(true).Bits(0x100, 15).Flag(true);  // bit rate (1 << 15) + 256
      bits.Bits(2, 15).Flag(true).Bits(3, 3).Bits(0, 11).Flag(true).Bits(0, 15).Flag(true);
    }
    bits.Bits(shape, 2).Flag(true).Bits(resolution, 16).Flag(true).Flag(fixed);
    // The increment takes as many bits as resolution - 1 needs, and at least one: 5 for 25, since
    // 24 is 11000, and 15 for 32768.
    if (fixed) bits.Bits(increment, std::max(1, static_cast<int>(std::bit_width(resolution - 1))));
    // Only a rectangular shape, 0, carries a size. For others the reader keeps 720 x 480.
    if (shape == 0)
      bits.Flag(true).Bits(width, 13).Flag(true).Bits(height, 13).Flag(true).Flag(true);
    // The five bytes at the end are a VOP start code and one byte of data. They mark where the
    // header stops and are not part of its length.
    return Join(Hex("00 00 01 B0 01 00 00 01 00"), bits.Done(), Hex("00 00 01 B6 10"));
  }
};

TEST(Mpeg4Vol, RealStream) {
  const ByteVector stream = test::LoadMedia("es/mpeg4.m4v");
  VideoHeaderInfo header;
  ASSERT_TRUE(ReadMpeg4VolHeader(stream, header));
  EXPECT_EQ(header.m_nWidth, 320U);
  EXPECT_EQ(header.m_nHeight, 240U);
  EXPECT_EQ(header.m_nAspectX, 1U);
  EXPECT_EQ(header.m_nAspectY, 1U);
  // The encoder does not set fixed_vop_rate.
  EXPECT_EQ(header.m_fFrameRate, 29.97);
  EXPECT_EQ(header.m_rtFrameDuration, 333'667);
  EXPECT_EQ(header.m_nProfile, 2U);
  EXPECT_EQ(header.m_nLevel, 1U);
  EXPECT_EQ(header.m_nBitRate, 2'000'000U);
  // Must hold before the casts below, where a negative length would become a huge offset.
  ASSERT_GT(header.m_nHeaderLength, 0);
  EXPECT_TRUE(IsStartCode(0xB6, stream, static_cast<size_t>(header.m_nHeaderLength)) ||
              IsStartCode(0xB3, stream, static_cast<size_t>(header.m_nHeaderLength)));

  const auto vol = ParseMpeg4VideoObjectLayer(stream);
  ASSERT_TRUE(vol);
  EXPECT_EQ(vol->m_nStartCodeOffset, 15U);
  // The resolution is 25, but without fixed_vop_rate it is not a frame rate, which is why the
  // header above reports 29.97.
  EXPECT_EQ(vol->vop_time_increment_resolution, 25U);
  EXPECT_EQ(vol->interlaced, 0U);
}

TEST(Mpeg4Vol, Fields) {
  struct Case {
    const char* name;
    Vol vol;
    double frameRate;
    int64_t frameDuration;
    uint32_t width, height, aspectX, aspectY, bitRate, vbvSize;
  };
  // Durations are cut, not rounded: 10,000,000 * 1001 / 30000 is 333,666.67 and gives 333,666. The
  // fallback of 29.97 gives 333,667. Without VBV parameters the bit rate is 2,000,000 and the
  // buffer 16,384.
  const Case kCases[] = {
      {"25 frames a second", {}, 25.0, 400'000, 352, 288, 1, 1, 2'000'000, 16384},
      {"an increment of 15 bits",
       {.resolution = 32768, .increment = 1311},
       32768.0 / 1311,
       400'085,
       352,
       288,
       1,
       1,
       2'000'000,
       16384},
      {"NTSC",
       {.aspectRatioInfo = 2, .resolution = 30000, .increment = 1001},
       30000.0 / 1001,
       333'666,
       352,
       288,
       4,
       3,
       2'000'000,
       16384},
      {"no fixed rate",
       {.aspectRatioInfo = 4, .fixed = false},
       29.97,
       333'667,
       352,
       288,
       16,
       9,
       2'000'000,
       16384},
      {"a binary shape keeps 720 x 480",
       {.shape = 1},
       25.0,
       400'000,
       720,
       480,
       1,
       1,
       2'000'000,
       16384},
      {"VBV parameters",
       {.vbv = true},
       25.0,
       400'000,
       352,
       288,
       1,
       1,
       ((1U << 15) + 256) * 400,
       (2 * 8 + 3) * 16384},
      {"an extended PAR leaves the aspect",
       {.aspectRatioInfo = 15, .parWidth = 8, .parHeight = 9},
       25.0,
       400'000,
       352,
       288,
       0,
       0,
       2'000'000,
       16384},
  };
  for (const Case& c : kCases) {
    VideoHeaderInfo header;
    ASSERT_TRUE(ReadMpeg4VolHeader(c.vol.Build(), header)) << c.name;
    EXPECT_DOUBLE_EQ(header.m_fFrameRate, c.frameRate) << c.name;
    EXPECT_EQ(header.m_rtFrameDuration, c.frameDuration) << c.name;
    // Here this field repeats the duration in units of 100 ns, whereas the MPEG-2 sequence header
    // test expects 90 kHz ticks in it.
    EXPECT_EQ(header.m_nFrameDuration, static_cast<uint32_t>(c.frameDuration)) << c.name;
    EXPECT_EQ(header.m_nWidth, c.width) << c.name;
    EXPECT_EQ(header.m_nHeight, c.height) << c.name;
    EXPECT_EQ(header.m_nAspectX, c.aspectX) << c.name;
    EXPECT_EQ(header.m_nAspectY, c.aspectY) << c.name;
    EXPECT_EQ(header.m_nBitRate, c.bitRate) << c.name;
    EXPECT_EQ(header.m_nVbvSize, c.vbvSize) << c.name;
    EXPECT_EQ(header.m_nHeaderLength, static_cast<int32_t>(c.vol.Build().size() - 5)) << c.name;
  }

  const auto extended =
      ParseMpeg4VideoObjectLayer(Vol{.aspectRatioInfo = 15, .parWidth = 8, .parHeight = 9}.Build());
  ASSERT_TRUE(extended);
  // The extended ratio, which the header reader leaves as 0:0, is available from the parsed layer.
  EXPECT_EQ(Mpeg4PixelAspectRatio(*extended), (Ratio{8, 9}));
  EXPECT_EQ(Mpeg4PixelAspectRatio(*ParseMpeg4VideoObjectLayer(Vol{.aspectRatioInfo = 3}.Build())),
            (Ratio{10, 11}));
  // Code 7 stands for no ratio, so the result is empty instead of a default.
  EXPECT_FALSE(
      Mpeg4PixelAspectRatio(*ParseMpeg4VideoObjectLayer(Vol{.aspectRatioInfo = 7}.Build())));

  VideoHeaderInfo header;
  // A VOP start code arrives with no video object layer before it, so there is nothing to read.
  EXPECT_FALSE(ReadMpeg4VolHeader(Hex("00 00 01 B0 01 00 00 01 B6 00"), header));
  EXPECT_FALSE(ReadMpeg4VolHeader(Hex("00 00 01 20"), header));  // Nothing after the start code.
}

}  // namespace
}  // namespace qx
