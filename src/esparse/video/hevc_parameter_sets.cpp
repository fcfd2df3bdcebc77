/*
 * Turns HEVC VPS and SPS NAL units into plain structs, judges whether data looks like a bare HEVC
 * stream, and derives picture size and aspect from an SPS. ParseHevcSps and ParseHevcVps wrap the
 * unit in a NalPayload and pass its bit reader down through the Read and Skip helpers. The
 * reader's position is the state these helpers share, so syntax whose value is not wanted must
 * still be read at its exact width and in stream order. ProbeHevcElementaryStream runs the SPS
 * parser on a unit it has picked, while GetHevcSpsSizeAndAspect works on the filled struct alone.
 */
#include "esparse/video/hevc_parameter_sets.h"

#include <algorithm>

#include "esparse/bits/bit_fifo.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/aspect.h"
#include "esparse/video/nal.h"
#include "esparse/video/rbsp.h"

namespace qx {
namespace {

constexpr uint32_t kHevcNalHeaderBytes = 2;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kMaxShortTermRefPicSets = 64;
constexpr uint32_t kMaxLongTermRefPicsSps = 32;
constexpr uint32_t kMaxDeltaPocs = 16;

// SubWidthC and SubHeightC of ITU-T H.265 Table 6-1, by chroma_format_idc.
constexpr uint32_t kSubWidthC[] = {1, 2, 2, 1};
constexpr uint32_t kSubHeightC[] = {1, 2, 1, 1};

// Multiplies in 64 bits and clamps, so a huge offset from the stream stays huge: 0x80000000 times
// 2 gives UINT32_MAX, where a 32-bit product would wrap to 0 and look like no cropping.
constexpr uint32_t SaturatingProduct(uint32_t value, uint32_t factor) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{value} * factor, UINT32_MAX));
}

// The exponent comes from unbounded stream values, and shifting a 32-bit value by 32 or more is
// undefined in C++. Such sizes become 0.
constexpr uint32_t PowerOfTwo(uint32_t exponent) { return exponent < 32 ? 1U << exponent : 0; }

void SkipBits(CBitFifo& bits, uint32_t count) {
  // Splits the count into reads of at most 32 bits: 44 becomes 32 and then 12.
  for (; count >= 32; count -= 32) bits.ReadBits(32);
  bits.ReadBits(static_cast<int32_t>(count));
}

// The profile part of profile_tier_level() (7.3.3), general or of one sub-layer.
void ReadProfile(HevcProfileTierLevel& entry, CBitFifo& bits) {
  entry.profile_space = bits.ReadBits(2);
  entry.tier_flag = static_cast<uint8_t>(bits.ReadBits(1));
  entry.profile_idc = bits.ReadBits(5);
  for (uint8_t& flag : entry.profile_compatibility_flag)
    flag = static_cast<uint8_t>(bits.ReadBits(1));
  entry.progressive_source_flag = static_cast<uint8_t>(bits.ReadBits(1));
  entry.interlaced_source_flag = static_cast<uint8_t>(bits.ReadBits(1));
  entry.non_packed_constraint_flag = static_cast<uint8_t>(bits.ReadBits(1));
  entry.frame_only_constraint_flag = static_cast<uint8_t>(bits.ReadBits(1));
  // These 44 bits bring the profile part to 88 bits (2 + 1 + 5 + 32 + 4 + 44). The level byte,
  // where there is one, follows directly, so a wrong count here would shift everything after it.
  SkipBits(bits, 44);  // The further constraint flags and reserved bits.
}

