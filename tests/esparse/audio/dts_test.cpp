// DTS core frames with extensions and DTS-HD substreams, built field by field.
#include <gtest/gtest.h>

#include "esparse/audio/dts.h"
#include "esparse/audio/dts_stream_parser.h"
#include "esparse/audio/get_bits.h"
#include "esparse/common/every_prefix.h"
#include "support/bytes_builder.h"
#include "support/dts_builder.h"

namespace qx {
namespace {

using test::BitWriter;
using test::CoreFrame;
using test::Join;
using test::Put;
using test::SubstreamFrame;
using test::XxchBlock;
using Core = test::DtsCore;
using Substream = test::DtsSubstream;

DtsFrameInfo Analyse(Bytes data, uint32_t* aux = nullptr) {
  CDTSStreamParser<CGetBits16> parser;
  parser.SetInput(data);
  DtsFrameInfo info;
  parser.ParseFrame(0, static_cast<uint32_t>(data.size()), &info, aux);
  return info;
}

TEST(DtsStreamParser, PlainCore) {
  const DtsFrameInfo info = Analyse(CoreFrame({}));
  EXPECT_TRUE(info.m_bValid);
  EXPECT_EQ(info.m_nChannels, 6U);
  EXPECT_EQ(info.m_nExtensionFlags, 0U);
  EXPECT_EQ(info.m_nLayoutCode, 9U);
  EXPECT_EQ(info.m_nSampleRate, 48000U);
  EXPECT_EQ(info.m_nSamplesPerFrame, 512U);
  EXPECT_EQ(info.m_nFrameBytes, 1024U);
  EXPECT_EQ(info.m_nBitRateKbps, 768U);
}

TEST(DtsStreamParser, InvalidCoreHeaders) {
  for (const Core& core :
       {Core{.blocks = 5}, Core{.frameSize = 94}, Core{.sfreq = 0}, Core{.lff = 3}}) {
    const DtsFrameInfo info = Analyse(CoreFrame(core));
    EXPECT_FALSE(info.m_bValid);
    EXPECT_EQ(info.m_nChannels, 0U);
  }
}

TEST(DtsStreamParser, ExtendedSurroundResolution) {
  const DtsFrameInfo info = Analyse(CoreFrame({.pcmr = 3}));
  EXPECT_EQ(info.m_nSourceBits, 20U);
  EXPECT_EQ(info.m_nBitsPerSample, 16U);
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionEs);
}

TEST(DtsStreamParser, XchAtTheEndOfTheCore) {
  ByteVector frame = CoreFrame({.extAudioId = 0, .extAudio = true, .pcmr = 1});
  // 100 bytes before the frame's end: XChSYNC, XChFSIZE = 99, AMODE, one extension channel.
  Put(frame, 924, BitWriter().Bits(0x5A5A5A5A, 32).Bits(99, 10).Bits(0, 4).Bits(0, 3).Done());
  DtsFrameInfo info = Analyse(frame);
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionXch);
  EXPECT_EQ(info.m_nChannels, 7U);
  EXPECT_EQ(info.m_nLayoutCode, 17U);

  // A size that does not lead to the frame's end is no XCh block: ES without it.
  Put(frame, 924, BitWriter().Bits(0x5A5A5A5A, 32).Bits(50, 10).Done());
  info = Analyse(frame);
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionEs);
  EXPECT_EQ(info.m_nChannels, 6U);
}

TEST(DtsStreamParser, X96DoublesTheRate) {
  ByteVector frame = CoreFrame({.extAudioId = 2, .extAudio = true});
  Put(frame, 1024 - 200, BitWriter().Bits(0x1D95F262, 32).Bits(199, 12).Done());
  const DtsFrameInfo info = Analyse(frame);
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionX96);
  EXPECT_EQ(info.m_nSampleRate, 96000U);
  EXPECT_EQ(info.m_nSamplesPerFrame, 1024U);
}

