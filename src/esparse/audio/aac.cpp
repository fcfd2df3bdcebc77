#include "esparse/audio/aac.h"

#include <iterator>

#include "esparse/audio/get_bits.h"

namespace qx {
namespace {

constexpr uint32_t kExplicitFrequency = 15;
constexpr uint32_t kObjectTypeEscape = 31;

// ISO/IEC 14496-3 1.6.2.1: AudioSpecificConfig up to channelConfiguration, from the reader's
// position. Nothing when it runs past the end.
std::optional<AacConfig> ReadAudioSpecificConfig(BitReader& bits) {
  AacConfig config;
  config.m_nObjectType = bits.GetBits(5);
  if (config.m_nObjectType == kObjectTypeEscape) config.m_nObjectType = 32 + bits.GetBits(6);
  config.m_nSamplingIndex = bits.GetBits(4);
  config.m_nSampleRate = config.m_nSamplingIndex == kExplicitFrequency
                             ? bits.GetBits(24)
                             : AacSamplingFrequency(config.m_nSamplingIndex);
  config.m_nChannelConfiguration = bits.GetBits(4);
  config.m_nChannels = AacChannelCount(config.m_nChannelConfiguration);
  if (bits.Overran()) return std::nullopt;
  return config;
}

// ISO/IEC 14496-3 1.7.3.1: LatmGetValue.
uint32_t LatmGetValue(BitReader& bits) {
  const uint32_t bytes = bits.GetBits(2) + 1;
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value = value << 8 | bits.GetBits(8);
  return value;
}

}  // namespace

uint32_t AacSamplingFrequency(uint32_t index) {
  static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
  return index < std::size(kRates) ? kRates[index] : 0;
}

uint32_t AacChannelCount(uint32_t channelConfiguration) {
  if (channelConfiguration == 7) return 8;
  return channelConfiguration <= 6 ? channelConfiguration : 0;
}

std::optional<AacConfig> ParseAudioSpecificConfig(Bytes data) {
  BitReader bits(data);
  return ReadAudioSpecificConfig(bits);
}

bool IsAdtsSync(Bytes data, size_t offset) { return (U16At(data, offset) & 0xFFF0) == 0xFFF0; }

std::optional<AdtsHeader> ParseAdtsHeader(Bytes data) {
  // ISO/IEC 14496-3 1.A.2.2: adts_fixed_header and adts_variable_header.
  if (data.size() < kAdtsHeaderSize || !IsAdtsSync(data) || (data[1] & 0x06) != 0) {
    return std::nullopt;
  }
  AdtsHeader header;
  header.m_bMpeg2 = (data[1] & 0x08) != 0;
  header.m_bProtectionAbsent = (data[1] & 0x01) != 0;
  AacConfig& config = header.m_config;
  // profile_ObjectType is the object type minus one for both IDs (ISO/IEC 13818-7 profiles Main,
  // LC and SSR are object types 1, 2 and 3).
  config.m_nObjectType = (data[2] >> 6) + 1U;
  config.m_nSamplingIndex = (data[2] >> 2) & 15U;
  config.m_nSampleRate = AacSamplingFrequency(config.m_nSamplingIndex);
  config.m_nChannelConfiguration = (data[2] & 1U) << 2 | data[3] >> 6;
  config.m_nChannels = AacChannelCount(config.m_nChannelConfiguration);
  header.m_nFrameLength = (data[3] & 3U) << 11 | uint32_t{data[4]} << 3 | data[5] >> 5;
  header.m_nRawDataBlocks = (data[6] & 3U) + 1;
  return header;
}

bool IsLoasSync(Bytes data, size_t offset) { return (U16At(data, offset) & 0xFFE0) == 0x56E0; }

std::optional<AacConfig> ParseLoasStreamMuxConfig(Bytes data) {
  if (data.size() < kLoasHeaderSize || !IsLoasSync(data)) return std::nullopt;
  const uint32_t length = (data[1] & 0x1FU) << 8 | data[2];
  BitReader bits(Slice(data, kLoasHeaderSize, length));
  // ISO/IEC 14496-3 1.7.3.1: AudioMuxElement(1) and StreamMuxConfig.
  if (bits.GetBits(1) != 0) return std::nullopt;  // useSameStreamMux
  const uint32_t audioMuxVersion = bits.GetBits(1);
  if (audioMuxVersion == 1) {
    if (bits.GetBits(1) != 0) return std::nullopt;  // audioMuxVersionA
    LatmGetValue(bits);                             // taraBufferFullness
  }
  bits.SkipBits(1 + 6 + 4 + 3);  // allStreamsSameTimeFraming, numSubFrames, numProgram, numLayer
  if (audioMuxVersion == 1) LatmGetValue(bits);  // AscLen
  return ReadAudioSpecificConfig(bits);
}

}  // namespace qx
