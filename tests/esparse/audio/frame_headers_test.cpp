// Hand-made MPEG audio, AC-3, LPCM and TrueHD headers for the cases that encoders rarely write.
#include <bit>

#include <gtest/gtest.h>

#include "esparse/audio/ac3.h"
#include "esparse/audio/audio_header.h"
#include "esparse/audio/lpcm.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/audio/truehd.h"
#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Hex;

TEST(MpegAudioHeader, Fields) {
  struct Case {
    const char* header;
    uint32_t channels, rate, bytesPerSec, frameBytes, layer, bitRate;
  };
  const Case kCases[] = {
      // Layer II, 128 kbit/s: frame lengths vary at 44.1 kHz, so 1 stands for them.
      {"FF FD 80 04", 2, 44100, 16000, 1, 1, 128000},
      {"FF FD 84 04", 2, 48000, 16000, 384, 1, 128000},
      // Layer III free format.
      {"FF FB 04 C0", 1, 48000, 0, 1, 2, 0},
      // Layer I, 384 kbit/s at 32 kHz: 12 slots of 4 bytes per 32 samples.
      {"FF FF C8 00", 2, 32000, 48000, 576, 0, 384000},
      // ISO/IEC 13818-3 Layer I at 16 kHz, 256 kbit/s.
      {"FF F7 E8 00", 2, 16000, 32000, 768, 0, 256000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    const ByteVector header = Hex(c.header);
    ASSERT_TRUE(ParseMpegAudioHeader(header, info, detail));
    EXPECT_EQ(info.m_nChannels, c.channels);
    EXPECT_EQ(info.m_nSampleRate, c.rate);
    EXPECT_EQ(info.m_nBytesPerSec, c.bytesPerSec);
    EXPECT_EQ(info.m_nFrameBytes, c.frameBytes);
    EXPECT_EQ(detail.m_nLayerIndex, c.layer);
    EXPECT_EQ(detail.m_nHeaderBitRate, c.bitRate);
    EXPECT_TRUE(std::ranges::equal(detail.m_aHeaderBytes, header));
    EXPECT_EQ(GetMpegAudioBitRate(header), c.bitRate);
  }
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(Hex("FF F3")), 576U);
  EXPECT_EQ(GetMpegAudioSamplesPerFrame(Hex("FF F9")), 0U);
}

TEST(MpegAudioHeader, RefusesReservedFields) {
  for (const char* header : {"FF FD 8C 04", "FF F9 80 04", "FF FD F0 04"}) {
    SCOPED_TRACE(header);
    AudioHeaderInfo info{1, 1, 1, 1, 1};
    AudioHeaderDetail detail;
    detail.m_nAcmod = 1;
    EXPECT_FALSE(ParseMpegAudioHeader(Hex(header), info, detail));
    EXPECT_EQ(info.m_nChannels, 0U);
    EXPECT_EQ(detail.m_nAcmod, 0U);
  }
}

TEST(MpegAudioHeader, FrameDurations) {
  struct Case {
    const char* header;
    uint32_t duration;
  };
  const Case kCases[] = {
      {"FF FB 90 64", 261224},  // Layer III, 1152 samples at 44.1 kHz
      {"FF FF 94 00", 80000},   // Layer I, 384 samples at 48 kHz
      {"FF FC 98 00", 360000},  // Layer II at 32 kHz
      {"FF F3 84 64", 240000},  // Layer III at 24 kHz: 576 samples
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    uint32_t duration = 0;
    EXPECT_TRUE(GetMpegAudioFrameDuration(test::Join(Hex(c.header), test::Fill(28)), duration));
    EXPECT_EQ(duration, c.duration);
  }
  uint32_t duration = 0;
  EXPECT_FALSE(GetMpegAudioFrameDuration(test::Join(Hex("FF F9 90 64"), test::Fill(28)), duration));
}

