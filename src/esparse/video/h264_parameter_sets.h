// The H.264 sequence and picture parameter sets (ITU-T H.264 7.3.2.1, 7.3.2.2 and Annex E).
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace qx {

class CBitFifo;

/// hrd_parameters() of ITU-T H.264 E.1.2.
struct H264HrdParameters {
  uint32_t cpb_cnt_minus1 = 0;
  uint32_t bit_rate_scale = 0;
  uint32_t cpb_size_scale = 0;
  std::array<uint32_t, 32> bit_rate_value_minus1{};
  std::array<uint32_t, 32> cpb_size_value_minus1{};
  std::array<uint32_t, 32> cbr_flag{};
  uint32_t initial_cpb_removal_delay_length_minus1 = 0;
  uint32_t cpb_removal_delay_length_minus1 = 0;
  uint32_t dpb_output_delay_length_minus1 = 0;
  uint32_t time_offset_length = 0;
};

/// The scaling lists of an SPS or PPS, in raster order (the zig-zag scan undone).
struct H264ScalingLists {
  std::array<std::array<uint16_t, 16>, 6> ScalingList4x4{};
  std::array<std::array<uint16_t, 64>, 6>
      ScalingList8x8{};  // Two for 4:2:0 and 4:2:2, six for 4:4:4.
  std::array<uint32_t, 12> UseDefaultScalingMatrixFlag{};
};

/// seq_parameter_set_data() with its VUI. Fields the stream does not carry keep the value noted.
struct H264SpsInfo {
  uint32_t profile_idc = 0;
  std::array<uint32_t, 6> constraint_set_flag{};  // constraint_set0_flag to constraint_set5_flag.
  uint32_t level_idc = 0;
  uint32_t seq_parameter_set_id = 0;

  uint32_t chroma_format_idc = 1;  // 1 for profiles without the field.
  uint32_t separate_colour_plane_flag = 0;
  uint32_t bit_depth_luma_minus8 = 0;
  uint32_t bit_depth_chroma_minus8 = 0;
  uint32_t qpprime_y_zero_transform_bypass_flag = 0;
  uint32_t seq_scaling_matrix_present_flag = 0;
  std::array<uint32_t, 12> seq_scaling_list_present_flag{};
  H264ScalingLists scaling;

  uint32_t log2_max_frame_num_minus4 = 0;
  uint32_t pic_order_cnt_type = 0;
  uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  uint32_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  std::array<int32_t, 255> offset_for_ref_frame{};

  uint32_t max_num_ref_frames = 0;
  uint32_t gaps_in_frame_num_value_allowed_flag = 0;
  uint32_t pic_width_in_mbs_minus1 = 0;
  uint32_t pic_height_in_map_units_minus1 = 0;
  uint32_t frame_mbs_only_flag = 0;
  uint32_t mb_adaptive_frame_field_flag = 0;
  uint32_t direct_8x8_inference_flag = 0;
  uint32_t frame_cropping_flag = 0;
  uint32_t frame_crop_left_offset = 0;
  uint32_t frame_crop_right_offset = 0;
  uint32_t frame_crop_top_offset = 0;
  uint32_t frame_crop_bottom_offset = 0;

  // vui_parameters() of E.1.1.
  uint32_t vui_parameters_present_flag = 0;
  uint32_t aspect_ratio_info_present_flag = 0;
  uint32_t aspect_ratio_idc = 1;
  uint32_t sar_width = 0;
  uint32_t sar_height = 0;
  uint32_t overscan_info_present_flag = 0;
  uint32_t overscan_appropriate_flag = 0;
  uint32_t video_signal_type_present_flag = 0;
  uint32_t video_format = 0;
  uint32_t video_full_range_flag = 0;
  uint32_t colour_description_present_flag = 0;
  uint32_t colour_primaries = 0;
  uint32_t transfer_characteristics = 0;
  uint32_t matrix_coefficients = 0;
  uint32_t chroma_loc_info_present_flag = 0;
  uint32_t chroma_sample_loc_type_top_field = 0;
  uint32_t chroma_sample_loc_type_bottom_field = 0;
  uint32_t timing_info_present_flag = 0;
  uint32_t num_units_in_tick = 1001;
  uint32_t time_scale = 60000;
  uint32_t fixed_frame_rate_flag = 0;
  uint32_t nal_hrd_parameters_present_flag = 0;
  H264HrdParameters nal_hrd;
  uint32_t vcl_hrd_parameters_present_flag = 0;
  H264HrdParameters vcl_hrd;
  uint32_t low_delay_hrd_flag = 0;
  uint32_t pic_struct_present_flag = 0;
  uint32_t bitstream_restriction_flag = 0;
  uint32_t motion_vectors_over_pic_boundaries_flag = 0;
  uint32_t max_bytes_per_pic_denom = 0;
  uint32_t max_bits_per_mb_denom = 0;
  uint32_t log2_max_mv_length_horizontal = 0;
  uint32_t log2_max_mv_length_vertical = 0;
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 0;

  /// Two ticks of the VUI timing (a frame of two fields), in 100 ns; 333,666 without timing.
  uint64_t frame_duration = 333'666;
  bool valid = false;  // Set by a successful parse.
};

/// pic_parameter_set_rbsp() of 7.3.2.2.
struct H264PpsInfo {
  uint32_t pic_parameter_set_id = 0;
  uint32_t seq_parameter_set_id = 0;
  uint32_t entropy_coding_mode_flag = 0;
  uint32_t transform_8x8_mode_flag = 0;
  uint32_t pic_scaling_matrix_present_flag = 0;
  std::array<uint32_t, 12> pic_scaling_list_present_flag{};
  H264ScalingLists scaling;
  uint32_t bottom_field_pic_order_in_frame_present_flag = 0;
  uint32_t num_slice_groups_minus1 = 0;
  uint32_t slice_group_map_type = 0;
  std::array<uint32_t, 8> run_length_minus1{};
  std::array<uint32_t, 8> top_left{};
  std::array<uint32_t, 8> bottom_right{};
  uint32_t slice_group_change_direction_flag = 0;
  uint32_t slice_group_change_rate_minus1 = 0;
  uint32_t pic_size_in_map_units_minus1 = 0;
  uint32_t num_ref_idx_l0_default_active_minus1 = 0;
  uint32_t num_ref_idx_l1_default_active_minus1 = 0;
  uint32_t weighted_pred_flag = 0;
  uint32_t weighted_bipred_idc = 0;
  int32_t pic_init_qp_minus26 = 0;
  int32_t pic_init_qs_minus26 = 0;
  int32_t chroma_qp_index_offset = 0;
  int32_t second_chroma_qp_index_offset = 0;
  uint32_t deblocking_filter_control_present_flag = 0;
  uint32_t constrained_intra_pred_flag = 0;
  uint32_t redundant_pic_cnt_present_flag = 0;
  bool valid = false;
};

/// Parses one SPS NAL unit as it stands in the stream: NAL header byte included, emulation
/// prevention still in. `consumed` (where given) is 0 on failure and the NAL unit's size on
/// success. On failure `out` may hold the fields read so far, and its valid flag stays clear. A
/// cut-off unit parses as if padded with zero bits unless a range check fails.
bool ParseH264Sps(H264SpsInfo& out, Bytes nal, size_t* consumed = nullptr);

/// Parses one PPS NAL unit likewise. `consumed` is the bytes of the NAL unit that the parse used:
/// the payload bytes read (whole bytes) plus the emulation-prevention bytes removed. The number of
/// 8x8 scaling lists depends on the chroma_format_idc of the stream's SPS: six for 4:4:4, else two.
bool ParseH264Pps(H264PpsInfo& out, Bytes nal, size_t* consumed = nullptr,
                  uint32_t chromaFormatIdc = 1);

/// scaling_list() of 7.3.2.1.1.1 with 16 or 64 entries, stored in raster order.
void ReadH264ScalingList(std::span<uint16_t> list, uint32_t& useDefault, CBitFifo& bits);

/// hrd_parameters() of E.1.2; nothing after cpb_cnt_minus1 is read when it is 32 or more.
void ReadH264HrdParameters(H264HrdParameters& hrd, CBitFifo& bits);

/// The size of the decoded frame after the cropping window (7.4.2.1.1), in luma samples.
struct PictureSize {
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
};
PictureSize H264FrameSize(const H264SpsInfo& sps);

}  // namespace qx
