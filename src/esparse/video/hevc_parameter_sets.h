// The HEVC video and sequence parameter sets (ITU-T H.265 7.3.2.1, 7.3.2.2, 7.3.3, 7.3.7 and
// Annex E.2.1), and the recognition of a bare HEVC stream.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// The most sub-layers that a parameter set describes (sps_max_sub_layers_minus1 is 3 bits).
inline constexpr size_t kHevcMaxSubLayers = 8;

/// One entry of profile_tier_level(): the general values or those of one sub-layer.
struct HevcProfileTierLevel {
  uint32_t profile_space = 0;
  uint8_t tier_flag = 0;
  uint32_t profile_idc = 0;
  std::array<uint8_t, 32> profile_compatibility_flag{};
  uint32_t level_idc = 0;
  uint8_t progressive_source_flag = 0;
  uint8_t interlaced_source_flag = 0;
  uint8_t non_packed_constraint_flag = 0;
  uint8_t frame_only_constraint_flag = 0;
};

/// profile_tier_level() with its sub-layers (below max_sub_layers - 1).
struct HevcProfileTierLevels {
  HevcProfileTierLevel general;
  std::array<HevcProfileTierLevel, kHevcMaxSubLayers - 1> sub_layer{};
  std::array<uint8_t, kHevcMaxSubLayers - 1> sub_layer_profile_present_flag{};
  std::array<uint8_t, kHevcMaxSubLayers - 1> sub_layer_level_present_flag{};
};

/// seq_parameter_set_rbsp() up to the VUI timing information, with derived values. The
/// conformance window offsets are in luma samples (scaled by SubWidthC and SubHeightC).
struct HevcSpsInfo {
  bool valid = false;  // Set by a successful parse.
  uint32_t sps_seq_parameter_set_id = 0;
  uint32_t sps_video_parameter_set_id = 0;
  uint32_t chroma_format_idc = 0;
  uint32_t separate_colour_plane_flag = 0;
  uint32_t sps_max_sub_layers = 0;
  uint32_t pic_width_in_luma_samples = 0;
  uint32_t pic_height_in_luma_samples = 0;

  uint32_t MinCbLog2SizeY = 0;
  uint32_t log2_diff_max_min_luma_coding_block_size = 0;
  uint32_t CtbSizeY = 0;
  uint32_t MinCbLog2SizeDiff = 0;  // max(0, MinCbLog2SizeY - MinTbLog2SizeY) + the difference.

  uint8_t long_term_ref_pics_present_flag = 0;
  uint8_t sps_temporal_mvp_enabled_flag = 0;
  uint8_t conformance_window_flag = 0;
  std::array<uint32_t, kHevcMaxSubLayers> sps_max_num_reorder_pics{};
  uint32_t conf_win_left_offset = 0;
  uint32_t conf_win_right_offset = 0;
  uint32_t conf_win_top_offset = 0;
  uint32_t conf_win_bottom_offset = 0;

  uint32_t MaxTbLog2SizeY = 0;
  uint32_t MinTbLog2SizeY = 0;
  uint32_t max_transform_hierarchy_depth_inter = 0;  // Plus one.
  uint32_t max_transform_hierarchy_depth_intra = 0;  // Plus one.

  uint8_t pcm_enabled_flag = 0;
  uint32_t Log2MaxIpcmCbSizeY = 0;
  uint32_t Log2MinIpcmCbSizeY = 0;
  uint8_t amp_enabled_flag = 0;
  uint32_t bit_depth_luma_minus8 = 0;
  uint32_t bit_depth_chroma_minus8 = 0;
  uint32_t QpBdOffsetY = 0;
  uint32_t QpBdOffsetC = 0;
  uint32_t PcmBitDepthY = 0;
  uint32_t PcmBitDepthC = 0;
  uint8_t pcm_loop_filter_disabled_flag = 0;
  uint32_t log2_max_pic_order_cnt_lsb = 0;

  uint32_t num_long_term_ref_pics_sps = 0;
  std::array<uint32_t, 32> lt_ref_pic_poc_lsb_sps{};
  std::array<uint8_t, 32> used_by_curr_pic_lt_sps_flag{};
  uint32_t MaxTbSizeY = 0;