TEST(MpegAudioHeader, ConfirmsAHeaderByTheNextOne) {
  struct Case {
    const char* name;
    const char* header;
    size_t length;  // Where the next header begins.
    const char* next;
    bool confirmed;
  };
  const Case kCases[] = {
      {"Layer II at 48 kHz", "FF FD 84 04", 384, "FF FD 84 04", true},
      {"the padding slot counts", "FF FD 82 04", 418, "FF FD 80 04", true},
      {"one byte short of the padded length", "FF FD 82 04", 417, "FF FD 80 04", false},
      {"Layer I, padded: four bytes more", "FF FF C6 00", 388, "FF FF C4 00", true},
      {"Layer III at 24 kHz", "FF F3 84 64", 192, "FF F3 84 64", true},
      {"the bit rate may change", "FF FB 94 64", 384, "FF FB 54 64", true},
      {"another sampling frequency", "FF FD 84 04", 384, "FF FD 80 04", false},
      {"another layer", "FF FD 84 04", 384, "FF FB 84 04", false},
      {"mono after stereo", "FF FD 84 04", 384, "FF FD 84 C4", false},
      {"no sync there", "FF FD 84 04", 384, "FF 0D 84 04", false},
      {"a reserved bit rate there", "FF FD 84 04", 384, "FF FD F4 04", false},
      {"free format has no length", "FF FD 04 04", 384, "FF FD 04 04", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ByteVector frame = test::Join(Hex(c.header), test::Fill(c.length - 4));
    EXPECT_EQ(ConfirmMpegAudioHeader(test::Join(frame, Hex(c.next))), c.confirmed);
    // Without the whole of the next header nothing is confirmed.
    EXPECT_FALSE(ConfirmMpegAudioHeader(test::Join(frame, Head(Hex(c.next), 3))));
  }
  EXPECT_EQ(GetMpegAudioFrameLength(Hex("FF FD 82 04")), 418U);
  EXPECT_EQ(GetMpegAudioFrameLength(Hex("FF FF C6 00")), 388U);
  EXPECT_EQ(GetMpegAudioFrameLength(Hex("FF FD 04 04")), 0U);
  EXPECT_FALSE(ConfirmMpegAudioHeader({}));
}

// An AC-3 sync frame header: syncword, crc1, fscod and frmsizecod, bsid and bsmod, and the byte
// that begins with acmod.
ByteVector Ac3(uint32_t fscod, uint32_t frmsizecod, uint32_t acmodByte) {
  return test::Join(Hex("0B 77 00 00"), test::U8(fscod << 6 | frmsizecod), test::U8(8 << 3),
                    test::U8(acmodByte), test::Fill(4));
}

TEST(Ac3Header, RatesAndChannels) {
  struct Case {
    const char* name;
    ByteVector header;
    uint32_t channels, rate, bytesPerSec, words;
    uint32_t acmod;
    bool lfe;
  };
  const Case kCases[] = {
      // A/52 Table 5.18: frmsizecod 28 is 384 kbit/s, 30 is 448.
      {"384 kbit/s", Ac3(0, 28, 0xE1), 6, 48000, 48000, 768, 7, true},
      {"448 kbit/s", Ac3(0, 30, 0xE0), 5, 48000, 56000, 896, 7, false},
      {"1+1", Ac3(0, 8, 0x00), 2, 48000, 8000, 128, 0, false},
      {"mono with LFE", Ac3(2, 8, 0x30), 2, 32000, 8000, 192, 1, true},
      {"2/0 after dsurmod", Ac3(1, 17, 0x44), 3, 44100, 16000, 279, 2, true},
      {"3/0 after cmixlev", Ac3(0, 2, 0x64), 4, 48000, 5000, 80, 3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t words = 0;
    ASSERT_TRUE(ParseAc3Header(c.header, info, detail, &words));
    EXPECT_EQ(info.m_nChannels, c.channels);
    EXPECT_EQ(info.m_nSampleRate, c.rate);
    EXPECT_EQ(info.m_nBytesPerSec, c.bytesPerSec);
    EXPECT_EQ(info.m_nFrameBytes, c.bytesPerSec * 1536 / c.rate);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(detail.m_nAcmod, c.acmod);
    EXPECT_EQ(detail.m_bLfe, c.lfe);
    EXPECT_EQ(detail.m_nBsid, 8);
  }
}

TEST(Ac3Header, Tables) {
  EXPECT_EQ(Ac3NominalBitRate(14), 384U);  // frmsizecod 28 and 29
  EXPECT_EQ(Ac3NominalBitRate(15), 448U);
  EXPECT_EQ(Ac3NominalBitRate(19), 0U);
  EXPECT_EQ(Ac3ChannelCount(0), 2U);
  EXPECT_EQ(Ac3ChannelCount(7), 5U);
  EXPECT_EQ(Ac3ChannelCount(8), 0U);
}

TEST(Ac3Header, RefusesReservedCodesAndFindsTheSync) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  EXPECT_FALSE(ParseAc3Header(Ac3(3, 8, 0x40), info, detail));
  EXPECT_FALSE(ParseAc3Header(Ac3(0, 38, 0x40), info, detail));
  EXPECT_FALSE(ParseAc3Header(Hex("0B 78 00 00 14 40 40 00"), info, detail));

  const ByteVector data = test::Join(Hex("00 0B 00"), Ac3(0, 28, 0xE1));
  EXPECT_EQ(FindAc3Sync(data), 3U);
  uint32_t duration = 0, frameBytes = 0;
  EXPECT_TRUE(GetAc3FrameDuration(data, duration, &frameBytes));
  EXPECT_EQ(duration, 320000U);
  EXPECT_EQ(frameBytes, 1536U);
  // The sync with fewer than 11 bytes behind it does not count.
  EXPECT_EQ(FindAc3Sync(Head(data, 13)), kNotFound);
}

TEST(Eac3Header, ReducedRatesAndFewerBlocks) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t words = 0;
  // frmsiz 191 (384 bytes), fscod 0, numblkscod 1 (two blocks), acmod 2, bsid 16.
  ASSERT_TRUE(ParseAc3Header(Hex("0B 77 00 BF 14 80 00 00"), info, detail, &words));
  EXPECT_EQ(words, 192U);
  EXPECT_EQ(info.m_nChannels, 2U);
  EXPECT_EQ(info.m_nBytesPerSec, 384U * 48000 / 512);
  uint32_t duration = 0;
  ASSERT_TRUE(GetAc3FrameDuration(Hex("0B 77 00 BF 14 80 00 00 00 00 00"), duration));
  EXPECT_EQ(duration, 106666U);

  // fscod 3 with fscod2 1: 22.05 kHz, six blocks; acmod 1 with LFE.
  ASSERT_TRUE(ParseAc3Header(Hex("0B 77 00 FF D3 80 00 00"), info, detail, &words));
  EXPECT_EQ(info.m_nSampleRate, 22050U);
  EXPECT_EQ(info.m_nChannels, 2U);
  EXPECT_TRUE(detail.m_bLfe);
  EXPECT_FALSE(ParseAc3Header(Hex("0B 77 00 FF F3 80 00 00"), info, detail));
}

