/*
 * Walks an H.264 slice header in stream order up to the one field that settles the field order,
 * with the SPS and PPS that the slice refers to deciding which fields are present and how wide
 * frame_num and pic_order_cnt_lsb are.
 */
#include "esparse/video/h264_slice.h"

#include "esparse/bits/bit_fifo.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/nal.h"

namespace qx {

uint32_t H264SliceFieldOrder(Bytes nal, const H264SpsInfo& sps, const H264PpsInfo& pps) {
  if (nal.empty()) return 0;
  const uint8_t type = H264NalTypeOf(nal[0]);
  if (type != kH264NalSlice && type != kH264NalIdrSlice) return 0;
  // The fields before delta_pic_order_cnt_bottom take a few dozen bytes at most.
  const ByteVector rbsp = UnescapeNal(Head(nal, 64));
  CBitFifo bits(static_cast<uint32_t>(rbsp.size() + 1));
  bits.Write(rbsp);
  bits.ReadBits(8);                                                        // The NAL unit header.
  bits.ReadUe();                                                           // first_mb_in_slice
  bits.ReadUe();                                                           // slice_type
  bits.ReadUe();                                                           // pic_parameter_set_id
  if (sps.separate_colour_plane_flag) bits.ReadBits(2);                    // colour_plane_id
  bits.ReadBits(static_cast<int32_t>(sps.log2_max_frame_num_minus4 + 4));  // frame_num
  // field_pic_flag is in the stream only when frame_mbs_only_flag is 0. The short circuit leaves
  // the bit unread otherwise, which keeps the later fields in step.
  const bool fieldPic = !sps.frame_mbs_only_flag && bits.ReadFlag();
  if (fieldPic) return bits.ReadFlag() ? 2 : 1;  // bottom_field_flag
  if (type == kH264NalIdrSlice) bits.ReadUe();   // idr_pic_id
  if (sps.pic_order_cnt_type != 0 || !pps.bottom_field_pic_order_in_frame_present_flag) return 0;
  bits.ReadBits(
      static_cast<int32_t>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));  // pic_order_cnt_lsb
  const int32_t delta = bits.ReadSe();  // delta_pic_order_cnt_bottom
  // The delta is the bottom count minus the top count: -1 means the bottom field comes first and
  // gives 2, +1 gives 1.
  return delta < 0 ? 2 : delta > 0 ? 1 : 0;
}

}  // namespace qx