  uint8_t sample_adaptive_offset_enabled_flag = 0;
  uint8_t scaling_list_enabled_flag = 0;
  uint8_t sps_scaling_list_data_present_flag = 0;
  std::array<uint32_t, kHevcMaxSubLayers> sps_max_dec_pic_buffering_minus1{};
  std::array<uint32_t, kHevcMaxSubLayers> sps_max_latency_increase_plus1{};

  uint8_t strong_intra_smoothing_enabled_flag = 0;
  uint8_t vui_parameters_present_flag = 0;
  uint8_t aspect_ratio_info_present_flag = 0;
  uint32_t aspect_ratio_idc = 0;
  uint32_t sar_width = 1;  // Resolved from Table E-1 where aspect_ratio_idc names a ratio.
  uint32_t sar_height = 1;
  uint8_t overscan_info_present_flag = 0;
  uint8_t overscan_appropriate_flag = 0;
  uint8_t video_signal_type_present_flag = 0;
  uint32_t video_format = 0;
  uint8_t video_full_range_flag = 0;
  uint8_t colour_description_present_flag = 0;
  uint32_t colour_primaries = 0;
  uint32_t transfer_characteristics = 0;
  uint32_t matrix_coeffs = 0;
  uint8_t chroma_loc_info_present_flag = 0;
  uint32_t chroma_sample_loc_type_top_field = 0;
  uint32_t chroma_sample_loc_type_bottom_field = 0;
  uint8_t neutral_chroma_indication_flag = 0;
  uint8_t field_seq_flag = 0;
  uint8_t frame_field_info_present_flag = 0;

  uint8_t vui_timing_info_present_flag = 0;
  uint32_t vui_num_units_in_tick = 0;
  uint32_t vui_time_scale = 0;
  uint8_t vui_poc_proportional_to_timing_flag = 0;
  uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;

  HevcProfileTierLevels ptl;
};

/// video_parameter_set_rbsp() of the base layer, with its timing information.
struct HevcVpsInfo {
  bool valid = false;  // Set as soon as the payload is loaded.
  uint32_t vps_video_parameter_set_id = 0;
  uint32_t vps_max_sub_layers = 0;
  std::array<uint32_t, kHevcMaxSubLayers> vps_max_num_reorder_pics{};
  std::array<uint32_t, kHevcMaxSubLayers> vps_max_dec_pic_buffering_minus1{};
  std::array<uint32_t, kHevcMaxSubLayers> vps_max_latency_increase_plus1{};
  uint32_t vps_max_layer_id = 0;
  uint32_t vps_num_layer_sets = 0;
  HevcProfileTierLevels ptl;
  uint8_t vps_timing_info_present_flag = 0;
  uint32_t vps_num_units_in_tick = 0;
  uint32_t vps_time_scale = 0;
  uint8_t vps_poc_proportional_to_timing_flag = 0;
  uint32_t vps_num_ticks_poc_diff_one_minus1 = 0;
};

/// Parses one SPS NAL unit as it stands in the stream (2-byte NAL header included, emulation
/// prevention still in). `consumed` (where given) is 0 on failure, else the NAL bytes used: the
/// payload bytes read (whole bytes) plus the emulation-prevention bytes removed. On failure `out`
/// keeps what was read and valid stays clear.
bool ParseHevcSps(HevcSpsInfo& out, Bytes nal, size_t* consumed = nullptr);

/// Parses one VPS NAL unit likewise; it fails only on an empty unit. Callers use its timing.
bool ParseHevcVps(HevcVpsInfo& out, Bytes nal, size_t* consumed = nullptr);

/// Whether `data` begins a bare HEVC elementary stream: no reserved NAL unit type, a base-layer
/// SPS (the last before the walk ends) that parses with a picture size, and a PPS.
bool ProbeHevcElementaryStream(Bytes data);

/// The picture size inside the conformance window and the display aspect (the size times the
/// sample aspect ratio, reduced). The aspect is written only for a size of at least 1 x 1.
struct HevcSizeAndAspect {
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nAspectX = 0;  // 0 when there is no aspect.
  uint32_t m_nAspectY = 0;
};
HevcSizeAndAspect GetHevcSpsSizeAndAspect(const HevcSpsInfo& sps);

}  // namespace qx