// The general entry has its profile and level without a condition. The sub-layers then need two
// passes, because the stream holds the presence flags of all of them before the first sub-layer's
// data. maxSubLayersMinus1 may be 7 at most, the size of the sub-layer arrays, which a 3-bit field
// guarantees.
void ReadProfileTierLevel(HevcProfileTierLevels& ptl, uint32_t maxSubLayersMinus1, CBitFifo& bits) {
  ReadProfile(ptl.general, bits);
  ptl.general.level_idc = bits.ReadBits(8);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    ptl.sub_layer_profile_present_flag[i] = static_cast<uint8_t>(bits.ReadBits(1));
    ptl.sub_layer_level_present_flag[i] = static_cast<uint8_t>(bits.ReadBits(1));
  }
  // The flag pairs are padded to eight pairs, 16 bits, as soon as there is one: with 3 sub-layers,
  // 6 bits of flags are followed by 2 * (8 - 3) = 10 bits of padding. With none, neither flags nor
  // padding are present.
  if (maxSubLayersMinus1 > 0) SkipBits(bits, 2 * (8 - maxSubLayersMinus1));  // reserved_zero_2bits
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (ptl.sub_layer_profile_present_flag[i]) ReadProfile(ptl.sub_layer[i], bits);
    // Profile and level are flagged separately, so a sub-layer may have one without the other. A
    // part that is not present leaves its fields as they were.
    if (ptl.sub_layer_level_present_flag[i]) ptl.sub_layer[i].level_idc = bits.ReadBits(8);
  }
}

// The sub-layer ordering info of the VPS and SPS: without the flag only the set of the highest
// sub-layer is present, and it holds for all.
void ReadSubLayerOrdering(std::array<uint32_t, kHevcMaxSubLayers>& decPicBuffering,
                          std::array<uint32_t, kHevcMaxSubLayers>& numReorder,
                          std::array<uint32_t, kHevcMaxSubLayers>& latency, uint32_t subLayers,
                          CBitFifo& bits) {
  const bool perSubLayer = bits.ReadBits(1) != 0;
  const uint32_t sets = perSubLayer ? subLayers : 1;
  for (uint32_t i = 0; i < sets; ++i) {
    // The masks keep the low four bits, so the stored values lie between 0 and 15. The latency is
    // stored whole.
    decPicBuffering[i] = bits.ReadUe() & 0xF;
    numReorder[i] = bits.ReadUe() & 0xF;
    latency[i] = bits.ReadUe();
  }
  // Spreads the single set over the remaining sub-layers, so that readers can index by sub-layer
  // without knowing about the flag. When each sub-layer had its own set, sets equals subLayers and
  // the loop does nothing.
  for (uint32_t i = sets; i < subLayers; ++i) {
    decPicBuffering[i] = decPicBuffering[0];
    numReorder[i] = numReorder[0];
    latency[i] = latency[0];
  }
}

// scaling_list_data() of 7.3.4, read and dropped.
void SkipScalingListData(CBitFifo& bits) {
  for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
    // The largest size has only matrices 0 and 3, hence the step of 3; the smaller sizes have all
    // six.
    for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      if (!bits.ReadBits(1)) {  // scaling_list_pred_mode_flag
        // A predicted list consists of this reference alone and has no coefficients to skip.
        bits.ReadUe();          // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Gives 16 coefficients for sizeId 0 and 64 from sizeId 1 on. For sizeId 2 the shift yields
      // 256, which the minimum cuts to 64, since the larger matrices are coded as an 8 x 8 grid
      // plus a separate DC value.
      const uint32_t coefficients = std::min(64U, 1U << (4 + (sizeId << 1)));
      if (sizeId > 1) bits.ReadSe();  // scaling_list_dc_coef_minus8
      for (uint32_t i = 0; i < coefficients; ++i) bits.ReadSe();
    }
  }
}

// st_ref_pic_set() of 7.3.7, read and dropped; returns NumDeltaPocs of the set.
uint32_t SkipShortTermRefPicSet(uint32_t index, std::span<const uint32_t> numDeltaPocs,
                                CBitFifo& bits) {
  // The first set has no predecessor to predict from, so its flag is not in the stream. The index
  // test must come first: it avoids reading a bit that is not there and keeps index - 1 in range
  // below.
  if (index != 0 && bits.ReadBits(1)) {  // inter_ref_pic_set_prediction_flag
    bits.ReadBits(1);                    // delta_rps_sign
    bits.ReadUe();                       // abs_delta_rps_minus1
    uint32_t count = 0;
    // The bound is inclusive because the reference set itself counts as one more candidate: a
    // predecessor with 3 delta POCs has 4 entries here.
    for (uint32_t j = 0; j <= numDeltaPocs[index - 1]; ++j) {
      const bool used = bits.ReadBits(1) != 0;              // used_by_curr_pic_flag
      // use_delta_flag is present only when used_by_curr_pic_flag is 0 and otherwise counts as 1.
      // The short circuit does both: a used entry is counted without reading a second bit.
      const bool useDelta = used || bits.ReadBits(1) != 0;  // use_delta_flag
      count += useDelta;
    }
    return count;
  }
  uint32_t negative = bits.ReadUe() & 0xF;
  uint32_t positive = bits.ReadUe() & 0xF;
  // Each masked count reaches 15, so the sum can reach 30. A sum above 16 is replaced by one
  // negative and one positive picture, and the loop then reads two entries.
  if (negative + positive > kMaxDeltaPocs) negative = positive = 1;
  // The negative and positive entries have the same layout, so one loop covers both groups.
  for (uint32_t i = 0; i < negative + positive; ++i) {
    bits.ReadUe();     // delta_poc_s0_minus1 or delta_poc_s1_minus1
    bits.ReadBits(1);  // used_by_curr_pic_s0_flag or used_by_curr_pic_s1_flag
  }
  return negative + positive;
}

