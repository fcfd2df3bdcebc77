// Decoder configuration records of the sample entries: ISO/IEC 14496-15 (AVC, MVC, HEVC), the AV1
// codec configuration, ISO/IEC 14496-1 ES descriptors, ETSI TS 102 366 (AC-3, E-AC-3) and
// 3GPP TS 26.244 (AMR, H.263).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "filedemux/iso/descriptor.h"

namespace qx {

/// "avcC" (ISO/IEC 14496-15 5.3.3.1). Each parameter set is kept whole.
struct AvcConfigRecord {
  uint32_t AVCProfileIndication = 0;
  uint32_t profile_compatibility = 0;
  uint32_t AVCLevelIndication = 0;
  uint32_t lengthSizeMinusOne = 0;
  std::vector<ByteVector> sps;  // NAL units, header included.
  std::vector<ByteVector> pps;
};
AvcConfigRecord ParseAvcConfigBox(Bytes box);

/// "mvcC": the parameter sets after the first of each kind; none unless there are two of each.
struct MvcConfigRecord {
  std::vector<ByteVector> sps;
  std::vector<ByteVector> pps;
};
std::optional<MvcConfigRecord> ParseMvcConfigBox(Bytes box);

/// "hvcC" (ISO/IEC 14496-15 8.3.3.1).
struct HevcConfigRecord {
  uint32_t configurationVersion = 0;
  uint32_t general_profile_space = 0;
  uint32_t general_tier_flag = 0;
  uint32_t general_profile_idc = 0;
  uint32_t general_profile_compatibility_flags = 0;
  uint32_t general_level_idc = 0;
  uint32_t parallelismType = 0;
  uint32_t chromaFormat = 0;
  uint32_t bitDepthLumaMinus8 = 0;
  uint32_t bitDepthChromaMinus8 = 0;
  uint16_t avgFrameRate = 0;
  uint32_t constantFrameRate = 0;
  uint32_t numTemporalLayers = 0;
  uint32_t temporalIdNested = 0;
  uint32_t lengthSizeMinusOne = 0;
  uint32_t numOfArrays = 0;
  uint32_t array_completeness = 0;  // Of the last array read.
  std::vector<ByteVector> sps;      // NAL units, header included.
  std::vector<ByteVector> pps;
  std::vector<ByteVector> vps;
  std::vector<ByteVector> sei;
};
HevcConfigRecord ParseHevcConfigBox(Bytes box);

/// "av1C" (AV1 Codec ISO Media File Format Binding 2.3).
struct Av1ConfigRecord {
  bool valid = false;
  uint8_t seq_profile = 0;
  uint8_t seq_level_idx_0 = 0;
  uint8_t seq_tier_0 = 0;
  uint8_t high_bitdepth = 0;
  uint8_t twelve_bit = 0;
  uint8_t monochrome = 0;
  uint8_t chroma_subsampling_x = 0;
  uint8_t chroma_subsampling_y = 0;
  uint8_t chroma_sample_position = 0;
};
/// Reads the first three bytes of the record; true when it is valid.
bool ParseAv1Config(Bytes record, Av1ConfigRecord& out);

/// "esds": the ES_Descriptor with its DecoderConfigDescriptor and DecoderSpecificInfo.
struct EsdsRecord {
  uint32_t objectTypeIndication = 0;
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  ByteVector decoderSpecificInfo;
  Mp4DescriptorBuffer esDescriptor;
  Mp4DescriptorBuffer decoderConfig;
  Mp4DescriptorBuffer decoderSpecific;
};
EsdsRecord ParseEsdsBox(Bytes box);

struct BitRateBox {  // "btrt"
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
};
std::optional<BitRateBox> ParseBitRateBox(Bytes box);

struct Ac3SpecificBox {  // "dac3"
  uint8_t fscod = 0;
  uint8_t bsid = 0;
  uint8_t bsmod = 0;
  uint8_t acmod = 0;
  uint8_t lfeon = 0;
  uint8_t bit_rate_code = 0;
};
std::optional<Ac3SpecificBox> ParseAc3SpecificBox(Bytes box);

struct Eac3SpecificBox {  // "dec3"
  struct Substream {
    uint8_t fscod = 0;
    uint8_t bsid = 0;
    uint8_t asvc_bsmod = 0;  // The reserved bit, asvc and bsmod (in its low 3 bits).
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
    uint8_t num_dep_sub = 0;
    uint16_t chan_loc = 0;
  };
  uint16_t data_rate = 0;
  std::vector<Substream> substreams;  // num_ind_sub + 1 of them, as far as the box holds them.
};
std::optional<Eac3SpecificBox> ParseEac3SpecificBox(Bytes box);

struct AmrSpecificBox {  // "damr"
  uint32_t vendor = 0;
  uint8_t decoder_version = 0;
  uint16_t mode_set = 0;
  uint8_t mode_change_period = 0;
  uint8_t frames_per_sample = 0;
};
std::optional<AmrSpecificBox> ParseAmrSpecificBox(Bytes box);

struct H263SpecificBox {  // "d263"
  uint32_t vendor = 0;
  uint8_t decoder_version = 0;
  uint8_t H263_Level = 0;
  uint8_t H263_Profile = 0;
  uint32_t avg_bitrate = 0;
  uint32_t max_bitrate = 0;
};
std::optional<H263SpecificBox> ParseH263SpecificBox(Bytes box);

/// Bit `position` of `data`, most significant first; -1 beyond it.
int GetBufferBit(Bytes data, size_t position);
/// `count` bits from `position` on; 0 for a count below 1, -1 when one of them is missing.
int64_t GetBufferBits(Bytes data, size_t position, int count);

}  // namespace qx
