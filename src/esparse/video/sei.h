// The first access unit of an H.264 or HEVC stream: where its parameter sets and SEI NAL units
// are, whether it is a key picture, and what its SEI messages say (ITU-T H.264 Annex D, ITU-T
// H.265 Annex D): picture timing, mastering display colour volume and content light level.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/stream_info.h"

namespace qx {

struct H264SpsInfo;

/// The SEI NAL units that an access-unit scan records.
inline constexpr size_t kMaxRecordedSei = 128;

/// What one scan of an access unit found. The views borrow the scanned bytes.
struct AccessUnitInfo {
  bool m_bKey = false;  // The scan stopped at an IDR slice (H.264) or an IRAP picture 16-20 (HEVC).
  uint32_t m_nPicStruct = 0;  // HEVC: pic_struct 1 or 2 (a field) of a prefix pic_timing, else 0.
  /// The first SPS, from its start code to the next start code. Empty when there is none, and
  /// also when it is the last NAL unit of the bytes (its end is not known).
  Bytes m_sps;
  uint32_t m_nPpsCount = 0;
  uint32_t m_nSpsCount = 0;
  uint32_t m_nVpsCount = 0;  // HEVC.
  uint32_t m_nSeiCount = 0;  // HEVC: every SEI NAL unit, recorded or not.
  /// The recorded SEI NAL units in stream order, each from its start code to the next start code.
  /// One that ends the bytes is recorded empty.
  std::array<Bytes, kMaxRecordedSei> m_aSei{};
  uint32_t m_nSeiSlots = 0;  // The entries of m_aSei in use.
};

/// The picture timing of pic_timing() (D.1.3). m_nPicStruct is -1 for a value outside Table D-1;
/// m_nCtType is -1 when no clock timestamp is present.
struct H264PicTimingInfo {
  int32_t m_nPicStruct = 0;
  int32_t m_nNumClockTs = 0;
  int32_t m_nCtType = 0;
};

/// The static HDR metadata of the SEI messages, unconverted: chromaticities in 0.00002,
/// luminances in 0.0001 cd/m2.
using HdrSeiInfo = HdrStaticMetadata;

/// payloadType values of ITU-T H.264 and H.265 Annex D.
inline constexpr uint32_t kSeiPicTiming = 1;
inline constexpr uint32_t kSeiUserDataUnregistered = 5;
inline constexpr uint32_t kSeiMasteringDisplayColourVolume = 137;
inline constexpr uint32_t kSeiContentLightLevel = 144;

/// Scans an H.264 access unit up to its first slice. Never fails on content.
AccessUnitInfo ScanH264AccessUnit(Bytes data);

/// Scans an HEVC access unit up to its first slice of types 0-9 or 16-20 (a CRA, 21, is passed).
AccessUnitInfo ScanHevcAccessUnit(Bytes data);

/// Whether the SEI NAL unit (start code or NAL header first) holds a pic_timing message
/// (payloadType 1) that ParseH264PicTiming accepts with `sps`, or a user_data_unregistered
/// message (5) that begins with the encoder marker. Other payload types never give true.
bool FindH264SeiMessage(Bytes seiNal, uint32_t payloadType, const H264SpsInfo& sps,
                        H264PicTimingInfo& timing);

/// Runs FindH264SeiMessage over the recorded SEI NAL units and stops at the first success. `index`
/// (where given) is the slot of the success, else the last slot tried (all ones when none).
bool FindH264PicTiming(const AccessUnitInfo& unit, const H264SpsInfo& sps,
                       H264PicTimingInfo& timing, uint32_t* index = nullptr);
bool HasH264MarkerSei(const AccessUnitInfo& unit, uint32_t* index = nullptr);

/// Reads a pic_timing() payload with the HRD and pic_struct_present_flag of `sps`. True when it
/// gives at least one clock timestamp slot; without pic_struct_present_flag it is false and the
/// record is left as it was.
bool ParseH264PicTiming(Bytes payload, const H264SpsInfo& sps, H264PicTimingInfo& timing);

/// Whether a user_data_unregistered payload begins with the 32-byte marker with which the
/// encoders of this family mark their H.264 output.
bool IsEncoderMarker(Bytes payload);

/// Reads the mastering display colour volume (137) and content light level (144) messages of an
/// HEVC SEI NAL unit (start code or NAL header first) into `out`; only what is found is written.
bool ParseHevcHdrSei(Bytes seiNal, HdrSeiInfo& out);

}  // namespace qx