// An E-AC-3 sync frame of `bytes` bytes at 48 kHz with six blocks (A/52 Annex E, E.1.2): bsid 16,
// and chanmap when it is not 0.
ByteVector Eac3Frame(uint32_t strmtyp, uint32_t acmod, bool lfe, uint32_t bytes,
                     uint32_t chanmap = 0) {
  test::BitWriter bits;
  bits.Bits(0x0B77, 16).Bits(strmtyp, 2).Bits(0, 3).Bits(bytes / 2 - 1, 11);
  bits.Bits(0, 2).Bits(3, 2).Bits(acmod, 3).Flag(lfe).Bits(16, 5).Bits(31, 5).Flag(false);
  if (acmod == 0) bits.Bits(31, 5).Flag(false);
  if (strmtyp == 1) bits.Flag(chanmap != 0);
  if (chanmap) bits.Bits(chanmap, 16);
  ByteVector frame = bits.Done();
  frame.resize(bytes);
  return frame;
}

TEST(Eac3Header, DependentSubstreamsOfTheFirstProgram) {
  const ByteVector main = Eac3Frame(0, 7, true, 1536);              // 5.1, 48,000 bytes/s
  const ByteVector backPair = Eac3Frame(1, 2, false, 512, 0x0200);  // Lrs Rrs, 16,000 bytes/s
  struct Case {
    const char* name;
    ByteVector data;
    uint32_t channels;
    uint32_t bytesPerSecond;
    bool lfe;
    uint32_t mask;  // 0: the layout code's.
  };
  const Case kCases[] = {
      {"5.1 alone", main, 6, 48000, true, 0},
      {"7.1: 5.1 and Lrs Rrs", test::Join(main, backPair), 8, 64000, true, 0x63F},
      {"6.1: 5.1 and Cs", test::Join(main, Eac3Frame(1, 1, false, 512, 0x0100)), 7, 64000, true,
       0x70F},
      {"L R replaced, no chanmap", test::Join(main, Eac3Frame(1, 2, false, 512)), 6, 64000, true,
       0x3F},
      {"the next program's substreams do not count",
       test::Join(main, Eac3Frame(0, 2, false, 512), backPair), 6, 48000, true, 0},
      {"a dependent substream cut before its chanmap", test::Join(main, Head(backPair, 8)), 6,
       48000, true, 0},
      {"two dependent substreams", test::Join(main, backPair, Eac3Frame(1, 1, false, 512, 0x0100)),
       9, 80000, true, 0x73F},
  };
  for (const Case& c : kCases) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t words = 0;
    ASSERT_TRUE(ParseAc3Header(c.data, info, detail, &words)) << c.name;
    EXPECT_EQ(words, 768U) << c.name;
    EXPECT_EQ(detail.m_nAcmod, 7U) << c.name;
    EXPECT_EQ(info.m_nChannels, c.channels) << c.name;
    EXPECT_EQ(info.m_nBytesPerSec, c.bytesPerSecond) << c.name;
    EXPECT_EQ(detail.m_bLfe, c.lfe) << c.name;
    EXPECT_EQ(detail.m_dwChannelMask, c.mask) << c.name;
  }

  // Lw Rw have no WAVE position: the layout is not known, and acmod no longer names it.
  AudioHeaderInfo wide;
  AudioHeaderDetail wideDetail;
  ASSERT_TRUE(
      ParseAc3Header(test::Join(main, Eac3Frame(1, 2, false, 512, 0x0020)), wide, wideDetail));
  EXPECT_EQ(wide.m_nChannels, 8U);
  EXPECT_EQ(wideDetail.m_dwChannelMask, 0U);
  EXPECT_EQ(wideDetail.m_nAcmod, 0U);

  // The same in byte-swapped 16-bit words.
  ByteVector swapped = test::Join(main, backPair);
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  ASSERT_TRUE(ParseAc3Header(swapped, info, detail));
  EXPECT_EQ(info.m_nChannels, 8U);
  EXPECT_EQ(detail.m_dwChannelMask, 0x63FU);
}

