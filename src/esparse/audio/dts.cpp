#include "esparse/audio/dts.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/arithmetic.h"
#include "esparse/audio/dts_stream_parser.h"
#include "esparse/audio/get_bits.h"

namespace qx {
namespace {

// SFREQ as the fixed header gives it (ETSI TS 102 114 Table 5-5); the high rates and the invalid
// codes count as 48 kHz here, where only the byte rate and frame time follow from it.
uint32_t FixedHeaderSampleRate(uint32_t sfreq) {
  switch (sfreq) {
    case 1: return 8000;
    case 2: return 16000;
    case 3: return 32000;
    case 6: return 11025;
    case 7: return 22050;
    case 8: return 44100;
    case 11: return 12000;
    case 12: return 24000;
    default: return 48000;
  }
}

// RATE in bit/s (Table 5-7); the open codes 29 to 31 count as the highest.
constexpr std::array<uint32_t, 32> kBitRates = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
    256000,  320000,  384000,  448000,  512000,  576000,  640000,  768000,
    960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
    1536000, 1920000, 2048000, 3072000, 3840000, 3840000, 3840000, 3840000};

// A stream in byte-swapped 16-bit words, put in stream order.
ByteVector SwapWords(Bytes data) {
  ByteVector swapped(data.size() & ~size_t{1});
  for (size_t i = 0; i < swapped.size(); i += 2) {
    swapped[i] = data[i + 1];
    swapped[i + 1] = data[i];
  }
  return swapped;
}

bool IsCoreSync(uint32_t word) { return word == kDtsCoreSync || word == kDtsCoreSyncSwapped; }

// The WAVE speaker positions of the loudspeaker mask bits (ETSI TS 102 114 Table 7-28): C, L R,
// Ls Rs, LFE1, Cs, Lh Rh, Lsr Rsr, Ch, Oh, Lc Rc, Lw Rw, Lss Rss, LFE2, Lhs Rhs, Chr, Lhr Rhr; 0
// where WAVE has none. Ls Rs move to the sides when Cs or Lsr Rsr are behind them.
constexpr uint32_t kSpeakerPositions[] = {0x4,  0x3,    0x30,    0x8,    0x100, 0x5000,
                                          0x30, 0x2000, 0x800,   0xC0,   0,     0x600,
                                          0,    0,      0x10000, 0x28000};
constexpr uint32_t kSurroundSpeakers = 1U << 2;
constexpr uint32_t kRearSpeakers = 0x10 | 0x40;
constexpr uint32_t kLowFrequency = 0x8;

// Sets the detail's mask from a loudspeaker mask, and the LFE channel with it when it is known.
void TakeSpeakerMask(uint32_t speakers, AudioHeaderDetail& detail) {
  detail.m_dwChannelMask =
      WaveChannelMask(speakers, kSpeakerPositions, kSurroundSpeakers, kRearSpeakers);
  if (detail.m_dwChannelMask != 0) detail.m_bLfe = (detail.m_dwChannelMask & kLowFrequency) != 0;
}

}  // namespace

size_t FindDtsSync(Bytes data, size_t from) {
  for (size_t i = from; data.size() >= 11 && i <= data.size() - 11; ++i) {
    if (IsCoreSync(U32At(data, i))) return i;
  }
  return kNotFound;
}

size_t FindDtsSubstreamSync(Bytes data, size_t from) {
  static constexpr uint8_t kSync[] = {0x64, 0x58, 0x20, 0x25};
  return FindBytes(data, kSync, from);
}

uint32_t DtsLayoutCode(uint32_t amode) {
  // AMODE (Table 5-4) to the arrangement that the AC-3 acmod numbers: mono; the two-channel
  // modes; C L R; L R S; C L R S; L R SL SR; C L R SL SR.
  static constexpr uint32_t kCodes[] = {1, 2, 2, 2, 2, 3, 4, 5, 6, 7};
  return amode < std::size(kCodes) ? kCodes[amode] : 0;
}

uint32_t DtsCoreFrameSize(Bytes data) {
  const uint32_t sync = U32At(data, 0);
  if (!IsCoreSync(sync) || data.size() < 8) return 0;
  // FSIZE, 14 bits from bit 46 of the frame header (ETSI TS 102 114 5.3.1); in a stream of
  // byte-swapped words, bytes 5 and 6 are swapped and byte 7 stands at 6.
  const bool swapped = sync == kDtsCoreSyncSwapped;
  const uint32_t b5 = data[swapped ? 4 : 5], b6 = data[swapped ? 7 : 6], b7 = data[swapped ? 6 : 7];
  return ((b5 & 3U) << 12 | b6 << 4 | b7 >> 4) + 1;
}

