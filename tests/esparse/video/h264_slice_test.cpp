#include "esparse/video/h264_slice.h"

#include "esparse/video/h264_parameter_sets.h"
#include "support/bytes_builder.h"

namespace qx::test {
namespace {

struct SliceCase {
  const char* name;
  uint8_t nalType;  // 1 a slice, 5 an IDR slice.
  uint32_t pocType;
  bool fieldPic;
  bool bottomField;
  int32_t deltaBottom;  // Written only for a frame with pic_order_cnt_type 0.
  uint32_t order;
};

/// A slice header with frame_num and pic_order_cnt_lsb of 4 bits each, up to
/// delta_pic_order_cnt_bottom, and the parameter sets that describe it.
ByteVector Slice(const SliceCase& c, H264SpsInfo& sps, H264PpsInfo& pps) {
  sps.frame_mbs_only_flag = 0;
  sps.pic_order_cnt_type = c.pocType;
  pps.bottom_field_pic_order_in_frame_present_flag = 1;
  BitWriter bits;
  bits.Bits(0x60 | c.nalType, 8).Ue(0).Ue(7).Ue(0).Bits(5, 4);  // header, slice_type, frame_num
  bits.Flag(c.fieldPic);
  if (c.fieldPic) bits.Flag(c.bottomField);
  if (c.nalType == 5) bits.Ue(3);  // idr_pic_id
  if (c.pocType == 0) {
    bits.Bits(6, 4);  // pic_order_cnt_lsb
    if (!c.fieldPic) bits.Se(c.deltaBottom);
  }
  bits.Bits(0xFF, 8);  // The rest of the header.
  return bits.Done();
}

TEST(H264SliceFieldOrder, TellsTheFirstFieldOfFieldsAndFrames) {
  const SliceCase cases[] = {
      {"top field", 1, 0, true, false, 0, 1},
      {"bottom field", 1, 0, true, true, 0, 2},
      {"frame, bottom field later", 1, 0, false, false, 1, 1},
      {"frame, bottom field first", 1, 0, false, false, -1, 2},
      {"IDR frame, bottom field first", 5, 0, false, false, -1, 2},
      {"frame, fields at one count", 1, 0, false, false, 0, 0},
      {"frame, order counts of type 2", 1, 2, false, false, 0, 0},
      {"bottom field, order counts of type 2", 1, 2, true, true, 0, 2},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    H264SpsInfo sps;
    H264PpsInfo pps;
    const ByteVector nal = Slice(c, sps, pps);
    EXPECT_EQ(H264SliceFieldOrder(nal, sps, pps), c.order);
  }
}

TEST(H264SliceFieldOrder, ReadsNoFieldFlagInFramesOnlyAndNothingOfOtherUnits) {
  const SliceCase bottomFirst{"", 1, 0, false, false, -1, 2};
  H264SpsInfo sps;
  H264PpsInfo pps;
  const ByteVector nal = Slice(bottomFirst, sps, pps);
  // Without delta_pic_order_cnt_bottom in its slices, a frame does not tell.
  pps.bottom_field_pic_order_in_frame_present_flag = 0;
  EXPECT_EQ(H264SliceFieldOrder(nal, sps, pps), 0U);
  pps.bottom_field_pic_order_in_frame_present_flag = 1;

  // A stream of frames alone has no field_pic_flag.
  H264SpsInfo framesOnly = sps;
  framesOnly.frame_mbs_only_flag = 1;
  BitWriter frame;
  frame.Bits(0x61, 8).Ue(0).Ue(7).Ue(0).Bits(5, 4).Bits(6, 4).Se(-1).Bits(0xFF, 8);
  EXPECT_EQ(H264SliceFieldOrder(frame.Done(), framesOnly, pps), 2U);

  ByteVector sei = nal;
  sei[0] = 0x06;
  EXPECT_EQ(H264SliceFieldOrder(sei, sps, pps), 0U);
  EXPECT_EQ(H264SliceFieldOrder({}, sps, pps), 0U);
}

}  // namespace
}  // namespace qx::test
