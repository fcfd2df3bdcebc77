// Which format a file holds, told from its first bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx {

/// The probe's answer. It agrees with QXFORMAT but for 14 to 19.
enum QXPROBEFORMAT : uint32_t {
  QXPROBEFORMAT_UNKNOWN = 0,
  QXPROBEFORMAT_MPEG1_PS = 1,
  QXPROBEFORMAT_MPEG2_PS = 2,
  QXPROBEFORMAT_VCD = 3,   ///< MPEG-1 at the VCD mux rate, also in RIFF/CDXA.
  QXPROBEFORMAT_SVCD = 4,  ///< MPEG-2 in RIFF/CDXA or in 2324-byte packs.
  QXPROBEFORMAT_MPEG2_PS_MPEG4 = 5,
  QXPROBEFORMAT_DVD_VIDEO = 6,
  QXPROBEFORMAT_DVD_VR = 7,
  QXPROBEFORMAT_MPEG2_TS = 8,
  QXPROBEFORMAT_ISOBMFF = 9,
  QXPROBEFORMAT_MPEG1_VIDEO_ES = 10,
  QXPROBEFORMAT_MPEG2_VIDEO_ES = 11,
  QXPROBEFORMAT_MPEG4_VIDEO_ES = 12,
  QXPROBEFORMAT_DIRECTV_TS = 13,
  QXPROBEFORMAT_ISOBMFF_BOXES = 14,  ///< The box walk's own answer; the probe answers 9 for it.
  QXPROBEFORMAT_MATROSKA = 15,
  QXPROBEFORMAT_H264_ES = 16,
  QXPROBEFORMAT_HEVC_ES = 17,
  QXPROBEFORMAT_DSDIFF = 18,
  QXPROBEFORMAT_DSF = 19,
  QXPROBEFORMAT_WEBM = 20,
  QXPROBEFORMAT_MXF = 21,
};

/// The size of the window that the probe reads, for every caller but the end scans.
inline constexpr int32_t kProbeWindowSize = 0x80000;

/// The bytes of its window that a probe read, for a caller that would read them again.
struct ProbedBytes {
  PlacedBytes storage;
  Bytes bytes;  // From the window's offset on.
};

/// The format of the `size` bytes at `offset`. Only a `hint` of QXPROBEFORMAT_DIRECTV_TS has an
/// effect: it enables that test. The kind of a program stream is read from the file's beginning
/// even for a window further in. The stream's position is moved. With `kept`, what was read of
/// the window is handed over.
uint32_t ProbeContainerFormat(InputStream* stream, uint32_t hint, int64_t offset, int32_t size,
                              ProbedBytes* kept = nullptr);

}  // namespace qx