TEST(LpcmAudioHeader, Fields) {
  AudioHeaderInfo info;
  ASSERT_TRUE(ParseLpcmAudioHeader(Hex("A0 01 00 04 00 81"), info));
  EXPECT_EQ(info.m_nBitsPerSample, 24U);
  EXPECT_EQ(info.m_nSampleRate, 48000U);
  EXPECT_EQ(info.m_nChannels, 2U);
  EXPECT_EQ(info.m_nFrameBytes, 6U);
  EXPECT_EQ(info.m_nBytesPerSec, 288000U);

  ASSERT_TRUE(ParseLpcmAudioHeader(Hex("A0 01 00 04 00 55"), info));  // 20 bits, 96 kHz, 6 ch.
  EXPECT_EQ(info.m_nFrameBytes, 15U);
  EXPECT_EQ(info.m_nBytesPerSec, 15U * 96000);

  for (const char* header : {"A0 01 00 04 00 C1", "A0 01 00 04 00 21", "A0 01 00 04 00"}) {
    EXPECT_FALSE(ParseLpcmAudioHeader(Hex(header), info)) << header;
  }
}

TEST(TrueHdMajorSync, AssignmentsAndRates) {
  // Access-unit header (length 0x100 words), then F8 72 6F BA, the rate code, and the 8-channel
  // presentation's assignment in the low 13 bits of bytes 6 and 7.
  const auto unit = [](uint8_t rate, uint16_t assignment) {
    return test::Join(Hex("01 00 00 00 F8 72 6F BA"), test::U8(rate << 4), test::U8(0),
                      test::U16(assignment));
  };
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t unitBytes = 0;
  ASSERT_TRUE(ParseTrueHdMajorSync(unit(0, 31), info, detail, &unitBytes));
  EXPECT_EQ(info.m_nChannels, 8U);
  EXPECT_EQ(info.m_nSampleRate, 48000U);
  EXPECT_EQ(info.m_nBytesPerSec, 512U * 1200);
  EXPECT_EQ(detail.m_nAcmod, 18U);
  EXPECT_TRUE(detail.m_bLfe);
  EXPECT_EQ(unitBytes, 960U);

  ASSERT_TRUE(ParseTrueHdMajorSync(unit(9, 0xE000 | 2), info, detail, &unitBytes));
  EXPECT_EQ(info.m_nSampleRate, 88200U);
  EXPECT_EQ(info.m_nChannels, 1U);
  EXPECT_EQ(unitBytes, 240U);

  EXPECT_FALSE(ParseTrueHdMajorSync(unit(0, 4), info, detail));
  EXPECT_FALSE(ParseTrueHdMajorSync(unit(3, 1), info, detail));
  EXPECT_FALSE(ParseTrueHdMajorSync(Hex("01 00 00 00 F8 72 6F BC 00 00 00 01"), info, detail));
}

