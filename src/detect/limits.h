// The limits check: whether a video fits a row of the built-in table of delivery limits.
#pragma once

#include <cstdint>

#include "qx/com.h"
#include "qx/records.h"

namespace qx {

/// What the check looks at besides the video record.
struct LimitsSubject {
  QXFORMAT format = QXFORMAT_UNKNOWN;
  const VideoInfo* video = nullptr;  // Null when there is no video.
  uint32_t level = 0;                // H.264 level, HEVC level / 3, AV1 level.
  bool paramSetsInBand = false;      // HEVC "hev1".
  bool hdr = false;
  float maxKeyFrameInterval = -1;  // Seconds; not above 0 when unknown.
};

/// Mode 1 is the stricter, 2 the looser. A refusal is S_OK with `result` 0. E_INVALIDARG for a
/// null result, a bad mode or a selector outside the table; E_POINTER without video.
HRESULT CheckVideoLimits(const LimitsSelector& selector, const LimitsSubject& subject,
                         uint32_t mode, uint8_t* result);

}  // namespace qx
