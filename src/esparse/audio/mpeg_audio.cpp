#include "esparse/audio/mpeg_audio.h"

#include <array>

namespace qx {
namespace {

// kbit/s by bitrate_index 0 to 14: ISO/IEC 11172-3 Table 2.4.2.3 for the ID bit set,
// ISO/IEC 13818-3 Table 2.4.2.3 (lower sampling frequencies) for it clear.
using BitRates = std::array<uint16_t, 15>;
constexpr BitRates kLayer1 = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr BitRates kLayer2 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr BitRates kLayer3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr BitRates kLowLayer1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr BitRates kLowLayer23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

enum Layer : uint32_t { kLayerI = 0, kLayerII = 1, kLayerIII = 2 };

bool IdBit(Bytes header) { return (U8At(header, 1) & 0x08) != 0; }

// The layer field: 3 is Layer I, 2 Layer II, 1 Layer III, 0 reserved.
uint32_t LayerIndex(Bytes header) { return 3 - ((U8At(header, 1) >> 1) & 3); }

uint32_t BitRateOf(Bytes header) {
  const uint32_t index = U8At(header, 2) >> 4;
  const uint32_t layer = LayerIndex(header);
  if (index >= 15 || layer > kLayerIII) return 0;
  const BitRates& table = IdBit(header) ? (layer == kLayerI    ? kLayer1
                                           : layer == kLayerII ? kLayer2
                                                               : kLayer3)
                                        : (layer == kLayerI ? kLowLayer1 : kLowLayer23);
  return table[index] * 1000U;
}

// Samples per frame; Layer III at the lower sampling frequencies has one granule.
uint32_t SamplesOf(Bytes header) {
  switch (LayerIndex(header)) {
    case kLayerI: return 384;
    case kLayerII: return 1152;
    case kLayerIII: return IdBit(header) ? 1152 : 576;
    default: return 0;
  }
}

// The header bits that every frame of a stream repeats: the syncword, ID and layer, the
// sampling_frequency index, and the mode bits that tell one channel from two.
constexpr uint32_t kSteadyBits = 0xFFFE0C00;
constexpr uint32_t kMonoMode = 0xC0;

bool IsMono(Bytes header) { return (U8At(header, 3) & kMonoMode) == kMonoMode; }

}  // namespace

uint32_t GetMpegAudioBitRate(Bytes header) { return header.size() < 3 ? 0 : BitRateOf(header); }

uint32_t GetMpegAudioSamplesPerFrame(Bytes header) {
  return header.size() < 2 ? 0 : SamplesOf(header);
}

bool IsMpegAudioSync(Bytes data) {
  return data.size() >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
}

bool IsValidMpegAudioHeader(Bytes header) {
  if (header.size() < kMpegAudioHeaderSize) return false;
  return (header[2] & 0x0C) != 0x0C && (header[1] & 0x06) != 0 && (header[2] >> 4) != 15;
}

uint32_t GetMpegAudioSampleRate(Bytes header) {
  if (header.size() < 3) return 0;
  static constexpr uint32_t kHigh[] = {44100, 48000, 32000, 44100};
  static constexpr uint32_t kLow[] = {22050, 24000, 16000, 44100};
  const uint32_t index = (header[2] >> 2) & 3;
  return IdBit(header) ? kHigh[index] : kLow[index];
}

bool ParseMpegAudioHeader(Bytes header, AudioHeaderInfo& info, AudioHeaderDetail& detail) {
  info = {};
  detail = {};
  if (!IsValidMpegAudioHeader(header)) return false;

  detail.m_nChannelMode = header[3] >> 6;
  info.m_nChannels = detail.m_nChannelMode == 3 ? 1 : 2;
  std::copy_n(header.begin(), kMpegAudioHeaderSize, detail.m_aHeaderBytes.begin());

  detail.m_nLayerIndex = LayerIndex(header);
  info.m_nSampleRate = GetMpegAudioSampleRate(header);
  detail.m_nHeaderBitRate = BitRateOf(header);
  info.m_nBytesPerSec = detail.m_nHeaderBitRate / 8;

  // Frames of the 44.1 kHz family differ in length by their padding, and free-format Layer III
  // frames have none that the header tells: both report 1. ISO/IEC 11172-3 2.4.3.1 and
  // ISO/IEC 13818-3 2.4.3.1: slots per frame are samples / 8 (bytes), or samples / 32 for
  // Layer I, whose slots are four bytes.
  const uint32_t rate = info.m_nSampleRate;
  const uint32_t bitRate = detail.m_nHeaderBitRate;
  if (rate == 44100 || rate == 22050 || (detail.m_nLayerIndex == kLayerIII && bitRate == 0)) {
    info.m_nFrameBytes = 1;
  } else if (detail.m_nLayerIndex == kLayerI) {
    info.m_nFrameBytes = bitRate * 12 / rate * 4;
  } else {
    info.m_nFrameBytes = static_cast<uint32_t>(uint64_t{bitRate} * SamplesOf(header) / 8 / rate);
  }
  return true;
}

uint32_t GetMpegAudioFrameLength(Bytes header) {
  if (!IsMpegAudioSync(header) || !IsValidMpegAudioHeader(header)) return 0;
  const uint32_t bitRate = BitRateOf(header);
  const uint32_t rate = GetMpegAudioSampleRate(header);
  if (bitRate == 0 || rate == 0) return 0;
  const uint32_t padding = (header[2] >> 1) & 1U;
  if (LayerIndex(header) == kLayerI) return (bitRate * 12 / rate + padding) * 4;
  return static_cast<uint32_t>(uint64_t{bitRate} * SamplesOf(header) / 8 / rate) + padding;
}

bool ConfirmMpegAudioHeader(Bytes data) {
  const uint32_t length = GetMpegAudioFrameLength(data);
  if (length == 0) return false;
  const Bytes next = Slice(data, length, kMpegAudioHeaderSize);
  if (!IsMpegAudioSync(next) || !IsValidMpegAudioHeader(next)) return false;
  return (U32At(data, 0) & kSteadyBits) == (U32At(next, 0) & kSteadyBits) &&
         IsMono(data) == IsMono(next);
}

bool GetMpegAudioFrameDuration(Bytes data, uint32_t& duration) {
  if (data.size() < 32 || !IsMpegAudioSync(data)) return false;
  if ((data[1] & 0x06) == 0 || (data[2] & 0x0C) == 0x0C) return false;
  duration =
      static_cast<uint32_t>(uint64_t{SamplesOf(data)} * 10'000'000 / GetMpegAudioSampleRate(data));
  return true;
}

}  // namespace qx
