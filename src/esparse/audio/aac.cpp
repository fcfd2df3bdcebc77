#include "esparse/audio/aac.h"

#include <iterator>

#include "esparse/audio/get_bits.h"

namespace qx {
namespace {

constexpr uint32_t kExplicitFrequency = 15;
constexpr uint32_t kObjectTypeEscape = 31;
constexpr uint32_t kSbrObjectType = 5;
constexpr uint32_t kPsObjectType = 29;
constexpr uint32_t kSbrSyncExtension = 0x2B7;
constexpr uint32_t kPsSyncExtension = 0x548;

// ISO/IEC 14496-3 1.6.2.1: GetAudioObjectType.
uint32_t ReadObjectType(BitReader& bits) {
  const uint32_t type = bits.GetBits(5);
  return type == kObjectTypeEscape ? 32 + bits.GetBits(6) : type;
}

// samplingFrequencyIndex, and the 24-bit frequency that index 15 stands for.
uint32_t ReadSamplingFrequency(BitReader& bits, uint32_t* index = nullptr) {
  const uint32_t code = bits.GetBits(4);
  if (index) *index = code;
  return code == kExplicitFrequency ? bits.GetBits(24) : AacSamplingFrequency(code);
}

// The object types whose configuration is a GASpecificConfig (ISO/IEC 14496-3 1.6.2.1).
bool IsGeneralAudio(uint32_t type) {
  return (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 ||
         (type >= 19 && type <= 23);
}

// ISO/IEC 14496-3 4.4.1: GASpecificConfig. False where a program_config_element would follow,
// whose length is not worth reading for what comes after it.
bool SkipGaSpecificConfig(BitReader& bits, uint32_t type, uint32_t channelConfiguration) {
  bits.SkipBits(1);                        // frameLengthFlag
  if (bits.GetBits(1)) bits.SkipBits(14);  // dependsOnCoreCoder, coreCoderDelay
  const bool extensionFlag = bits.GetBits(1) != 0;
  if (channelConfiguration == 0) return false;
  if (type == 6 || type == 20) bits.SkipBits(3);  // layerNr
  if (extensionFlag) {
    if (type == 22) bits.SkipBits(5 + 11);  // numOfSubFrame, layer_length
    if (type == 17 || type == 19 || type == 20 || type == 23) bits.SkipBits(3);
    bits.SkipBits(1);  // extensionFlag3
  }
  return true;
}

// The backward-compatible signalling of SBR and parametric stereo after the configuration of the
// core: syncExtensionType 0x2B7 with extensionAudioObjectType 5, sbrPresentFlag and the output
// rate, then syncExtensionType 0x548 with psPresentFlag.
void ReadSyncExtension(BitReader& bits, AacConfig& config) {
  if (bits.BitsLeftInData() < 16 || bits.GetBits(11) != kSbrSyncExtension) return;
  if (ReadObjectType(bits) != kSbrObjectType || bits.GetBits(1) == 0) return;
  const uint32_t rate = ReadSamplingFrequency(bits);
  if (bits.Overran()) return;
  config.m_bSbr = true;
  if (rate != 0) config.m_nSampleRate = rate;
  if (bits.BitsLeftInData() >= 12 && bits.GetBits(11) == kPsSyncExtension && bits.GetBits(1) &&
      !bits.Overran()) {
    config.m_bPs = true;
  }
}

// ISO/IEC 14496-3 1.6.2.1: AudioSpecificConfig from the reader's position. `whole` when the
// bytes end with it, so that what follows the core's configuration can be told from the bits
// left. Nothing when the leading fields run past the end.
std::optional<AacConfig> ReadAudioSpecificConfig(BitReader& bits, bool whole) {
  AacConfig config;
  config.m_nObjectType = ReadObjectType(bits);
  config.m_nSampleRate = ReadSamplingFrequency(bits, &config.m_nSamplingIndex);
  config.m_nChannelConfiguration = bits.GetBits(4);
  config.m_nChannels = AacChannelCount(config.m_nChannelConfiguration);
  if (bits.Overran()) return std::nullopt;
  uint32_t coreType = config.m_nObjectType;
  if (coreType == kSbrObjectType || coreType == kPsObjectType) {
    const uint32_t rate = ReadSamplingFrequency(bits);  // extensionSamplingFrequencyIndex
    coreType = ReadObjectType(bits);
    if (!bits.Overran()) {
      config.m_bSbr = true;
      config.m_bPs = config.m_nObjectType == kPsObjectType;
      if (rate != 0) config.m_nSampleRate = rate;
    }
  } else if (whole && IsGeneralAudio(coreType) &&
             SkipGaSpecificConfig(bits, coreType, config.m_nChannelConfiguration)) {
    // epConfig, for the error-resilient types; the forms with error protection data are not read.
    const bool errorResilient = coreType >= 17;
    if (!errorResilient || bits.GetBits(2) <= 1) ReadSyncExtension(bits, config);
  }
  // Parametric stereo makes two channels of one (ISO/IEC 14496-3 8.6.4).
  if (config.m_bPs && config.m_nChannelConfiguration == 1) config.m_nChannels = 2;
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
  return ReadAudioSpecificConfig(bits, true);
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

uint32_t GetAdtsFrameLength(Bytes header) {
  const std::optional<AdtsHeader> parsed = ParseAdtsHeader(header);
  return parsed && parsed->m_nFrameLength >= kAdtsHeaderSize ? parsed->m_nFrameLength : 0;
}

bool ConfirmAdtsHeader(Bytes data) {
  const uint32_t length = GetAdtsFrameLength(data);
  if (length == 0) return false;
  const Bytes next = Tail(data, length);
  return GetAdtsFrameLength(next) != 0 && next[1] == data[1] &&
         (next[2] & 0xFD) == (data[2] & 0xFD) && (next[3] & 0xC0) == (data[3] & 0xC0);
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
  return ReadAudioSpecificConfig(bits, false);
}

}  // namespace qx