bool ParseDtsAudioHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                         uint32_t& frameDuration) {
  info = {};
  detail = {};
  const uint32_t sync = U32At(data, 0);
  if (!IsCoreSync(sync)) return false;

  ByteVector swapped;
  if (sync == kDtsCoreSyncSwapped) {
    detail.m_bSwappedSync = true;
    swapped = SwapWords(data);
    data = swapped;
  }

  // The fixed header: NBLKS, SFREQ and RATE at their places behind the sync word.
  const uint32_t blocks = ((U8At(data, 4) & 1U) << 6 | U8At(data, 5) >> 2) + 1;
  const uint32_t byte8 = U8At(data, 8);
  const uint32_t coreRate = FixedHeaderSampleRate(byte8 >> 2 & 15);
  info.m_nSampleRate = coreRate;
  info.m_nBytesPerSec = kBitRates[(byte8 & 3U) << 3 | U8At(data, 9) >> 5] / 8;
  info.m_nFrameBytes = info.m_nBytesPerSec * 1536 / coreRate;

  CDTSStreamParser<CGetBits16> parser;
  parser.SetInput(data);
  DtsFrameInfo frame;
  parser.ParseFrame(0, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)), &frame,
                    nullptr);
  info.m_nChannels = frame.m_nChannels;
  info.m_nBitsPerSample = frame.m_nSourceBits;
  if (frame.m_bValid) {
    detail.m_nAcmod = DtsLayoutCode(parser.Amode());
    detail.m_bLfe = parser.HasLfe();
    TakeSpeakerMask(parser.SpeakerMask(), detail);
    // Channels beyond the core whose positions are not known: AMODE no longer names the layout.
    if (detail.m_dwChannelMask == 0) detail.m_nAcmod = 0;
    // X96 doubles the core's rate; the frame lasts as long as the core's samples say.
    if (parser.HasX96()) info.m_nSampleRate = coreRate * 2;
  }
  const uint32_t flags = frame.m_nExtensionFlags;
  if (flags == kDtsExtensionSubstream || flags == 32 || flags == kDtsExtensionLossless) {
    detail.m_bHdSubstream = true;
  }
  // In single precision, as the time scans that compare it expect.
  frameDuration =
      Truncate<uint32_t>(static_cast<float>(blocks * 32) / static_cast<float>(coreRate) * 1e7F);
  return true;
}

bool ParseDtsHdSubstreamHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail) {
  info = {};
  detail = {};
  if (data.size() < 10 || U32At(data, 0) != kDtsSubstreamSync) return false;
  // ETSI TS 102 114 7.4 and 7.5, from behind the sync word and UserDefinedBits.
  BitReader bits(data);
  bits.SeekToByte(5);
  const uint32_t index = bits.GetBits(2);
  const bool wideSizes = bits.GetBits(1) != 0;
  const int32_t frameSizeBits = wideSizes ? 20 : 16;
  const uint32_t headerSize = bits.GetBits(wideSizes ? 12 : 8) + 1;
  bits.SkipBits(frameSizeBits);  // nuExtSSFsize
  const bool staticFields = bits.GetBits(1) != 0;
  uint32_t assets = 1;
  if (staticFields) {
    bits.SkipBits(2 + 3);  // nuRefClockCode, nuExSSFrameDurationCode
    if (bits.GetBits(1)) bits.SkipBits(36);
    const uint32_t presentations = bits.GetBits(3) + 1;
    assets = bits.GetBits(3) + 1;
    std::array<uint32_t, 8> activeSubstreams{};
    for (uint32_t p = 0; p < presentations; ++p) {
      activeSubstreams[p] = bits.GetBits(static_cast<int32_t>(index) + 1);
    }
    for (uint32_t p = 0; p < presentations; ++p) {
      for (uint32_t s = 0; s <= index; ++s) {
        if (activeSubstreams[p] >> s & 1) bits.SkipBits(8);
      }
    }
    if (bits.GetBits(1)) {  // bMixMetadataEnbl
      bits.SkipBits(2);
      const int32_t maskBits = static_cast<int32_t>(bits.GetBits(2) * 4 + 4);
      const uint32_t configs = bits.GetBits(2) + 1;
      for (uint32_t c = 0; c < configs; ++c) bits.SkipBits(maskBits);
    }
  }
  for (uint32_t a = 0; a < assets; ++a) bits.SkipBits(frameSizeBits);  // nuAssetFsize
  if (bits.Overran()) return false;

  // Each asset descriptor starts where the one before it ends by its nuAssetDescriptFsize (in
  // bytes, from the descriptor's first bit); the first asset is the stream's main presentation and
  // gives the channel count.
  const uint64_t headerEnd = uint64_t{headerSize} * 8;
  uint64_t descriptor = bits.BitPosition();
  for (uint32_t a = 0; a < assets; ++a) {
    if (descriptor >= headerEnd) return false;
    bits.SeekToBit(descriptor);
    const uint32_t descriptorSize = bits.GetBits(9) + 1;
    bits.SkipBits(3);  // nuAssetIndex
    if (staticFields) {
      if (bits.GetBits(1)) bits.SkipBits(4);
      if (bits.GetBits(1)) bits.SkipBits(24);
      if (bits.GetBits(1)) bits.SkipBits(static_cast<int32_t>(bits.GetBits(10) + 1) * 8);
      bits.SkipBits(5 + 4);  // nuBitResolution, nuMaxSampleRate
      const uint32_t channels = bits.GetBits(8) + 1;
      uint32_t speakers = 0;
      if (bits.GetBits(1)) {                 // bOne2OneMapChannels2Speakers
        if (channels > 2) bits.SkipBits(1);  // bEmbeddedStereoFlag
        if (channels > 6) bits.SkipBits(1);  // bEmbeddedSixChFlag
        if (bits.GetBits(1)) {               // bSpkrMaskEnabled
          speakers = bits.GetBits(static_cast<int32_t>(bits.GetBits(2) * 4 + 4));
        }
      }
      if (bits.Overran()) return false;
      if (a == 0) {
        info.m_nChannels = channels;
        TakeSpeakerMask(speakers, detail);
      }
    }
    descriptor += uint64_t{descriptorSize} * 8;
    if (bits.Overran() || descriptor > uint64_t{data.size()} * 8) return false;
  }
  return true;
}

bool GetDtsFrameDuration(Bytes data, uint32_t& duration) {
  const size_t sync = FindDtsSync(data);
  if (sync == kNotFound) return false;
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t frameDuration = 0;
  if (!ParseDtsAudioHeader(data.subspan(sync), info, detail, frameDuration) || !frameDuration) {
    return false;
  }
  duration = frameDuration;
  return true;
}

}  // namespace qx