TEST(DtsStreamParser, SubstreamBehindTheCore) {
  const ByteVector core = CoreFrame({});
  uint32_t aux = 0;
  DtsFrameInfo info = Analyse(Join(core, SubstreamFrame({})), &aux);
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionLossless);
  EXPECT_EQ(info.m_nChannels, 8U);
  EXPECT_EQ(aux, 8U);
  EXPECT_EQ(info.m_nFrameBytes, 1024U + 96);

  info = Analyse(Join(core, SubstreamFrame({.componentMask = 0x20})));
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionSubstream);
  EXPECT_EQ(info.m_nChannels, 6U);

  // A substream behind a core must be the first one.
  info = Analyse(Join(core, SubstreamFrame({.index = 1})));
  EXPECT_FALSE(info.m_bValid);
}

TEST(DtsStreamParser, XxchInTheSubstream) {
  // The substream carries XBR and then XXCH; the XXCH header adds a channel set of 2 channels.
  ByteVector substream = SubstreamFrame({.componentMask = 0x60, .frameSize = 160});
  // The XBR data (15 bytes) starts where the header ends.
  BitReader reader(substream);
  reader.SeekToBit(43);  // nuExtSSHeaderSize
  const uint32_t headerSize = reader.GetBits(8) + 1;
  const size_t xxch = headerSize + 15;
  Put(substream, xxch,
      BitWriter()
          .Bits(0x47004A03, 32)
          .Bits(7, 6)
          .Flag(false)
          .Bits(0, 5)
          .Bits(0, 2)
          .Bits(0, 14)
          .Done());
  Put(substream, xxch + 8, BitWriter().Bits(0, 7).Bits(1, 3).Done());
  const DtsFrameInfo info = Analyse(Join(CoreFrame({}), substream));
  EXPECT_EQ(info.m_nExtensionFlags, kDtsExtensionSubstream);
  EXPECT_EQ(info.m_nChannels, 8U);
}

TEST(DtsAudioHeader, FixedFieldsAndFlags) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t duration = 0;
  // RATE 22 at 44.1 kHz; NBLKS 15.
  ASSERT_TRUE(ParseDtsAudioHeader(CoreFrame({.sfreq = 8, .rate = 22}), info, detail, duration));
  EXPECT_EQ(info.m_nBytesPerSec, 176400U);
  EXPECT_EQ(info.m_nFrameBytes, 6144U);
  EXPECT_EQ(duration, 116099U);
  EXPECT_EQ(info.m_nBitsPerSample, 16U);

  // SFREQ 13 and 15 both count as 48 kHz in the fixed fields.
  ASSERT_TRUE(ParseDtsAudioHeader(CoreFrame({.sfreq = 15}), info, detail, duration));
  EXPECT_EQ(info.m_nSampleRate, 48000U);
  EXPECT_EQ(duration, 106666U);

  ASSERT_TRUE(ParseDtsAudioHeader(Join(CoreFrame({}), SubstreamFrame({})), info, detail, duration));
  EXPECT_TRUE(detail.m_bHdSubstream);
  EXPECT_EQ(info.m_nChannels, 8U);
  EXPECT_EQ(info.m_nBitsPerSample, 16U);

  ASSERT_TRUE(ParseDtsAudioHeader(Join(CoreFrame({}), CoreFrame({})), info, detail, duration));
  EXPECT_FALSE(detail.m_bHdSubstream);
  EXPECT_EQ(detail.m_nAcmod, 7U);  // 3/2, which with LFE makes the channel mask 0x3F.

  // A core whose header is invalid still has its fixed fields.
  ASSERT_TRUE(ParseDtsAudioHeader(CoreFrame({.blocks = 5}), info, detail, duration));
  EXPECT_EQ(info.m_nChannels, 0U);
  EXPECT_EQ(info.m_nBitsPerSample, 0U);
  EXPECT_EQ(info.m_nBytesPerSec, 96000U);

  EXPECT_FALSE(ParseDtsAudioHeader(test::Hex("7F FE 80 02 FC 3C"), info, detail, duration));
}

