// Facts of H.264 and HEVC streams that every demultiplexer reports alike: profile codes, colour
// from the VUI, the HDR test and what pic_struct says of the scan.
#pragma once

#include <cstdint>
#include <optional>

#include "base/stream_info.h"
#include "qx/enums.h"

namespace qx {

struct H264SpsInfo;
struct HevcSpsInfo;

/// The profile code of an H.264 profile_idc that has none.
inline constexpr uint32_t kUnknownProfileCode = 0x7FFFFFFF;

/// The reported profile code of an H.264 profile_idc: Baseline 0, Main 1, High 2, and so on.
uint32_t H264ProfileCode(uint32_t profileIdc);

/// The reported profile code of HEVC Main (1), Main 10 (2) and Main Still Picture (3), in the
/// main or the high tier; nullopt for any other general_profile_idc, for which callers have
/// their own rules.
std::optional<uint32_t> HevcProfileCode(uint32_t generalProfileIdc, bool highTier);
inline constexpr uint32_t kHevcMainProfileCode = 4;

/// The highest frame rate that VUI timing may state: a time_scale / num_units_in_tick above it
/// (an encoder's clock rather than its frame rate) is no frame rate.
constexpr double kMaxVuiFrameRate = 300.0;
constexpr bool IsPlausibleVuiFrameRate(double fps) { return fps > 0 && fps <= kMaxVuiFrameRate; }

/// Bit depth (of luma), range and colour description of the VUI; m_hdr is left clear.
VideoColourInfo ColourOfVui(const H264SpsInfo& sps);
VideoColourInfo ColourOfVui(const HevcSpsInfo& sps);

/// The HDR test of the demultiplexers: BT.2020 (or unspecified) primaries with the PQ transfer of
/// SMPTE ST 2084.
constexpr bool IsHdrColour(uint32_t colourPrimaries, uint32_t transferCharacteristics) {
  return (colourPrimaries == kPrimariesUnspecified || colourPrimaries == kPrimariesBt2020) &&
         transferCharacteristics == kTransferPq;
}

/// PQ (SMPTE ST 2084) or HLG (ARIB STD-B67) by transfer_characteristics; SDR otherwise.
constexpr QXHDRTYPE HdrTypeOfTransfer(uint32_t transferCharacteristics) {
  return transferCharacteristics == kTransferPq    ? QXHDRTYPE_PQ
         : transferCharacteristics == kTransferHlg ? QXHDRTYPE_HLG
                                                   : QXHDRTYPE_SDR;
}

/// NumClockTS of ITU-T H.264 Table D-1; 0 for a pic_struct outside the table.
uint32_t H264NumClockTs(int32_t picStruct);

/// The field order that pic_struct shows: 1 top field first (1, 3, 5), 2 bottom field first (2, 4,
/// 6), 0 otherwise.
uint32_t FieldOrderOfPicStruct(int32_t picStruct);

/// Frame doubling (pic_struct 7) and tripling (8).
QXPULLDOWN PulldownOfPicStruct(int32_t picStruct);

/// Whether a picture is progressive by its pic_struct and ct_type (-1 when absent): fields (1, 2)
/// are not; 3 and 4 are when ct_type is 0 (progressive); 5 and 6 (repeated fields) are; any other
/// value only without a clock timestamp.
bool IsProgressiveFromPicStruct(int32_t picStruct, int32_t ctType);

}  // namespace qx