// vui_parameters() of E.2.1, up to the timing information.
void ReadVui(HevcSpsInfo& sps, CBitFifo& bits) {
  sps.aspect_ratio_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.aspect_ratio_info_present_flag) {
    sps.aspect_ratio_idc = bits.ReadBits(8);
    if (sps.aspect_ratio_idc == kExtendedSar) {
      sps.sar_width = bits.ReadBits(16);
      sps.sar_height = bits.ReadBits(16);
    } else if (sps.aspect_ratio_idc >= 1) {
      // A code without a table entry leaves the sample aspect ratio as it was, which is 1 x 1 in a
      // fresh struct.
      if (const auto sar = H26xSampleAspectRatio(sps.aspect_ratio_idc)) {
        sps.sar_width = sar->x;
        sps.sar_height = sar->y;
      }
    }
  }
  sps.overscan_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.overscan_info_present_flag)
    sps.overscan_appropriate_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.video_signal_type_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.video_signal_type_present_flag) {
    sps.video_format = bits.ReadBits(3);
    sps.video_full_range_flag = static_cast<uint8_t>(bits.ReadBits(1));
    sps.colour_description_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
    if (sps.colour_description_present_flag) {
      sps.colour_primaries = bits.ReadBits(8);
      sps.transfer_characteristics = bits.ReadBits(8);
      sps.matrix_coeffs = bits.ReadBits(8);
    }
  }
  sps.chroma_loc_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.chroma_loc_info_present_flag) {
    sps.chroma_sample_loc_type_top_field = bits.ReadUe();
    sps.chroma_sample_loc_type_bottom_field = bits.ReadUe();
  }
  sps.neutral_chroma_indication_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.field_seq_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.frame_field_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  // The four window offsets are not kept, but they must be consumed for the timing fields to line
  // up.
  if (bits.ReadBits(1)) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) bits.ReadUe();
  }
  sps.vui_timing_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.vui_timing_info_present_flag) {
    sps.vui_num_units_in_tick = bits.ReadBits(32);
    sps.vui_time_scale = bits.ReadBits(32);
    sps.vui_poc_proportional_to_timing_flag = static_cast<uint8_t>(bits.ReadBits(1));
    if (sps.vui_poc_proportional_to_timing_flag)
      sps.vui_num_ticks_poc_diff_one_minus1 = bits.ReadUe();
  }
}

