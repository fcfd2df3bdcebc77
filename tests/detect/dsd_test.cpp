// DSF and DSDIFF files as a host opens them.
#include "support/bytes_builder.h"
#include "support/detector.h"

namespace qx {
namespace {

using test::Detector;
using test::Fill;
using test::Join;
using test::LittleEndian;
using test::Text;
using test::U16;
using test::U32;
using test::U64;

// 163,840 bytes, which is 20 whole stereo blocks of two times 4096.
constexpr size_t kSoundSize = 8192 * 20;

ByteVector Le32(uint64_t value) { return LittleEndian(value, 4); }
ByteVector Le64(uint64_t value) { return LittleEndian(value, 8); }

// The metadata offset and size are separate arguments so that a test can write a header whose
// claim does not match the bytes that follow. The total size always counts the bytes really added.
// The sample count is per channel and in bits: for two channels, the sound's bytes times 8 / 2.
ByteVector Dsf(uint32_t channels, uint64_t metadataOffset = 0, size_t metadataSize = 0) {
  const uint64_t total = 92 + kSoundSize + metadataSize;
  return Join(Text("DSD "), Le64(28), Le64(total), Le64(metadataOffset), Text("fmt "), Le64(52),
              Le32(1), Le32(0), Le32(2), Le32(channels), Le32(2'822'400), Le32(1),
              Le64(kSoundSize * 4), Le32(4096), Le32(0), Text("data"), Le64(12 + kSoundSize),
              Fill(kSoundSize, 0x69), Fill(metadataSize, 0x20));
}

ByteVector Chunk(const char* id, Bytes body) { return Join(Text(id), U64(body.size()), body); }

// A comment chunk, when asked for, goes ahead of the properties and pushes them deeper into the
// file; a size of zero leaves the chunk out altogether.
ByteVector Dsdiff(size_t commentSize = 0) {
  const ByteVector properties =
      Join(Chunk("FS  ", U32(2'822'400)), Chunk("CHNL", Join(U16(2), Text("SLFTSRGT"))));
  const ByteVector comment = commentSize ? Chunk("COMT", Fill(commentSize, 0x20)) : ByteVector{};
  return Chunk("FRM8", Join(Text("DSD "), Chunk("FVER", U32(0x01050000)), comment,
                            Chunk("PROP", Join(Text("SND "), properties)),
                            Chunk("DSD ", Fill(kSoundSize, 0x69))));
}

// The sound's bytes at 705,600 bytes per second.
constexpr int64_t kSoundEnd = int64_t{kSoundSize} * 10'000'000 / 705'600;

// The sound's 163,840 bytes at 705,600 per second last 2,321,995 units of 100 ns, rounded down.
// The container has no video, so the video end is 0 and the overall duration equals the audio's.
TEST(OpenDsd, ReportsDsfSound) {
  Detector detector;
  ASSERT_EQ(detector.OpenBytes(Dsf(2)), QXFORMAT_DSF);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_DSD);
  EXPECT_EQ(audio->m_nChannels, 2U);
  EXPECT_EQ(audio->m_nSampleRate, 352'800U);
  EXPECT_EQ(audio->m_nBytesPerSec, 705'600U);
  EXPECT_EQ(audio->m_nBlockAlign, 8192U);
  EXPECT_EQ(audio->m_nBitsPerSample, 8U);
  // Bits per second: 705,600 x 8.
  EXPECT_EQ(audio->m_nBitRate, 5'644'800U);
  const auto time = detector.Time();
  ASSERT_TRUE(time);
  EXPECT_EQ(time->m_rtAudioEnd, kSoundEnd);
  // One block of 8192 bytes counts as a frame: 8192 x 10,000,000 / 705,600 is 116,099 after
  // rounding down.
  EXPECT_EQ(time->m_nAudioFrameDuration, 116'099U);
  EXPECT_EQ(time->m_rtVideoEnd, 0);
  EXPECT_EQ(detector.Duration(), kSoundEnd);
  EXPECT_FALSE(detector.Video());
}

TEST(OpenDsd, LeavesTheTrailingMetadataOutOfTheTime) {
  Detector detector;
  // The metadata starts right behind the sound. Counted as sound, its 1000 bytes would add about
  // 14,172 units to the end time.
  ASSERT_EQ(detector.OpenBytes(Dsf(2, 92 + kSoundSize, 1000)), QXFORMAT_DSF);
  EXPECT_EQ(detector.Time()->m_rtAudioEnd, kSoundEnd);
  // Metadata that claims more than the file holds counts for nothing.
  ByteVector claims = Dsf(2, 1, 0);
  // Byte 12 is the low byte of the little-endian total size, so 163,932 becomes 164,095. With an
  // offset of 1 the header then claims 164,094 bytes of metadata, more than the whole file, and
  // the sound keeps its full length.
  claims[12] = 0xFF;  // A total file size of 255 bytes more.
  ASSERT_EQ(detector.OpenBytes(claims), QXFORMAT_DSF);
  EXPECT_EQ(detector.Time()->m_rtAudioEnd, kSoundEnd);
}

// The block align of 16 differs from DSF's 8192 because DSDIFF has no block size field and does
// not store its channels in 4096-byte blocks. The end time matches the DSF one since both builders
// write the same amount of sound.
TEST(OpenDsd, ReportsDsdiffSound) {
  Detector detector;
  ASSERT_EQ(detector.OpenBytes(Dsdiff()), QXFORMAT_DSDIFF);
  const auto audio = detector.Audio();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nType, QXAUDIOTYPE_DSD);
  EXPECT_EQ(audio->m_nChannels, 2U);
  EXPECT_EQ(audio->m_nBlockAlign, 16U);
  EXPECT_EQ(detector.Time()->m_rtAudioEnd, kSoundEnd);
  // Properties after a long chunk are found further into the head.
  ASSERT_EQ(detector.OpenBytes(Dsdiff(100'000)), QXFORMAT_DSDIFF);
  EXPECT_EQ(detector.Audio()->m_nChannels, 2U);
}

// No sound is still a described file: channels and rate come from the headers, and the time record
// exists with an end of 0.
TEST(OpenDsd, ReportsAnEmptySoundChunkAtTheEndOfTheFile) {
  // tests/media/dsd/recipes.sh: the head of the sound chunk is the file's last 12 bytes.
  const std::pair<const char*, QXFORMAT> kFiles[] = {{"dsd/empty.dsf", QXFORMAT_DSF},
                                                     {"dsd/empty.dff", QXFORMAT_DSDIFF}};
  for (const auto& [file, format] : kFiles) {
    Detector detector;
    ASSERT_EQ(detector.OpenMedia(file), format) << file;
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << file;
    EXPECT_EQ(audio->m_nChannels, 2U) << file;
    EXPECT_EQ(audio->m_nSampleRate, 352'800U) << file;
    const auto time = detector.Time();
    ASSERT_TRUE(time) << file;
    EXPECT_EQ(time->m_rtAudioEnd, 0) << file;
  }
}

// A channel count of zero would leave the byte rate at zero, with no way to turn bytes into time.
// The refusal reaches the host as an unknown format without an audio record or a duration, and a
// later open of good data works as usual.
TEST(OpenDsd, ReportsNothingForSoundWithoutChannels) {
  Detector detector;
  EXPECT_EQ(detector.OpenBytes(Dsf(0)), QXFORMAT_UNKNOWN);
  EXPECT_FALSE(detector.Audio());
  EXPECT_FALSE(detector.Duration());
  // The object stays usable.
  EXPECT_EQ(detector.OpenBytes(Dsf(2)), QXFORMAT_DSF);
}

}  // namespace
}  // namespace qx
