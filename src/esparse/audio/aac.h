// MPEG-4 AAC facts that every container restates: the sampling frequency table, the
// AudioSpecificConfig, the ADTS header and the LOAS/LATM StreamMuxConfig (ISO/IEC 14496-3).
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace qx {

/// The rate of a samplingFrequencyIndex (ISO/IEC 14496-3 Table 1.18): 96000 for 0 down to 7350
/// for 12; 0 for 13 and 14 (reserved) and 15 (the rate is then stated explicitly).
uint32_t AacSamplingFrequency(uint32_t index);

/// The channels of a channelConfiguration: 1 to 6 as numbered, 7 is 8 (7.1); 0 for 0 (the
/// program config element decides) and the reserved values.
uint32_t AacChannelCount(uint32_t channelConfiguration);

struct AacConfig {
  uint32_t m_nObjectType = 0;  // The first audioObjectType: 1 Main, 2 LC, 3 SSR, 4 LTP, 5 SBR, ...
  uint32_t m_nSamplingIndex = 0;
  /// The output rate: that of the SBR extension where one is signalled, else the core's. From the
  /// table or stated explicitly; 0 when reserved.
  uint32_t m_nSampleRate = 0;
  uint32_t m_nChannelConfiguration = 0;
  uint32_t m_nChannels = 0;  // AacChannelCount of the configuration; 2 with parametric stereo.
  bool m_bSbr = false;       // Spectral band replication (HE-AAC), explicit or by sync extension.
  bool m_bPs = false;        // Parametric stereo (HE-AAC v2).
};

/// An AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1): the object type (with its escape), the
/// sampling frequency (with the explicit 24-bit form), the channel configuration, the SBR and
/// parametric-stereo extension signalled explicitly at its start, and the one signalled
/// backward-compatibly by a sync extension (0x2B7, and 0x548 for parametric stereo) after the
/// GASpecificConfig of the AAC object types. Nothing when the leading fields do not all fit in
/// `data`.
std::optional<AacConfig> ParseAudioSpecificConfig(Bytes data);

/// An ADTS fixed and variable header (ISO/IEC 14496-3 1.A.2, ISO/IEC 13818-7).
struct AdtsHeader {
  AacConfig m_config;     // The object type is always profile + 1.
  bool m_bMpeg2 = false;  // The ID bit: ISO/IEC 13818-7 rather than 14496-3.
  bool m_bProtectionAbsent = true;
  uint32_t m_nFrameLength = 0;    // aac_frame_length: the header included.
  uint32_t m_nRawDataBlocks = 1;  // number_of_raw_data_blocks_in_frame + 1.
};

inline constexpr size_t kAdtsHeaderSize = 7;

/// The 12-bit syncword FFF.
bool IsAdtsSync(Bytes data, size_t offset = 0);

/// The header at the start of `data`; nothing without the syncword, with layer not 0, or with
/// fewer than kAdtsHeaderSize bytes. A reserved sampling index gives a rate of 0.
std::optional<AdtsHeader> ParseAdtsHeader(Bytes data);

/// The aac_frame_length of an ADTS header that parses, the header included; 0 for one that does
/// not, or whose length is shorter than its header.
uint32_t GetAdtsFrameLength(Bytes header);

/// True when `data` begins with an ADTS header that parses and the next one begins exactly its
/// frame length later with the same fixed header (ISO/IEC 13818-7 6.2.1: ID, layer,
/// protection_absent, profile, sampling frequency, channels). False when the bytes end before the
/// next header: bytes inside a frame can look like a header, and only its successor tells.
bool ConfirmAdtsHeader(Bytes data);

/// The LOAS AudioSyncStream header (ISO/IEC 14496-3 1.7.2): syncword 0x2B7 and the length of
/// the AudioMuxElement that follows the 3 header bytes.
inline constexpr size_t kLoasHeaderSize = 3;
bool IsLoasSync(Bytes data, size_t offset = 0);

/// From a LOAS frame (`data` at its syncword) whose AudioMuxElement carries its StreamMuxConfig
/// (useSameStreamMux 0), the AudioSpecificConfig of the first program and layer. Nothing for a
/// frame that refers to an earlier configuration, an audioMuxVersionA other than 0, or a
/// configuration that does not fit in `data`.
std::optional<AacConfig> ParseLoasStreamMuxConfig(Bytes data);

}  // namespace qx