TEST(DtsAudioHeader, WhatTheCoreAndItsExtensionsCarry) {
  ByteVector xch = CoreFrame({.extAudioId = 0, .extAudio = true});
  Put(xch, 924, BitWriter().Bits(0x5A5A5A5A, 32).Bits(99, 10).Bits(0, 4).Bits(0, 3).Done());
  ByteVector x96 = CoreFrame({.extAudioId = 2, .extAudio = true});
  Put(x96, 1024 - 200, BitWriter().Bits(0x1D95F262, 32).Bits(199, 12).Done());
  ByteVector xxch = CoreFrame({.extAudioId = 6, .extAudio = true});
  Put(xxch, 924, XxchBlock(2));
  const ByteVector core = CoreFrame({});
  const auto withSubstream = [&](const Substream& s) { return Join(core, SubstreamFrame(s)); };

  struct Case {
    const char* name;
    ByteVector frame;
    uint32_t channels;
    uint32_t rate;
    bool lfe;
    uint32_t mask;  // 0: the positions are not known.
  };
  const Case kCases[] = {
      {"5.1 core", core, 6, 48000, true, 0x3F},
      {"XCh: 6.1", xch, 7, 48000, true, 0x70F},
      {"X96 in the core", x96, 6, 96000, true, 0x3F},
      {"X96 in the asset", withSubstream({.componentMask = 0x80}), 6, 96000, true, 0x3F},
      {"XXCH in the core", xxch, 8, 48000, true, 0},
      {"lossless 7.1 with its mask", withSubstream({.speakerMask = 0x4F}), 8, 48000, true, 0x63F},
      {"lossless 7.1, mask beside", withSubstream({.speakerMask = 0x80F}), 8, 48000, true, 0x63F},
      {"lossless 7.1 without a mask", withSubstream({}), 8, 48000, true, 0},
      {"lossless 5.1 without a mask", withSubstream({.channels = 6}), 6, 48000, true, 0x3F},
      {"lossless, no static fields", withSubstream({.staticFields = false}), 6, 48000, true, 0x3F},
      {"lossless alone (coding mode 1)", withSubstream({.componentMask = 0, .codingMode = 1}), 8,
       48000, true, 0},
      {"lossless 7.0 with its mask", withSubstream({.channels = 7, .speakerMask = 0x47}), 7, 48000,
       false, 0x637},
  };
  for (const Case& c : kCases) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t duration = 0;
    ASSERT_TRUE(ParseDtsAudioHeader(c.frame, info, detail, duration)) << c.name;
    EXPECT_EQ(info.m_nChannels, c.channels) << c.name;
    EXPECT_EQ(info.m_nSampleRate, c.rate) << c.name;
    EXPECT_EQ(detail.m_bLfe, c.lfe) << c.name;
    EXPECT_EQ(detail.m_dwChannelMask, c.mask) << c.name;
    // AMODE 9 (3/2) names the layout only where the positions are known.
    EXPECT_EQ(detail.m_nAcmod, c.mask ? 7U : 0U) << c.name;
    EXPECT_EQ(duration, 106666U) << c.name;  // 512 samples of the core, whatever X96 adds.
  }

  DtsFrameInfo frame = Analyse(withSubstream({.componentMask = 0, .codingMode = 1}));
  EXPECT_EQ(frame.m_nExtensionFlags, kDtsExtensionLossless);
  frame = Analyse(xxch);
  EXPECT_EQ(frame.m_nExtensionFlags, 0U);
  EXPECT_EQ(frame.m_nLayoutCode, 19U);
}

