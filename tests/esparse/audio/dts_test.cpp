// DTS core frames with extensions and DTS-HD substreams, built field by field.
#include <gtest/gtest.h>

#include "esparse/audio/dts.h"
#include "esparse/audio/dts_stream_parser.h"
#include "esparse/audio/get_bits.h"
#include "esparse/common/every_prefix.h"
#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::BitWriter;
using test::Join;

struct Core {
  uint32_t blocks = 16;       // NBLKS + 1
  uint32_t frameSize = 1024;  // FSIZE + 1
  uint32_t amode = 9;
  uint32_t sfreq = 13;  // 48 kHz
  uint32_t rate = 15;   // 768 kbit/s
  uint32_t extAudioId = 0;
  bool extAudio = false;
  uint32_t lff = 1;
  uint32_t pcmr = 0;
  uint32_t primaryChannels = 5;
};

// A core frame of frameSize bytes: the frame header and the primary audio coding header up to
// PCHS (ETSI TS 102 114 5.3), then zeros.
ByteVector CoreFrame(const Core& core) {
  BitWriter bits;
  bits.Bits(kDtsCoreSync, 32).Bits(1, 1).Bits(31, 5).Bits(0, 1);  // FTYPE, SHORT, CPF
  bits.Bits(core.blocks - 1, 7).Bits(core.frameSize - 1, 14).Bits(core.amode, 6);
  bits.Bits(core.sfreq, 4).Bits(core.rate, 5).Bits(0, 5);  // FixedBit .. HDCD
  bits.Bits(core.extAudioId, 3).Flag(core.extAudio).Bits(0, 1).Bits(core.lff, 2);
  bits.Bits(0, 1).Bits(0, 1).Bits(0, 4).Bits(0, 2);  // HFLAG, FILTS, VERNUM, CHIST
  bits.Bits(core.pcmr, 3).Bits(0, 1 + 1 + 4).Bits(0, 4).Bits(core.primaryChannels - 1, 3);
  ByteVector frame = bits.Done();
  frame.resize(core.frameSize);
  return frame;
}

void Put(ByteVector& frame, size_t at, Bytes block) {
  std::copy(block.begin(), block.end(), frame.begin() + static_cast<ptrdiff_t>(at));
}

struct Substream {
  uint32_t index = 0;
  bool staticFields = true;
  uint32_t channels = 8;           // nuTotalNumChs + 1
  uint32_t componentMask = 0x200;  // XLL
  uint32_t frameSize = 96;
  uint32_t assets = 1;
};

// Writes bit fields and counts them.
class Fields {
 public:
  Fields& Bits(uint64_t value, int count) {
    m_writer.Bits(value, count);
    m_count += count;
    return *this;
  }
  Fields& Flag(bool set) { return Bits(set, 1); }
  int Count() const { return m_count; }
  const ByteVector& Done() const { return m_writer.Done(); }

 private:
  BitWriter m_writer;
  int m_count = 0;
};

constexpr int kDescriptorBytes = 12;

// An asset descriptor of kDescriptorBytes (ETSI TS 102 114 7.5), up to its component sizes.
void AssetDescriptor(Fields& out, const Substream& s, uint32_t index) {
  const int start = out.Count();
  out.Bits(kDescriptorBytes - 1, 9).Bits(index, 3);
  const uint32_t channels = s.channels + index;
  if (s.staticFields) {
    out.Bits(0, 3);                                     // no type, language or info text
    out.Bits(23, 5).Bits(12, 4).Bits(channels - 1, 8);  // 24 bits, 48 kHz
    out.Flag(true);                                     // bOne2OneMapChannels2Speakers
    if (channels > 2) out.Flag(false);                  // bEmbeddedStereoFlag
    if (channels > 6) out.Flag(false);                  // bEmbeddedSixChFlag
    out.Flag(false).Bits(0, 3);                         // no speaker mask, no remap sets
  }
  out.Flag(false).Flag(false);                       // no DRC, no dialnorm
  out.Bits(0, 2).Bits(s.componentMask, 12);          // nuCodingMode 0
  if (s.componentMask & 0x20) out.Bits(15 - 1, 14);  // XBR size
  if (s.componentMask & 0x40) out.Bits(15 - 1, 14);  // XXCH size
  out.Bits(0, kDescriptorBytes * 8 - (out.Count() - start));
}

// An extension substream of one presentation with the given assets (ETSI TS 102 114 7.4),
// followed by zeros up to its frame size.
ByteVector SubstreamFrame(const Substream& s) {
  ByteVector frame;
  uint32_t headerSize = 0;
  for (int pass = 0; pass < 2; ++pass) {  // The second pass knows the header's size.
    Fields h;
    h.Bits(kDtsSubstreamSync, 32).Bits(0, 8).Bits(s.index, 2).Flag(false);
    h.Bits(headerSize ? headerSize - 1 : 0, 8).Bits(s.frameSize - 1, 16).Flag(s.staticFields);
    if (s.staticFields) {
      h.Bits(0, 5).Flag(false).Bits(0, 3).Bits(s.assets - 1, 3);
      h.Bits(1, static_cast<int>(s.index) + 1);  // The presentation uses this substream...
      h.Bits(1, 8);                              // ... and its first asset.
      h.Flag(false);                             // bMixMetadataEnbl
    }
    for (uint32_t a = 0; a < s.assets; ++a) h.Bits(15 - 1, 16);  // nuAssetFsize
    for (uint32_t a = 0; a < s.assets; ++a) AssetDescriptor(h, s, a);
    frame = h.Done();
    headerSize = static_cast<uint32_t>(frame.size());
  }
  frame.resize(std::max<size_t>(frame.size(), s.frameSize));
  return frame;
}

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
  ASSERT_TRUE(ParseDtsHdSubstreamHeader(SubstreamFrame({.staticFields = false}), info, detail));
  EXPECT_EQ(info.m_nChannels, 0U);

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