bool ReadSps(HevcSpsInfo& sps, CBitFifo& bits) {
  sps.sps_video_parameter_set_id = bits.ReadBits(4);
  const uint32_t maxSubLayersMinus1 = bits.ReadBits(3);
  sps.sps_max_sub_layers = maxSubLayersMinus1 + 1;
  bits.ReadBits(1);  // sps_temporal_id_nesting_flag
  // The 3-bit field can state 8 sub-layers. The value 7 is refused here, before the profile data
  // is read.
  if (sps.sps_max_sub_layers > 7) return false;
  ReadProfileTierLevel(sps.ptl, maxSubLayersMinus1, bits);

  sps.sps_seq_parameter_set_id = bits.ReadUe() & 0xF;
  sps.chroma_format_idc = bits.ReadUe();
  // Must precede the conformance window, where the value indexes the four-entry subsampling
  // tables.
  if (sps.chroma_format_idc > kMaxChromaFormatIdc) return false;
  if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = bits.ReadBits(1);
  sps.pic_width_in_luma_samples = bits.ReadUe();
  sps.pic_height_in_luma_samples = bits.ReadUe();
  if (sps.pic_width_in_luma_samples == 0 || sps.pic_height_in_luma_samples == 0) return false;

  sps.conformance_window_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.conformance_window_flag) {
    // The offsets are coded in chroma units. In 4:2:0 a bottom offset of 4 becomes 4 * 2 = 8 luma
    // rows, which crops a coded height of 1088 to 1080.
    const uint32_t subWidth = kSubWidthC[sps.chroma_format_idc];
    const uint32_t subHeight = kSubHeightC[sps.chroma_format_idc];
    sps.conf_win_left_offset = SaturatingProduct(bits.ReadUe(), subWidth);
    sps.conf_win_right_offset = SaturatingProduct(bits.ReadUe(), subWidth);
    sps.conf_win_top_offset = SaturatingProduct(bits.ReadUe(), subHeight);
    sps.conf_win_bottom_offset = SaturatingProduct(bits.ReadUe(), subHeight);
  }

  // The mask limits the depths to 8 to 15 bits and so bounds the offsets derived next: 10-bit
  // video stores 2 and gets an offset of 12.
  sps.bit_depth_luma_minus8 = bits.ReadUe() & 7;
  sps.bit_depth_chroma_minus8 = bits.ReadUe() & 7;
  sps.QpBdOffsetY = 6 * sps.bit_depth_luma_minus8;
  sps.QpBdOffsetC = 6 * sps.bit_depth_chroma_minus8;
  sps.log2_max_pic_order_cnt_lsb = bits.ReadUe() + 4;
  ReadSubLayerOrdering(sps.sps_max_dec_pic_buffering_minus1, sps.sps_max_num_reorder_pics,
                       sps.sps_max_latency_increase_plus1, sps.sps_max_sub_layers, bits);

  // The sizes are logarithms, and the minimum coding block is at least 8 samples. Coded values of
  // 0 here and 3 for the difference give 2^(3 + 3), a coding tree block of 64.
  sps.MinCbLog2SizeY = bits.ReadUe() + 3;
  sps.log2_diff_max_min_luma_coding_block_size = bits.ReadUe();
  sps.CtbSizeY = PowerOfTwo(sps.MinCbLog2SizeY + sps.log2_diff_max_min_luma_coding_block_size);
  sps.MinTbLog2SizeY = bits.ReadUe() + 2;
  sps.MaxTbLog2SizeY = sps.MinTbLog2SizeY + bits.ReadUe();
  sps.MaxTbSizeY = PowerOfTwo(sps.MaxTbLog2SizeY);
  // The comparison keeps the unsigned subtraction from wrapping when the minimum transform block
  // is the larger one. With logarithms 3 and 2 and a difference of 3 the result is 1 + 3 = 4.
  sps.MinCbLog2SizeDiff =
      (sps.MinCbLog2SizeY > sps.MinTbLog2SizeY ? sps.MinCbLog2SizeY - sps.MinTbLog2SizeY : 0) +
      sps.log2_diff_max_min_luma_coding_block_size;
  sps.max_transform_hierarchy_depth_inter = bits.ReadUe() + 1;
  sps.max_transform_hierarchy_depth_intra = bits.ReadUe() + 1;

  sps.scaling_list_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.scaling_list_enabled_flag) {
    sps.sps_scaling_list_data_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
    if (sps.sps_scaling_list_data_present_flag) SkipScalingListData(bits);
  }
  sps.amp_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.sample_adaptive_offset_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.pcm_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.pcm_enabled_flag) {
    sps.PcmBitDepthY = bits.ReadBits(4) + 1;
    sps.PcmBitDepthC = bits.ReadBits(4) + 1;
    sps.Log2MinIpcmCbSizeY = bits.ReadUe() + 3;
    sps.Log2MaxIpcmCbSizeY = sps.Log2MinIpcmCbSizeY + bits.ReadUe();
    sps.pcm_loop_filter_disabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  }

  const uint32_t shortTermSets = bits.ReadUe() & 0x7F;
  // Keeps the loop below within numDeltaPocs, which has one slot for each of the 64 possible sets.
  if (shortTermSets > kMaxShortTermRefPicSets) return false;
  std::array<uint32_t, kMaxShortTermRefPicSets> numDeltaPocs{};
  // The sets must be read in order, with each count stored before the next call, because a set can
  // be predicted from the one just before it and then needs that count to know its own length.
  for (uint32_t i = 0; i < shortTermSets; ++i)
    numDeltaPocs[i] = SkipShortTermRefPicSet(i, numDeltaPocs, bits);

  sps.long_term_ref_pics_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.long_term_ref_pics_present_flag) {
    sps.num_long_term_ref_pics_sps = bits.ReadUe() & 0x3F;
    // Both long-term arrays have 32 entries, while the masked count could reach 63.
    if (sps.num_long_term_ref_pics_sps > kMaxLongTermRefPicsSps) return false;
    for (uint32_t i = 0; i < sps.num_long_term_ref_pics_sps; ++i) {
      // The field is as wide as the POC LSB. That width comes from an unbounded code plus 4, so it
      // is capped at the 32 bits that the result can hold.
      sps.lt_ref_pic_poc_lsb_sps[i] =
          bits.ReadBits(static_cast<int32_t>(std::min(sps.log2_max_pic_order_cnt_lsb, 32U)));
      sps.used_by_curr_pic_lt_sps_flag[i] = static_cast<uint8_t>(bits.ReadBits(1));
    }
  }
  sps.sps_temporal_mvp_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.strong_intra_smoothing_enabled_flag = static_cast<uint8_t>(bits.ReadBits(1));
  sps.vui_parameters_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (sps.vui_parameters_present_flag) ReadVui(sps, bits);
  return true;
}