TEST(DtsAudioHeader, CoreAndSubstreamCutOff) {
  const ByteVector frame = Join(CoreFrame({}), SubstreamFrame({}));
  // The lossless asset counts once the substream's header is there as far as its components.
  const size_t headerEnd = 1024 + SubstreamFrame({.frameSize = 1}).size();
  uint32_t previous = 6;
  test::ForEveryPrefix(frame, [&](Bytes cut) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    uint32_t duration = 0;
    EXPECT_EQ(ParseDtsAudioHeader(cut, info, detail, duration), cut.size() >= 4);
    if (cut.size() < 14) return;
    // 6 from the core alone, then 8 for good.
    if (cut.size() >= headerEnd) EXPECT_EQ(info.m_nChannels, 8U);
    EXPECT_TRUE(info.m_nChannels == previous || (previous == 6 && info.m_nChannels == 8));
    previous = info.m_nChannels;
  });
  EXPECT_EQ(previous, 8U);
}

TEST(DtsHdSubstreamHeader, ChannelsOfTheFirstAsset) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  ASSERT_TRUE(ParseDtsHdSubstreamHeader(SubstreamFrame({.channels = 6}), info, detail));
  EXPECT_EQ(info.m_nChannels, 6U);
  ASSERT_TRUE(
      ParseDtsHdSubstreamHeader(SubstreamFrame({.channels = 6, .assets = 3}), info, detail));
  EXPECT_EQ(info.m_nChannels, 6U);
  EXPECT_EQ(detail.m_dwChannelMask, 0U);  // The asset gives no loudspeaker mask.
  ASSERT_TRUE(ParseDtsHdSubstreamHeader(SubstreamFrame({.staticFields = false}), info, detail));
  EXPECT_EQ(info.m_nChannels, 0U);
  ASSERT_TRUE(ParseDtsHdSubstreamHeader(SubstreamFrame({.speakerMask = 0x4F}), info, detail));
  EXPECT_EQ(info.m_nChannels, 8U);
  EXPECT_EQ(detail.m_dwChannelMask, 0x63FU);
  EXPECT_TRUE(detail.m_bLfe);

  const ByteVector header = SubstreamFrame({.channels = 6, .frameSize = 1, .assets = 2});
  test::ForEveryPrefix(header, [&](Bytes cut) {
    AudioHeaderInfo i;
    AudioHeaderDetail d;
    EXPECT_EQ(ParseDtsHdSubstreamHeader(cut, i, d), cut.size() == header.size());
  });
}

TEST(GetBits, Reads) {
  const ByteVector data = test::Hex("E1 23 45 67 89 AB CD EF");
  CGetBits16 bits(data);
  EXPECT_EQ(bits.GetBits(0), 0U);  // A refill, and all 32 bits left.
  EXPECT_EQ(bits.GetBits(32), 0xE1234567U);
  bits.SeekToByte(0);
  EXPECT_EQ(bits.GetBits(32), 0xE1234567U);  // From a cleared window.
  bits.SeekToByte(0);
  EXPECT_EQ(bits.GetSignedBits(4), -2);  // 1110
  EXPECT_EQ(bits.ShowBits(8), 0x12U);
  EXPECT_EQ(bits.GetBits(8), 0x12U);
  EXPECT_EQ(bits.GetBits(24), 0x345678U);  // Across a refill.
  bits.SeekToByte(0);
  bits.GetBits(29);
  // SkipBits(13) with 3 bits left in the window: a byte on, a refill, 30 bits left.
  EXPECT_EQ(bits.SkipBits(13), 30);
  EXPECT_EQ(bits.BitPosition(), 42U);
  EXPECT_FALSE(bits.Overran());
  EXPECT_EQ(bits.GetBits(22), 0x2BCDEFU);
  EXPECT_EQ(bits.BitsLeftInData(), 0U);
  EXPECT_EQ(bits.GetBits(8), 0U);  // Past the end: zeros, remembered.
  EXPECT_TRUE(bits.Overran());
}

}  // namespace
}  // namespace qx
