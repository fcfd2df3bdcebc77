/*
 * Decodes H.264 sequence and picture parameter sets into plain structs and derives the frame size
 * from a decoded SPS. Each parse wraps the NAL unit in a NalPayload and reads its bits strictly in
 * syntax order, since a field's position depends on everything read before it. Counts that drive
 * array writes are checked against the array sizes first. The PPS parse needs the chroma format of
 * its SPS, which the caller passes in.
 */
#include "esparse/video/h264_parameter_sets.h"

#include <algorithm>

#include "esparse/bits/bit_fifo.h"
#include "esparse/video/aspect.h"
#include "esparse/video/rbsp.h"

namespace qx {
namespace {

// The zig-zag scans of ITU-T H.264 8.5.6: raster position of each scan position.
constexpr uint8_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr uint32_t kH264NalHeaderBytes = 1;
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxLog2MaxFrameNumMinus4 = 12;
constexpr uint32_t kMaxLog2MaxPocLsbMinus4 = 12;
// Equals the size of offset_for_ref_frame, so the two must change together.
constexpr uint32_t kMaxPocCycle = 255;
constexpr uint32_t kMaxRefFrames = 16;
// Eight slice groups at most, the size of the run_length_minus1, top_left and bottom_right arrays.
constexpr uint32_t kMaxSliceGroupsMinus1 = 7;
constexpr uint32_t kMaxRefIdxMinus1 = 31;
// Allows 32 entries, the size of the per-CPB arrays in H264HrdParameters.
constexpr uint32_t kMaxCpbCntMinus1 = 31;

// The profiles whose SPS carries chroma_format_idc, bit depths and scaling lists (7.3.2.1.1).
constexpr bool HasChromaFormat(uint32_t profileIdc) {
  switch (profileIdc) {
    case 44:   // CAVLC 4:4:4 Intra
    case 100:  // High
    case 110:  // High 10
    case 118:  // Multiview High
    case 122:  // High 4:2:2
    case 128:  // Stereo High
    case 144:  // High 4:4:4 of the first edition
    case 244:  // High 4:4:4 Predictive
      return true;
    default: return false;
  }
}

constexpr bool IsKnownProfile(uint32_t profileIdc) {
  // An unlisted profile fails the whole parse, because whether the chroma and scaling fields
  // follow depends on the profile and a wrong choice would misplace every later field.
  return HasChromaFormat(profileIdc) || profileIdc == 66 || profileIdc == 77 || profileIdc == 88;
}

// Lists 0-5 are 4x4, the rest 8x8; 4:4:4 streams have six 8x8 lists, the others two.
void ReadScalingLists(H264ScalingLists& lists, std::span<uint32_t> present, size_t count,
                      CBitFifo& bits) {
  // The 8x8 lists are stored from index 0 but keep their flags at index 6 and up: i = 7 fills
  // ScalingList8x8[1] and flag 7. A list whose present bit is 0 is left untouched; the fall-back
  // rules of the standard are not applied here. `count` may be at most 12.
  for (size_t i = 0; i < count; ++i) {
    present[i] = bits.ReadBits(1);
    if (!present[i]) continue;
    if (i < 6)
      ReadH264ScalingList(lists.ScalingList4x4[i], lists.UseDefaultScalingMatrixFlag[i], bits);
    else
      ReadH264ScalingList(lists.ScalingList8x8[i - 6], lists.UseDefaultScalingMatrixFlag[i], bits);
  }
}

// vui_parameters() of E.1.1.
void ReadVui(H264SpsInfo& sps, CBitFifo& bits) {
  // Fields that nobody needs are still read, since skipping one would shift all that follow.
  sps.aspect_ratio_info_present_flag = bits.ReadBits(1);
  if (sps.aspect_ratio_info_present_flag) {
    sps.aspect_ratio_idc = bits.ReadBits(8);
    if (sps.aspect_ratio_idc == kExtendedSar) {
      sps.sar_width = bits.ReadBits(16);
      sps.sar_height = bits.ReadBits(16);
    }
  }
  sps.overscan_info_present_flag = bits.ReadBits(1);
  if (sps.overscan_info_present_flag) sps.overscan_appropriate_flag = bits.ReadBits(1);
  sps.video_signal_type_present_flag = bits.ReadBits(1);
  if (sps.video_signal_type_present_flag) {
    sps.video_format = bits.ReadBits(3);
    sps.video_full_range_flag = bits.ReadBits(1);
    sps.colour_description_present_flag = bits.ReadBits(1);
    if (sps.colour_description_present_flag) {
      sps.colour_primaries = bits.ReadBits(8);
      sps.transfer_characteristics = bits.ReadBits(8);
      sps.matrix_coefficients = bits.ReadBits(8);
    }
  }
  sps.chroma_loc_info_present_flag = bits.ReadBits(1);
  if (sps.chroma_loc_info_present_flag) {
    sps.chroma_sample_loc_type_top_field = bits.ReadUe();
    sps.chroma_sample_loc_type_bottom_field = bits.ReadUe();
  }
  sps.timing_info_present_flag = bits.ReadBits(1);
  // With num_units_in_tick 1 and time_scale 50 a tick is 200,000 units of 100 ns and the frame
  // 400,000, or 40 ms. The product fits 64 bits even for the largest 32-bit tick. A time_scale of
  // 0 keeps the duration that ReadSps set beforehand.
  if (sps.timing_info_present_flag) {
    sps.num_units_in_tick = bits.ReadBits(32);
    sps.time_scale = bits.ReadBits(32);
    sps.fixed_frame_rate_flag = bits.ReadBits(1);
    // A frame is two ticks (E.2.1: one tick is a field).
    if (sps.time_scale != 0)
      sps.frame_duration = uint64_t{sps.num_units_in_tick} * 10'000'000 / sps.time_scale * 2;
  }
  sps.nal_hrd_parameters_present_flag = bits.ReadBits(1);
  if (sps.nal_hrd_parameters_present_flag) ReadH264HrdParameters(sps.nal_hrd, bits);
  sps.vcl_hrd_parameters_present_flag = bits.ReadBits(1);
  if (sps.vcl_hrd_parameters_present_flag) ReadH264HrdParameters(sps.vcl_hrd, bits);
  // One flag serves both HRD sets, so it is present when either of them is.
  if (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag)
    sps.low_delay_hrd_flag = bits.ReadBits(1);
  sps.pic_struct_present_flag = bits.ReadBits(1);
  sps.bitstream_restriction_flag = bits.ReadBits(1);
  if (sps.bitstream_restriction_flag) {
    sps.motion_vectors_over_pic_boundaries_flag = bits.ReadBits(1);
    sps.max_bytes_per_pic_denom = bits.ReadUe();
    sps.max_bits_per_mb_denom = bits.ReadUe();
    sps.log2_max_mv_length_horizontal = bits.ReadUe();
    sps.log2_max_mv_length_vertical = bits.ReadUe();
    sps.max_num_reorder_frames = bits.ReadUe();
    sps.max_dec_frame_buffering = bits.ReadUe();
  }
}

bool ReadSps(H264SpsInfo& sps, CBitFifo& bits) {
  sps.profile_idc = bits.ReadBits(8);
  if (!IsKnownProfile(sps.profile_idc)) return false;
  // Six flags and the two reserved bits make up the byte between profile_idc and level_idc.
  for (uint32_t& flag : sps.constraint_set_flag) flag = bits.ReadBits(1);
  bits.ReadBits(2);  // reserved_zero_2bits
  sps.level_idc = bits.ReadBits(8);
  sps.seq_parameter_set_id = bits.ReadUe();
  if (sps.seq_parameter_set_id > kMaxSpsId) return false;

  // Profiles without the field are 4:2:0 by inference, which H264FrameSize relies on for its crop
  // units.
  sps.chroma_format_idc = 1;
  if (HasChromaFormat(sps.profile_idc)) {
    sps.chroma_format_idc = bits.ReadUe();
    if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = bits.ReadBits(1);
    sps.bit_depth_luma_minus8 = bits.ReadUe();
    sps.bit_depth_chroma_minus8 = bits.ReadUe();
    sps.qpprime_y_zero_transform_bypass_flag = bits.ReadBits(1);
    sps.seq_scaling_matrix_present_flag = bits.ReadBits(1);
    if (sps.seq_scaling_matrix_present_flag)
      ReadScalingLists(sps.scaling, sps.seq_scaling_list_present_flag,
                       sps.chroma_format_idc != 3 ? 8 : 12, bits);
  }

  sps.log2_max_frame_num_minus4 = bits.ReadUe();
  if (sps.log2_max_frame_num_minus4 > kMaxLog2MaxFrameNumMinus4) return false;
  sps.pic_order_cnt_type = bits.ReadUe();
  if (sps.pic_order_cnt_type > 2) return false;
  // Type 2 carries no fields of its own, so it passes through neither branch.
  if (sps.pic_order_cnt_type == 0) {
    sps.log2_max_pic_order_cnt_lsb_minus4 = bits.ReadUe();
    if (sps.log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2MaxPocLsbMinus4) return false;
  } else if (sps.pic_order_cnt_type == 1) {
    sps.delta_pic_order_always_zero_flag = bits.ReadBits(1);
    sps.offset_for_non_ref_pic = bits.ReadSe();
    sps.offset_for_top_to_bottom_field = bits.ReadSe();
    sps.num_ref_frames_in_pic_order_cnt_cycle = bits.ReadUe();
    // Must come before the loop, which writes one array entry per counted frame.
    if (sps.num_ref_frames_in_pic_order_cnt_cycle > kMaxPocCycle) return false;
    for (uint32_t i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i)
      sps.offset_for_ref_frame[i] = bits.ReadSe();
  }

  sps.max_num_ref_frames = bits.ReadUe();
  if (sps.max_num_ref_frames > kMaxRefFrames) return false;
  sps.gaps_in_frame_num_value_allowed_flag = bits.ReadBits(1);
  sps.pic_width_in_mbs_minus1 = bits.ReadUe();
  sps.pic_height_in_map_units_minus1 = bits.ReadUe();
  sps.frame_mbs_only_flag = bits.ReadBits(1);
  if (!sps.frame_mbs_only_flag) sps.mb_adaptive_frame_field_flag = bits.ReadBits(1);
  sps.direct_8x8_inference_flag = bits.ReadBits(1);
  sps.frame_cropping_flag = bits.ReadBits(1);
  if (sps.frame_cropping_flag) {
    sps.frame_crop_left_offset = bits.ReadUe();
    sps.frame_crop_right_offset = bits.ReadUe();
    sps.frame_crop_top_offset = bits.ReadUe();
    sps.frame_crop_bottom_offset = bits.ReadUe();
  }
  sps.vui_parameters_present_flag = bits.ReadBits(1);

  // Defaults for a stream without VUI values, set before ReadVui so that it can overwrite them.
  // The duration matches its formula: 1001 * 10,000,000 / 60000 rounds down to 166,833, and
  // doubling after the division gives 333,666.
  sps.aspect_ratio_idc = 1;
  sps.num_units_in_tick = 1001;
  sps.time_scale = 60000;
  sps.frame_duration = 333'666;
  if (sps.vui_parameters_present_flag) ReadVui(sps, bits);
  return true;
}

// Type 6 gives each map unit its slice group in Ceil(Log2(num_slice_groups_minus1 + 1)) bits.
int32_t SliceGroupIdBits(uint32_t numSliceGroupsMinus1) {
  // Five groups (a value of 4) need 3 bits, three or four groups need 2, and two groups need 1.
  // The result 1 for a value of 0 is not used, as ReadSliceGroups is called only for more than one
  // group.
  return numSliceGroupsMinus1 >= 4 ? 3 : numSliceGroupsMinus1 >= 2 ? 2 : 1;
}

// Relies on ReadPps having limited num_slice_groups_minus1 to 7, because the loops index arrays of
// 8 with it.
void ReadSliceGroups(H264PpsInfo& pps, CBitFifo& bits) {
  pps.slice_group_map_type = bits.ReadUe();
  switch (pps.slice_group_map_type) {
    case 0:
      for (uint32_t i = 0; i <= pps.num_slice_groups_minus1; ++i)
        pps.run_length_minus1[i] = bits.ReadUe();
      break;
    case 2:
      // One pair fewer than there are groups: the last group is the background left over by the
      // rectangles. Type 0 above has a run length for every group, hence its `<=`.
      for (uint32_t i = 0; i < pps.num_slice_groups_minus1; ++i) {
        pps.top_left[i] = bits.ReadUe();
        pps.bottom_right[i] = bits.ReadUe();
      }
      break;
    case 3:
    case 4:
    case 5:
      pps.slice_group_change_direction_flag = bits.ReadBits(1);
      pps.slice_group_change_rate_minus1 = bits.ReadUe();
      break;
    case 6: {
      pps.pic_size_in_map_units_minus1 = bits.ReadUe();
      // The count is the file's: the reading ends with the payload.
      const int32_t idBits = SliceGroupIdBits(pps.num_slice_groups_minus1);
      // The ids are read only to reach the fields behind them and are not stored. The 64-bit
      // counter matters: a 32-bit one could never exceed a count of 0xFFFFFFFF, and the `<=` would
      // always hold.
      for (uint64_t i = 0;
           i <= pps.pic_size_in_map_units_minus1 && bits.GetReadableBits() >= idBits; ++i)
        bits.ReadBits(idBits);
      break;
    }
    default: break;
  }
}

bool ReadPps(H264PpsInfo& pps, uint32_t chromaFormatIdc, CBitFifo& bits) {
  pps.pic_parameter_set_id = bits.ReadUe();
  pps.seq_parameter_set_id = bits.ReadUe();
  if (pps.seq_parameter_set_id > kMaxSpsId) return false;
  pps.entropy_coding_mode_flag = bits.ReadBits(1);
  pps.bottom_field_pic_order_in_frame_present_flag = bits.ReadBits(1);
  pps.num_slice_groups_minus1 = bits.ReadUe();
  if (pps.num_slice_groups_minus1 > kMaxSliceGroupsMinus1) return false;
  if (pps.num_slice_groups_minus1 > 0) ReadSliceGroups(pps, bits);

  pps.num_ref_idx_l0_default_active_minus1 = bits.ReadUe();
  pps.num_ref_idx_l1_default_active_minus1 = bits.ReadUe();
  pps.weighted_pred_flag = bits.ReadBits(1);
  pps.weighted_bipred_idc = bits.ReadBits(2);
  pps.pic_init_qp_minus26 = bits.ReadSe();
  pps.pic_init_qs_minus26 = bits.ReadSe();
  pps.chroma_qp_index_offset = bits.ReadSe();
  pps.deblocking_filter_control_present_flag = bits.ReadBits(1);
  pps.constrained_intra_pred_flag = bits.ReadBits(1);
  pps.redundant_pic_cnt_present_flag = bits.ReadBits(1);

  // No flag announces these last fields; they exist only when payload data remains before the
  // trailing bits.
  if (bits.MoreRbspData()) {
    pps.transform_8x8_mode_flag = bits.ReadBits(1);
    pps.pic_scaling_matrix_present_flag = bits.ReadBits(1);
    // With transform_8x8_mode_flag clear only the six 4x4 lists are coded. With it set the total
    // is 8, or 12 for 4:4:4, so a wrong chromaFormatIdc would misread
    // second_chroma_qp_index_offset.
    const size_t lists8x8 = chromaFormatIdc != 3 ? 2 : 6;
    if (pps.pic_scaling_matrix_present_flag)
      ReadScalingLists(pps.scaling, pps.pic_scaling_list_present_flag,
                       6 + lists8x8 * pps.transform_8x8_mode_flag, bits);
    pps.second_chroma_qp_index_offset = bits.ReadSe();
  } else {
    // Without the extra fields the second chroma offset follows the first.
    pps.second_chroma_qp_index_offset = pps.chroma_qp_index_offset;
  }
  // Tested last, so a failure here leaves `out` filled in but not marked valid.
  return pps.num_ref_idx_l0_default_active_minus1 <= kMaxRefIdxMinus1 &&
         pps.num_ref_idx_l1_default_active_minus1 <= kMaxRefIdxMinus1;
}

}  // namespace

// Each entry is coded as a difference from the one before, starting from 8. Entries arrive in
// zig-zag order and go to their raster position.
void ReadH264ScalingList(std::span<uint16_t> list, uint32_t& useDefault, CBitFifo& bits) {
  const uint8_t* scan = list.size() == 16 ? kZigZag4x4 : kZigZag8x8;
  const size_t size = std::min<size_t>(list.size(), 64);
  int64_t lastScale = 8;
  int64_t nextScale = 8;
  for (size_t j = 0; j < size; ++j) {
    const uint8_t k = scan[j];
    if (nextScale != 0) {
      const int64_t delta = bits.ReadSe();
      // `%` keeps the sign in C++, so 256 is added before the second one: 8 with a delta of -20
      // gives -12, then 244. The 64-bit type keeps an extreme delta from overflowing the sum.
      nextScale = ((lastScale + delta) % 256 + 256) % 256;
      // True only when the very first entry yields 0. The list then fills with 8s, which are not
      // the default matrix, so users of the list have to look at this flag.
      useDefault = k == 0 && nextScale == 0;
    }
    // A zero ends the coded part: nothing more is read and the last value repeats. Deltas 8 and
    // -16 give 16, then 0, so every entry is 16.
    list[k] = static_cast<uint16_t>(nextScale == 0 ? lastScale : nextScale);
    lastScale = list[k];
  }
}

void ReadH264HrdParameters(H264HrdParameters& hrd, CBitFifo& bits) {
  hrd.cpb_cnt_minus1 = bits.ReadUe();
  // Leaves before the loop could run past the 32-entry arrays; the count stays as read.
  if (hrd.cpb_cnt_minus1 > kMaxCpbCntMinus1) return;
  hrd.bit_rate_scale = bits.ReadBits(4);
  hrd.cpb_size_scale = bits.ReadBits(4);
  // The count is stored minus one, so `<=` visits every entry and at least one is always read.
  for (uint32_t i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    hrd.bit_rate_value_minus1[i] = bits.ReadUe();
    hrd.cpb_size_value_minus1[i] = bits.ReadUe();
    hrd.cbr_flag[i] = bits.ReadBits(1);
  }
  hrd.initial_cpb_removal_delay_length_minus1 = bits.ReadBits(5);
  hrd.cpb_removal_delay_length_minus1 = bits.ReadBits(5);
  hrd.dpb_output_delay_length_minus1 = bits.ReadBits(5);
  hrd.time_offset_length = bits.ReadBits(5);
}

// Fields go straight into `out`, which is not reset here, so the defaults noted in the struct for
// absent fields hold only if the caller passes a fresh one.
bool ParseH264Sps(H264SpsInfo& out, Bytes nal, size_t* consumed) {
  // Cleared before any check, so every failing path reports 0.
  if (consumed) *consumed = 0;
  if (nal.empty()) return false;
  NalPayload payload(nal, kH264NalHeaderBytes);
  if (!ReadSps(out, payload.Bits())) return false;
  out.valid = true;
  if (consumed) *consumed = nal.size();
  return true;
}

bool ParseH264Pps(H264PpsInfo& out, Bytes nal, size_t* consumed, uint32_t chromaFormatIdc) {
  if (consumed) *consumed = 0;
  if (nal.empty()) return false;
  NalPayload payload(nal, kH264NalHeaderBytes);
  if (!ReadPps(out, chromaFormatIdc, payload.Bits())) return false;
  out.valid = true;
  // Unlike the SPS parse, which reports the whole NAL unit, this reports only what was used, so it
  // has to be taken after ReadPps.
  if (consumed) *consumed = payload.Consumed();
  return true;
}

PictureSize H264FrameSize(const H264SpsInfo& sps) {
  // When frame_mbs_only_flag is 0 the map units count rows of a field, so the frame is twice as
  // high.
  const uint64_t fieldFactor = 2 - uint64_t{sps.frame_mbs_only_flag != 0};
  const uint64_t width = (uint64_t{sps.pic_width_in_mbs_minus1} + 1) * 16;
  const uint64_t height = (uint64_t{sps.pic_height_in_map_units_minus1} + 1) * 16 * fieldFactor;
  uint64_t croppedWidth = width;
  uint64_t croppedHeight = height;
  if (sps.frame_cropping_flag) {
    // CropUnitX and CropUnitY of 7.4.2.1.1, by ChromaArrayType.
    const uint32_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
    // 4:2:0 halves chroma both ways and 4:2:2 only across. Monochrome, 4:4:4 and separately coded
    // planes crop in single luma samples.
    const uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const uint64_t cropX =
        subWidth * (uint64_t{sps.frame_crop_left_offset} + sps.frame_crop_right_offset);
    const uint64_t cropY = subHeight * fieldFactor *
                           (uint64_t{sps.frame_crop_top_offset} + sps.frame_crop_bottom_offset);
    // A window that leaves no picture is ignored.
    if (cropX < width && cropY < height) {
      // Both directions are cropped or neither, so one bad offset pair also drops the other.
      croppedWidth -= cropX;
      croppedHeight -= cropY;
    }
  }
  // Sixteen times a 32-bit count can exceed 32 bits, so the size is capped rather than wrapped.
  return {static_cast<uint32_t>(std::min<uint64_t>(croppedWidth, UINT32_MAX)),
          static_cast<uint32_t>(std::min<uint64_t>(croppedHeight, UINT32_MAX))};
}

}  // namespace qx
