#include "esparse/video/codec_facts.h"

#include "base/lookup.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/hevc_parameter_sets.h"

namespace qx {
namespace {

struct ProfileCode {
  uint32_t m_nIdc;
  uint32_t m_nCode;
};

// profile_idc of ITU-T H.264 Annex A and H.7.
constexpr ProfileCode kH264ProfileCodes[] = {
    {66, 0},    // Baseline
    {77, 1},    // Main
    {100, 2},   // High
    {128, 3},   // Stereo High
    {44, 10},   // CAVLC 4:4:4 Intra
    {88, 11},   // Extended
    {110, 12},  // High 10
    {118, 13},  // Multiview High
    {122, 14},  // High 4:2:2
    {244, 15},  // High 4:4:4 Predictive
};

// Main, Main 10 and Main Still Picture of ITU-T H.265 A.3; the high tier is three codes on.
constexpr uint32_t kHevcLastMainProfile = 3;
constexpr uint32_t kHevcHighTierOffset = 3;

template <class Sps>
VideoColourInfo ColourOf(const Sps& sps, uint32_t matrixCoefficients) {
  VideoColourInfo colour;
  colour.m_nBitDepth = sps.bit_depth_luma_minus8 + 8;
  if (!sps.vui_parameters_present_flag || !sps.video_signal_type_present_flag) return colour;
  colour.m_bFullRange = sps.video_full_range_flag != 0;
  if (!sps.colour_description_present_flag) return colour;
  colour.m_bColourDescription = true;
  colour.m_nColourPrimaries = sps.colour_primaries;
  colour.m_nTransferCharacteristics = sps.transfer_characteristics;
  colour.m_nMatrixCoefficients = matrixCoefficients;
  return colour;
}

}  // namespace

uint32_t H264ProfileCode(uint32_t profileIdc) {
  const ProfileCode* row = FindRow(kH264ProfileCodes, &ProfileCode::m_nIdc, profileIdc);
  return row ? row->m_nCode : kUnknownProfileCode;
}

std::optional<uint32_t> HevcProfileCode(uint32_t generalProfileIdc, bool highTier) {
  if (generalProfileIdc < 1 || generalProfileIdc > kHevcLastMainProfile) return std::nullopt;
  return kHevcMainProfileCode + generalProfileIdc - 1 + (highTier ? kHevcHighTierOffset : 0);
}

VideoColourInfo ColourOfVui(const H264SpsInfo& sps) {
  return ColourOf(sps, sps.matrix_coefficients);
}

VideoColourInfo ColourOfVui(const HevcSpsInfo& sps) { return ColourOf(sps, sps.matrix_coeffs); }

uint32_t H264NumClockTs(int32_t picStruct) {
  // ITU-T H.264 Table D-1.
  constexpr uint32_t kNumClockTs[] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  return picStruct >= 0 && picStruct < 9 ? kNumClockTs[picStruct] : 0;
}

uint32_t FieldOrderOfPicStruct(int32_t picStruct) {
  switch (picStruct) {
    case 1:  // top field
    case 3:  // top field, bottom field
    case 5:  // top, bottom, top repeated
      return 1;
    case 2:
    case 4:
    case 6: return 2;
    default: return 0;
  }
}

QXPULLDOWN PulldownOfPicStruct(int32_t picStruct) {
  return picStruct == 7   ? QXPULLDOWN_FRAME_DOUBLING
         : picStruct == 8 ? QXPULLDOWN_FRAME_TRIPLING
                          : QXPULLDOWN_NONE;
}

bool IsProgressiveFromPicStruct(int32_t picStruct, int32_t ctType) {
  constexpr int32_t kProgressiveCtType = 0;  // ct_type of H.264 Table D-2.
  constexpr int32_t kNoClockTimestamp = -1;
  switch (picStruct) {
    case 1:
    case 2: return false;
    case 3:
    case 4: return ctType == kProgressiveCtType;
    case 5:
    case 6: return true;
    default: return ctType == kNoClockTimestamp;
  }
}

}  // namespace qx
