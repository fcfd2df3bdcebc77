/*
 * Feeds hand-built DSF and DSDIFF headers to the two property readers and checks the wave format,
 * the offset of the sound and, for DSF, the size of what trails it. DSD carries one bit per
 * sample, and the readers describe it as 8-bit units, so rates are an eighth of the sampling
 * frequency. The builders produce a valid stereo file by default, and the refusal tables bend a
 * part of it at a time or put chunks in another order.
 */
#include "detect/dsd_properties.h"

#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Fill;
using test::Join;
using test::LittleEndian;
using test::Text;
using test::U16;
using test::U32;
using test::U64;

// DSF stores its numbers with the low byte first, while the DSDIFF builders below use the plain
// U16, U32 and U64 helpers.
ByteVector Le32(uint64_t value) { return LittleEndian(value, 4); }
ByteVector Le64(uint64_t value) { return LittleEndian(value, 8); }

struct DsfFields {
  uint32_t channels = 2;
  uint32_t samplingFrequency = 2'822'400;
  uint32_t bitsPerSample = 1;
  uint32_t blockSize = 4096;
  // The sound starts at 92: a 28-byte head chunk, a 52-byte format chunk and the 12-byte head of
  // the data chunk. After it come 8192 bytes, one block of 4096 for each of two channels.
  uint64_t totalSize = 92 + 8192;
  uint64_t metadataOffset = 0;
};

// The size in a DSF data chunk includes its own 12-byte head, hence 12 + 8192.
ByteVector Dsf(const DsfFields& f) {
  return Join(Text("DSD "), Le64(28), Le64(f.totalSize), Le64(f.metadataOffset),  //
              Text("fmt "), Le64(52), Le32(1), Le32(0), Le32(2), Le32(f.channels),
              Le32(f.samplingFrequency), Le32(f.bitsPerSample), Le64(4096), Le32(f.blockSize),
              Le32(0),  //
              Text("data"), Le64(12 + 8192), Fill(8192, 0x69));
}

