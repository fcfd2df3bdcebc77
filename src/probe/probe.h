// Which container or elementary-stream format a file holds, judged from a window of its bytes.
#pragma once

#include <cstdint>

#include "base/input_stream.h"

namespace qx {

/// What the probe recognised. The codes agree with QXFORMAT but for 14 to 19.
enum QXPROBEFORMAT : uint32_t {
  QXPROBEFORMAT_UNKNOWN = 0,
  QXPROBEFORMAT_MPEG1_PS = 1,
  QXPROBEFORMAT_MPEG2_PS = 2,
  QXPROBEFORMAT_VCD = 3,
  QXPROBEFORMAT_SVCD = 4,
  QXPROBEFORMAT_MPEG2_PS_MPEG4 = 5,
  QXPROBEFORMAT_DVD_VIDEO = 6,
  QXPROBEFORMAT_DVD_VR = 7,
  QXPROBEFORMAT_MPEG2_TS = 8,
  QXPROBEFORMAT_ISOBMFF = 9,
  QXPROBEFORMAT_MPEG1_VIDEO_ES = 10,
  QXPROBEFORMAT_MPEG2_VIDEO_ES = 11,
  QXPROBEFORMAT_MPEG4_VIDEO_ES = 12,
  QXPROBEFORMAT_DIRECTV_TS = 13,
  QXPROBEFORMAT_ISOBMFF_BOXES = 14,  ///< The box walk's own answer; reported as 9.
  QXPROBEFORMAT_MATROSKA = 15,
  QXPROBEFORMAT_H264_ES = 16,
  QXPROBEFORMAT_HEVC_ES = 17,
  QXPROBEFORMAT_DSDIFF = 18,
  QXPROBEFORMAT_DSF = 19,
  QXPROBEFORMAT_WEBM = 20,
  QXPROBEFORMAT_MXF = 21,
};

/// The window size that every caller but the program-stream end scan uses.
inline constexpr int32_t kProbeWindowSize = 0x80000;

/// Reads `size` bytes at `offset` and tells the format. Only a `hint` of QXPROBEFORMAT_DIRECTV_TS
/// has an effect: it enables the DirecTV test. Moves the stream's position; 0 for a null stream or
/// one that cannot be read.
uint32_t ProbeContainerFormat(InputStream* stream, uint32_t hint, int64_t offset, int32_t size);

}  // namespace qx