// Has no failure result: the values are stored as read, and the sub-layer count fits the arrays
// because it comes from 3 bits. The two shared readers run in the same order as in the SPS.
void ReadVps(HevcVpsInfo& vps, CBitFifo& bits) {
  vps.vps_video_parameter_set_id = bits.ReadBits(4);
  bits.ReadBits(2);  // vps_base_layer_internal_flag, vps_base_layer_available_flag
  bits.ReadBits(6);  // vps_max_layers_minus1
  const uint32_t maxSubLayersMinus1 = bits.ReadBits(3);
  vps.vps_max_sub_layers = maxSubLayersMinus1 + 1;
  bits.ReadBits(1);   // vps_temporal_id_nesting_flag
  bits.ReadBits(16);  // vps_reserved_0xffff_16bits
  ReadProfileTierLevel(vps.ptl, maxSubLayersMinus1, bits);
  ReadSubLayerOrdering(vps.vps_max_dec_pic_buffering_minus1, vps.vps_max_num_reorder_pics,
                       vps.vps_max_latency_increase_plus1, vps.vps_max_sub_layers, bits);
  vps.vps_max_layer_id = bits.ReadBits(6);
  const uint32_t layerSetsMinus1 = bits.ReadUe();
  vps.vps_num_layer_sets = layerSetsMinus1 + 1;
  // layer_id_included_flag, read and dropped. The count is the file's: the reading ends with
  // the payload.
  const int32_t flagsPerSet = static_cast<int32_t>(vps.vps_max_layer_id) + 1;
  // Starts at 1 because the first layer set is implied and has no flags. The 64-bit counter can
  // pass a limit of UINT32_MAX, which a 32-bit one could not.
  for (uint64_t i = 1; i <= layerSetsMinus1 && bits.GetReadableBits() >= flagsPerSet; ++i)
    bits.ReadBits(flagsPerSet);
  vps.vps_timing_info_present_flag = static_cast<uint8_t>(bits.ReadBits(1));
  if (vps.vps_timing_info_present_flag) {
    vps.vps_num_units_in_tick = bits.ReadBits(32);
    vps.vps_time_scale = bits.ReadBits(32);
    vps.vps_poc_proportional_to_timing_flag = static_cast<uint8_t>(bits.ReadBits(1));
    if (vps.vps_poc_proportional_to_timing_flag)
      vps.vps_num_ticks_poc_diff_one_minus1 = bits.ReadUe();
  }
}

}  // namespace