TEST(ReadDsfProperties, DescribesStereoDsd64) {
  DsdProperties properties;
  ASSERT_TRUE(ReadDsfProperties(Dsf({}), properties));
  EXPECT_EQ(properties.format.nChannels, 2U);
  // 2,822,400 / 8 is 352,800 units per second for each channel, and two channels give 705,600
  // bytes per second. The block align is the 4096-byte block times two channels.
  EXPECT_EQ(properties.format.nSamplesPerSec, 352'800U);
  EXPECT_EQ(properties.format.nAvgBytesPerSec, 705'600U);
  EXPECT_EQ(properties.format.nBlockAlign, 8192U);
  EXPECT_EQ(properties.format.wBitsPerSample, 8U);
  EXPECT_EQ(properties.dataOffset, 92U);
  EXPECT_EQ(properties.trailingSize, 0U);
}

TEST(ReadDsfProperties, TakesTheMetadataAfterTheSound) {
  DsdProperties properties;
  // The trailing size is worked out from the header's numbers, 10,000 - 9,000 = 1000, although the
  // buffer itself has just 8284 bytes.
  ASSERT_TRUE(ReadDsfProperties(Dsf({.totalSize = 10'000, .metadataOffset = 9'000}), properties));
  EXPECT_EQ(properties.trailingSize, 1000U);
  // An offset past the total size is no metadata.
  ASSERT_TRUE(ReadDsfProperties(Dsf({.totalSize = 10'000, .metadataOffset = 12'000}), properties));
  EXPECT_EQ(properties.trailingSize, 0U);
}

TEST(ReadDsfProperties, RefusesWhatItCannotDescribe) {
  // A frequency of 7 would divide down to a rate of zero. The format chunk spans bytes 28 to 80,
  // so a cut at 60 falls inside it, and 12 bytes end right after the id and size of the first
  // chunk.
  const struct {
    const char* name;
    ByteVector file;
  } cases[] = {
      {"8 bits per sample", Dsf({.bitsPerSample = 8})},
      {"no channels", Dsf({.channels = 0})},
      {"a sampling frequency below 8", Dsf({.samplingFrequency = 7})},
      {"a head chunk of another size", Join(Text("DSD "), Le64(30), Fill(100))},
      {"the sound before its format",
       Join(Text("DSD "), Le64(28), Le64(0), Le64(0), Text("data"), Le64(100), Fill(100))},
      {"cut in the format chunk", ToVector(Head(Dsf({}), 60))},
      {"12 bytes", ToVector(Head(Dsf({}), 12))},
  };
  for (const auto& c : cases) {
    DsdProperties properties;
    EXPECT_FALSE(ReadDsfProperties(c.file, properties)) << c.name;
  }
}

// A DSDIFF size counts the body alone, unlike the one in a DSF data chunk.
ByteVector Chunk(const char* id, Bytes body) { return Join(Text(id), U64(body.size()), body); }

// The whole file is one FRM8 chunk that nests the others. The id of the sound chunk tells raw DSD
// from DST compression, so passing another id is enough to change the coding.
ByteVector Dsdiff(Bytes properties, const char* sound = "DSD ") {
  const ByteVector prop = Chunk("PROP", Join(Text("SND "), properties));
  return Chunk("FRM8", Join(Text("DSD "), Chunk("FVER", U32(0x01050000)), prop,
                            Chunk(sound, Fill(4096, 0x69))));
}

const ByteVector kStereo =
    Join(Chunk("FS  ", U32(2'822'400)), Chunk("CHNL", Join(U16(2), Text("SLFTSRGT"))));

TEST(ReadDsdiffProperties, DescribesTheSoundAfterItsProperties) {
  // The compression name is a counted string: 14 is the length of its text. One fill byte brings
  // the body from 19 to 20, since DSDIFF chunks start at even offsets.
  const ByteVector file = Dsdiff(Join(
      kStereo, Chunk("CMPR", Join(Text("DSD "), ByteVector{14}, Text("not compressed"), Fill(1)))));
  DsdProperties properties;
  ASSERT_TRUE(ReadDsdiffProperties(file, properties));
  EXPECT_EQ(properties.format.nChannels, 2U);
  EXPECT_EQ(properties.format.nSamplesPerSec, 352'800U);
  EXPECT_EQ(properties.format.nAvgBytesPerSec, 705'600U);
  EXPECT_EQ(properties.format.nBlockAlign, 16U);
  EXPECT_EQ(properties.format.wBitsPerSample, 8U);
  // The sound chunk comes last, so its 4096-byte body starts that far from the end.
  EXPECT_EQ(properties.dataOffset, file.size() - 4096);
}

TEST(ReadDsdiffProperties, RefusesWhatItCannotDescribe) {
  const struct {
    const char* name;
    ByteVector file;
  } cases[] = {
      {"DST compression", Dsdiff(kStereo, "DST ")},
      {"no channels", Dsdiff(Join(Chunk("FS  ", U32(2'822'400)), Chunk("CHNL", U16(0))))},
      {"no sampling frequency", Dsdiff(Join(Chunk("FS  ", U32(0)), Chunk("CHNL", U16(2))))},
      {"no channel chunk", Dsdiff(Join(Chunk("FS  ", U32(2'822'400)), Chunk("ABSS", Fill(8))))},
      {"sound before the properties",
       Chunk("FRM8", Join(Text("DSD "), Chunk("DSD ", Fill(64)),
                          Chunk("PROP", Join(Text("SND "), kStereo))))},
      {"a form of another type", Chunk("FRM8", Join(Text("AIFF"), Fill(64)))},
      {"properties of another type",
       Chunk("FRM8", Join(Text("DSD "), Chunk("PROP", Join(Text("XYZ "), kStereo))))},
  };
  for (const auto& c : cases) {
    DsdProperties properties;
    EXPECT_FALSE(ReadDsdiffProperties(c.file, properties)) << c.name;
  }
}

}  // namespace
}  // namespace qx
