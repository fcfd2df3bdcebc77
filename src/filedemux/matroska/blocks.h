// Clusters and blocks of Matroska (RFC 9559, 10): one cluster's data split into frames, straight
// from the bytes and without copying them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace qx {

// Element IDs of RFC 9559, 5.1, with their length markers.
inline constexpr uint32_t kMkvClusterId = 0x1F43B675;
inline constexpr uint32_t kMkvClusterTimestampId = 0xE7;
inline constexpr uint32_t kMkvSimpleBlockId = 0xA3;
inline constexpr uint32_t kMkvBlockGroupId = 0xA0;
inline constexpr uint32_t kMkvBlockId = 0xA1;
inline constexpr uint32_t kMkvReferenceBlockId = 0xFB;
inline constexpr uint32_t kMkvBlockDurationId = 0x9B;

/// One frame of a block. Only the first frame of a lace carries the block's time stamp, key flag
/// and duration.
struct MkvFrame {
  bool m_bHasTimecode = false;
  int64_t m_nTimecode = -1;  // Cluster timestamp plus the block's relative one, in segment ticks.
  bool m_bKey = false;
  uint32_t m_nDuration = 0;  // The BlockDuration of a Block in a BlockGroup.
  uint32_t m_nTrack = 0;
  Bytes m_data;  // Borrowed from the cluster's bytes.
};
using MkvFrameList = std::vector<MkvFrame>;

/// Appends the frames of a Block or SimpleBlock (its data, RFC 9559 10.1) with its lacing
/// (10.4). A lace whose sizes run past the block yields the frames before the first that does
/// not fit. `key` marks a key frame whatever the flags say; a SimpleBlock's flags may add it.
void ParseBlock(Bytes block, int64_t clusterTimecode, bool key, uint32_t duration,
                MkvFrameList& frames);

/// Appends the frames of the blocks of one Cluster, given its data. A cluster without a
/// timestamp gives none; a child that runs past the data ends the walk.
void ParseCluster(Bytes cluster, MkvFrameList& frames);

/// How many bytes of a Cluster's data hold the first block of `track`, as far as `start`, the
/// first bytes of that data, tell: the end of that block when its head is among them; else more
/// than they are, enough to read the next head that they cut off. 0 when the walk over the children
/// cannot go on (damage, or a child of unknown size).
uint64_t BytesForFirstBlock(Bytes start, uint32_t track);

}  // namespace qx
