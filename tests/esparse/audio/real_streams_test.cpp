// Headers that FFmpeg's encoders wrote, read by the parser of their codec, whole and cut off.
#include <gtest/gtest.h>

#include <functional>

#include "esparse/audio/aac.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/audio/truehd.h"
#include "esparse/common/every_prefix.h"
#include "support/files.h"

namespace qx {
namespace {

using test::ForEveryPrefix;
using test::LoadMedia;

// A row may leave out the last three fields, and ExpectInfo then demands zero and false for them.
// The MPEG audio rows rely on that, as do the DTS and TrueHD ones for bsid, so a parser that fills
// in a field foreign to its codec fails here.
struct Expected {
  uint32_t channels, sampleRate, bytesPerSec, frameBytes, bitsPerSample;
  uint32_t acmod = 0;
  bool lfe = false;
  uint32_t bsid = 0;
};

// Uses EXPECT throughout, so one run shows each field that differs. The failing file is not named
// here but comes from the caller's SCOPED_TRACE.
void ExpectInfo(const AudioHeaderInfo& info, const AudioHeaderDetail& detail,
                const Expected& expected) {
  EXPECT_EQ(info.m_nChannels, expected.channels);
  EXPECT_EQ(info.m_nSampleRate, expected.sampleRate);
  EXPECT_EQ(info.m_nBytesPerSec, expected.bytesPerSec);
  EXPECT_EQ(info.m_nFrameBytes, expected.frameBytes);
  EXPECT_EQ(info.m_nBitsPerSample, expected.bitsPerSample);
  EXPECT_EQ(detail.m_nAcmod, expected.acmod);
  EXPECT_EQ(detail.m_bLfe, expected.lfe);
  EXPECT_EQ(detail.m_nBsid, expected.bsid);
}

// Layer counts from zero (1 is Layer II, 2 is Layer III) and mode is the header's two-bit code, 3
// being mono. Duration is in units of 100 ns: 1152 samples at 48000 Hz last 24 ms, hence 240000.
struct MpegCase {
  const char* file;
  Expected expected;
  uint32_t layer, mode, bitRate, duration;
};

TEST(RealAudioStreams, MpegAudio) {
  // A frame size of 1 stands for frames of varying length, as at 22.05 and 44.1 kHz. A constant
  // length is given in bytes: 24000 bytes a second for 24 ms make 576. Durations are cut, not
  // rounded: 1152 samples at 22050 Hz give 522448.98, expected as 522448.
  const MpegCase kCases[] = {
      {"es/audio/mp2_48k_stereo.mp2", {2, 48000, 24000, 576, 0}, 1, 0, 192000, 240000},
      // ISO/IEC 13818-3: Layer II at 22.05 kHz, where frame lengths vary with padding.
      {"es/audio/mp2_22k_mono.mp2", {1, 22050, 8000, 1, 0}, 1, 3, 64000, 522448},
      {"es/audio/mp3_44k_stereo.mp3", {2, 44100, 16000, 1, 0}, 2, 1, 128000, 261224},
      // Layer III at 24 kHz has 576 samples a frame: 64000 x 576 / 8 / 24000 bytes.
      {"es/audio/mp3_24k_stereo.mp3", {2, 24000, 8000, 192, 0}, 2, 1, 64000, 240000},
  };
  for (const MpegCase& c : kCases) {
    SCOPED_TRACE(c.file);
    const ByteVector stream = LoadMedia(c.file);
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    // A failed ASSERT leaves the whole test, so the rows after it do not run either.
    ASSERT_TRUE(IsMpegAudioSync(stream));
    ASSERT_TRUE(ParseMpegAudioHeader(stream, info, detail));
    ExpectInfo(info, detail, c.expected);
    EXPECT_EQ(detail.m_nLayerIndex, c.layer);
    EXPECT_EQ(detail.m_nChannelMode, c.mode);
    EXPECT_EQ(detail.m_nHeaderBitRate, c.bitRate);
    uint32_t duration = 0;
    EXPECT_TRUE(GetMpegAudioFrameDuration(stream, duration));
    EXPECT_EQ(duration, c.duration);

    ForEveryPrefix(Head(stream, 40), [](Bytes cut) {
      AudioHeaderInfo i;
      AudioHeaderDetail d;
      // The four header bytes are enough for every field, while the duration below is refused
      // until 32 bytes are there.
      EXPECT_EQ(ParseMpegAudioHeader(cut, i, d), cut.size() >= 4);
      uint32_t t = 0;
      EXPECT_EQ(GetMpegAudioFrameDuration(cut, t), cut.size() >= 32);
    });
  }
}

// The frame size is counted in 16-bit words, the duration in 100 ns: 1536 samples at 48000 Hz are
// 320000.
struct Ac3Case {
  const char* file;
  Expected expected;
  uint32_t frameWords, duration;
};

TEST(RealAudioStreams, Ac3AndEac3) {
  // At 44.1 kHz the two sizes differ on purpose. 24000 x 1536 / 44100 gives an average of 835
  // bytes, whereas this very frame has 417 words, or 834 bytes. Only the word count leads to the
  // next sync.
  const Ac3Case kCases[] = {
      // frmsizecod 30: 448 kbit/s (A/52 Table 5.18).
      {"es/audio/ac3_48k_51.ac3", {6, 48000, 56000, 1792, 0, 7, true, 8}, 896, 320000},
      {"es/audio/ac3_44k_stereo.ac3", {2, 44100, 24000, 835, 0, 2, false, 8}, 417, 348299},
      // E-AC-3 with six blocks a frame states its size in frmsiz: 768 words.
      {"es/audio/eac3_48k_51.eac3", {6, 48000, 48000, 1536, 0, 7, true, 16}, 768, 320000},
  };
  for (const Ac3Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const ByteVector stream = LoadMedia(c.file);
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t words = 0;
    ASSERT_TRUE(ParseAc3Header(stream, info, detail, &words));
    ExpectInfo(info, detail, c.expected);
    EXPECT_EQ(words, c.frameWords);
    // The next frame starts where the frame size says.
    EXPECT_TRUE(IsAc3Sync(stream, 2 * words));

    // This size must be the exact one, twice the words, and not the average held in m_nFrameBytes.
    uint32_t duration = 0, frameBytes = 0;
    EXPECT_TRUE(GetAc3FrameDuration(stream, duration, &frameBytes));
    EXPECT_EQ(duration, c.duration);
    EXPECT_EQ(frameBytes, 2 * c.frameWords);

    // The same stream in byte-swapped 16-bit words.
    ByteVector swapped(Head(stream, 64).begin(), Head(stream, 64).end());
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    // New objects, so that no value from the first parse can satisfy the checks. The call also
    // leaves out the optional word count.
    AudioHeaderInfo swappedInfo;
    AudioHeaderDetail swappedDetail;
    ASSERT_TRUE(ParseAc3Header(swapped, swappedInfo, swappedDetail));
    ExpectInfo(swappedInfo, swappedDetail, c.expected);

    ForEveryPrefix(Head(stream, 16), [](Bytes cut) {
      AudioHeaderInfo i;
      AudioHeaderDetail d;
      EXPECT_EQ(ParseAc3Header(cut, i, d), cut.size() >= kAc3HeaderSize);
      uint32_t t = 0;
      // The duration needs a fixed 11 bytes, whatever the limit of the header parser is.
      EXPECT_EQ(GetAc3FrameDuration(cut, t), cut.size() >= 11);
    });
  }
}

TEST(RealAudioStreams, TrueHdAndMlp) {
  struct Case {
    const char* file;
    Expected expected;
    // Equals 40 samples (48000 / 1200) x channels x 3 bytes: 720 for six channels and 240 for two.
    uint32_t accessUnitBytes;
  };
  const Case kCases[] = {
      // access_unit_length 76 words at 1200 access units a second.
      {"es/audio/truehd_48k_51.thd", {6, 48000, 182400, 0, 0, 7, true}, 720},
      {"es/audio/mlp_48k_stereo.mlp", {2, 48000, 132000, 0, 0, 2, false}, 240},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const ByteVector stream = LoadMedia(c.file);
    // The major sync does not open the stream but follows the access unit header. The parser below
    // is still given the stream from its first byte and finds the sync itself.
    ASSERT_EQ(FindTrueHdMajorSync(stream), kTrueHdAccessUnitHeaderSize);
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t unitBytes = 0;
    ASSERT_TRUE(ParseTrueHdMajorSync(stream, info, detail, &unitBytes));
    ExpectInfo(info, detail, c.expected);
    EXPECT_EQ(unitBytes, c.accessUnitBytes);
    ForEveryPrefix(Head(stream, 16), [](Bytes cut) {
      AudioHeaderInfo i;
      AudioHeaderDetail d;
      // Twelve bytes counted from the start of the access unit, its header included.
      EXPECT_EQ(ParseTrueHdMajorSync(cut, i, d), cut.size() >= 12);
    });
  }
}

TEST(RealAudioStreams, DtsCore) {
  const ByteVector stream = LoadMedia("es/audio/dts_48k_51.dts");
  // FSIZE + 1 of FFmpeg's 5.1 core at 1536 kbit/s with 512 samples a frame.
  constexpr size_t kFrameSize = 2012;
  // The search starts at 1 to pass over the sync at offset 0, so it finds the second frame. This
  // proves kFrameSize before the sizes below depend on it.
  ASSERT_EQ(FindDtsSync(stream, 1), kFrameSize);

  // The whole stream, exactly one frame (as Matroska gives it) and only the beginning of one (as
  // a transport packet does) describe the same 5.1 core.
  for (size_t size : {stream.size(), kFrameSize, size_t{184}, size_t{16}}) {
    SCOPED_TRACE(size);
    // A copy of exactly this size, so that a read past its end lands outside the buffer and not in
    // the rest of the stream.
    const ByteVector data(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(size));
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t duration = 0;
    ASSERT_TRUE(ParseDtsAudioHeader(data, info, detail, duration));
    // The 6144 is not the coded frame of 2012 bytes; it equals 512 samples x 6 channels x 2 bytes.
    // The duration, 512 samples at 48000 Hz, is cut from 106666.67.
    ExpectInfo(info, detail, {6, 48000, 192000, 6144, 16, 7, true});
    EXPECT_FALSE(detail.m_bSwappedSync);
    EXPECT_FALSE(detail.m_bHdSubstream);
    EXPECT_EQ(duration, 106666U);
  }

  // The extra 64 bytes take the longest prefixes past the sync of the second frame, so both a cut
  // frame and a cut successor occur.
  ForEveryPrefix(Head(stream, kFrameSize + 64), [](Bytes cut) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t duration = 0;
    const bool parsed = ParseDtsAudioHeader(cut, info, detail, duration);
    // The sync word alone makes the parse succeed, so success does not mean that the channel count
    // has been read.
    EXPECT_EQ(parsed, cut.size() >= 4);
    // The channel count needs the core header up to PCHS.
    if (cut.size() >= 14) EXPECT_EQ(info.m_nChannels, 6U);
    uint32_t t = 0;
    EXPECT_EQ(GetDtsFrameDuration(cut, t), cut.size() >= 11);
  });
}

TEST(RealAudioStreams, DtsInSwappedWords) {
  ByteVector stream = LoadMedia("es/audio/dts_48k_51.dts");
  // Swaps the stream in place; a last odd byte would stay where it is.
  for (size_t i = 0; i + 1 < stream.size(); i += 2) std::swap(stream[i], stream[i + 1]);
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t duration = 0;
  ASSERT_TRUE(ParseDtsAudioHeader(stream, info, detail, duration));
  // The same values as for the unswapped stream: only m_bSwappedSync may tell the two apart.
  ExpectInfo(info, detail, {6, 48000, 192000, 6144, 16, 7, true});
  EXPECT_TRUE(detail.m_bSwappedSync);
  EXPECT_EQ(duration, 106666U);
}

TEST(RealAudioStreams, AacAdtsAndLatm) {
  const ByteVector adts = LoadMedia("es/audio/aac_48k_stereo.adts");
  const auto header = ParseAdtsHeader(adts);
  // The result is an optional, so it has to be checked before the lines below dereference it.
  ASSERT_TRUE(header);
  EXPECT_EQ(header->m_config.m_nObjectType, 2U);  // LC, reported as Main were the +1 forgotten.
  EXPECT_EQ(header->m_config.m_nSampleRate, 48000U);
  EXPECT_EQ(header->m_config.m_nChannels, 2U);
  EXPECT_FALSE(header->m_bMpeg2);
  // The frame length must include the header, as the next sync is looked for at that offset from
  // the start of this one.
  EXPECT_TRUE(IsAdtsSync(adts, header->m_nFrameLength));

  const ByteVector latm = LoadMedia("es/audio/aac_44k_51.latm");
  const auto config = ParseLoasStreamMuxConfig(latm);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->m_nObjectType, 2U);
  EXPECT_EQ(config->m_nSampleRate, 44100U);
  EXPECT_EQ(config->m_nChannels, 6U);

  ForEveryPrefix(Head(adts, 8), [](Bytes cut) {
    EXPECT_EQ(ParseAdtsHeader(cut).has_value(), cut.size() >= kAdtsHeaderSize);
  });
  // The AudioSpecificConfig ends in byte 6 of this frame.
  ForEveryPrefix(Head(latm, 8), [](Bytes cut) {
    EXPECT_EQ(ParseLoasStreamMuxConfig(cut).has_value(), cut.size() >= 7);
  });
}

}  // namespace
}  // namespace qx