TEST(TrueHdMajorSync, LayoutOfThePresentationAssignment) {
  const auto unit = [](uint16_t assignment) {
    return test::Join(Hex("01 00 00 00 F8 72 6F BA 00 00"), test::U16(assignment));
  };
  struct Case {
    uint16_t assignment;
    uint32_t channels;
    bool lfe;
    uint32_t mask;
  };
  // Bit 2 of the assignment is the LFE channel; Ls Rs are at the sides when Lrs Rrs or Cs are
  // behind them.
  const Case kCases[] = {
      {2, 1, false, 0x4},      // C
      {5, 3, true, 0xB},       // L R LFE
      {15, 6, true, 0x3F},     // 5.1
      {23, 6, true, 0x500F},   // L R C LFE and the front heights
      {27, 7, false, 0x5037},  // 5.0 and the front heights
      {31, 8, true, 0x503F},   // 5.1 and the front heights
      {47, 8, true, 0xFF},     // 5.1 and Lc Rc
      {75, 7, false, 0x637},   // 7.0, without LFE
      {79, 8, true, 0x63F},    // 7.1
      {143, 7, true, 0x70F},   // 6.1 with Cs
  };
  for (const Case& c : kCases) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    ASSERT_TRUE(ParseTrueHdMajorSync(unit(c.assignment), info, detail)) << c.assignment;
    EXPECT_EQ(info.m_nChannels, c.channels) << c.assignment;
    EXPECT_EQ(detail.m_bLfe, c.lfe) << c.assignment;
    EXPECT_EQ(detail.m_dwChannelMask, c.mask) << c.assignment;
    EXPECT_EQ(std::popcount(c.mask), static_cast<int>(c.channels)) << c.assignment;
  }
}

TEST(ApplyAudioHeader, CopiesEveryField) {
  AudioHeaderInfo info{6, 48000, 56000, 1792, 16};
  AudioHeaderDetail detail;
  detail.m_nAcmod = 7;
  detail.m_bLfe = true;
  detail.m_nBsid = 8;
  detail.m_nLayerIndex = 2;
  StreamInfo stream;
  ApplyAudioHeader(info, detail, stream);
  EXPECT_EQ(stream.m_nChannels, 6U);
  EXPECT_EQ(stream.m_nBlockAlign, 1792U);
  EXPECT_EQ(stream.m_nBitsPerSample, 16U);
  EXPECT_EQ(stream.m_nAcmod, 7U);
  EXPECT_TRUE(stream.m_bLfe);
  EXPECT_EQ(stream.m_nBsid, 8);
  EXPECT_EQ(stream.m_nLayerIndex, 2U);
}

}  // namespace
}  // namespace qx
