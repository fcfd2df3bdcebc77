// The Cues of a Matroska file (RFC 9559, 5.1.5), read straight from their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace qx {

/// What one CuePoint says, from its first CueTrackPositions.
struct MkvCuePoint {
  bool m_bEmpty = false;  // It has no children at all.
  bool m_bHasTime = false;
  uint64_t m_nTime = 0;  // CueTime, in segment ticks.
  bool m_bHasPositions = false;
  uint32_t m_nTrack = 0;
  uint64_t m_nClusterPosition = 0;  // Relative to the Segment's data.
};

/// The cue points in the data of a Cues element, in the order of the file. Children of a kind
/// that Matroska allows once count by their last occurrence. A child that runs past its parent,
/// or an element of the Segment's level or above, ends its parent.
std::vector<MkvCuePoint> ParseCues(Bytes cues);

}  // namespace qx