// `out` is not cleared first. Optional syntax that is absent leaves its fields untouched, so a
// struct used for an earlier parse would mix old and new values; start from a fresh one.
bool ParseHevcSps(HevcSpsInfo& out, Bytes nal, size_t* consumed) {
  if (consumed) *consumed = 0;
  if (nal.empty()) return false;
  NalPayload payload(nal, kHevcNalHeaderBytes);
  if (!ReadSps(out, payload.Bits())) return false;
  out.valid = true;
  // Must come after ReadSps, since it reports how far the reader has got.
  if (consumed) *consumed = payload.Consumed();
  return true;
}

bool ParseHevcVps(HevcVpsInfo& out, Bytes nal, size_t* consumed) {
  if (consumed) *consumed = 0;
  if (nal.empty()) return false;
  NalPayload payload(nal, kHevcNalHeaderBytes);
  // Set before reading, as ReadVps does not report whether the fields were complete.
  out.valid = true;
  ReadVps(out, payload.Bits());
  if (consumed) *consumed = payload.Consumed();
  return true;
}

bool ProbeHevcElementaryStream(Bytes data) {
  Bytes sps;
  bool pps = false;
  bool picture = false;
  for (AnnexBNalReader reader(data); const auto unit = reader.Next();) {
    if (unit->m_nal.empty()) continue;
    const uint8_t type = HevcNalTypeOf(unit->m_nal[0]);
    if (IsHevcSlice(type)) {
      picture = true;
    } else if ((type >= 10 && type <= 15) || (type >= 24 && type <= 31) || type >= 41) {
      // Types 32 to 40 get past this test: parameter sets, delimiters, end markers, filler data
      // and SEI messages. One refused type rejects the data, even if good units came before it.
      return false;  // Reserved and unspecified types do not occur in a bare stream.
    } else if (type == kHevcNalSps) {
      // The base layer's: the SPS of a further layer (MV-HEVC, SHVC) has its own syntax.
      if (HevcLayerIdOf(unit->m_nal[0], U8At(unit->m_nal, 1)) == 0) sps = unit->m_nal;
    } else if (type == kHevcNalPps) {
      pps = true;
    }
    // Stops once all three kinds have been seen, so a long stream is not walked to its end. A
    // later SPS replaces an earlier one until then.
    if (!sps.empty() && pps && picture) break;
  }
  // A picture only ends the walk early and is not required. The PPS has to be present but is not
  // parsed.
  if (sps.empty() || !pps) return false;
  HevcSpsInfo info;
  return ParseHevcSps(info, sps) && info.pic_width_in_luma_samples > 0 &&
         info.pic_height_in_luma_samples > 0;
}

HevcSizeAndAspect GetHevcSpsSizeAndAspect(const HevcSpsInfo& sps) {
  HevcSizeAndAspect result{sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples};
  if (sps.conformance_window_flag) {
    // Summed in 64 bits, because each offset may be as large as UINT32_MAX and a wrapped sum could
    // pass for a small crop.
    const uint64_t cropX = uint64_t{sps.conf_win_left_offset} + sps.conf_win_right_offset;
    const uint64_t cropY = uint64_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset;
    // A window that leaves no picture is ignored.
    if (cropX < result.m_nWidth && cropY < result.m_nHeight) {
      result.m_nWidth -= static_cast<uint32_t>(cropX);
      result.m_nHeight -= static_cast<uint32_t>(cropY);
    }
  }
  if (result.m_nWidth < 1 || result.m_nHeight < 1) return result;
  Ratio sar{1, 1};
  // A zero on either side of the ratio counts as unknown, and square samples are used instead.
  if (sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag && sps.sar_width > 0 &&
      sps.sar_height > 0)
    sar = {sps.sar_width, sps.sar_height};
  // For example, 1440 x 1080 with samples of 4:3 gives 5760:3240, which reduces to 16:9.
  const Ratio aspect = ReduceRatio(ScaleBySar(result.m_nWidth, result.m_nHeight, sar));
  result.m_nAspectX = aspect.x;
  result.m_nAspectY = aspect.y;
  return result;
}

}  // namespace qx
