// What the first fields of an H.264 slice header tell of the scan (ITU-T H.264 7.3.3).
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

struct H264SpsInfo;
struct H264PpsInfo;

/// The field order of the picture that a slice NAL unit (header byte first, emulation prevention
/// still in) belongs to: 1 top field first, 2 bottom field first. A field picture tells by its
/// bottom_field_flag, a frame by the sign of delta_pic_order_cnt_bottom (8.2.1: the field with the
/// lower order count is output first). 0 when the header does not tell: a frame whose fields share
/// one order count, a pic_order_cnt_type other than 0, or a NAL unit that is no slice.
uint32_t H264SliceFieldOrder(Bytes nal, const H264SpsInfo& sps, const H264PpsInfo& pps);

}  // namespace qx
