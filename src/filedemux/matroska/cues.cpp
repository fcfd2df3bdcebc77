#include "filedemux/matroska/cues.h"

#include <algorithm>

#include "filedemux/matroska/ebml_reader.h"

namespace qx {
namespace {

// Element IDs of RFC 9559, 5.1, with their length markers.
constexpr uint32_t kCuePointId = 0xBB;
constexpr uint32_t kCueTimeId = 0xB3;
constexpr uint32_t kCueTrackPositionsId = 0xB7;
constexpr uint32_t kCueTrackId = 0xF7;
constexpr uint32_t kCueClusterPositionId = 0xF1;
// EBML's Void and CRC-32 (RFC 8794, 11.3), which may stand in any master.
constexpr uint32_t kGlobalIds[] = {0xEC, 0xBF};
// The Segment and its children: met within the Cues, each ends what it stands in.
constexpr uint32_t kSegmentLevelIds[] = {0x18538067, 0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1C53BB6B,
                                         0x1F43B675, 0x1941A469, 0x1043A770, 0x1254C367};

// The most cue points kept: a day of one cue point a second is 86,400.
constexpr size_t kMaxCuePoints = 1 << 18;

enum class Level { kCues, kCuePoint, kCueTrackPositions };

/// Whether an ID belongs to a master around the one at `level`, so that it ends that master.
bool EndsLevel(uint32_t id, Level level) {
  // Those are all four-byte IDs.
  if (id > 0xFFFFFF && std::ranges::count(kSegmentLevelIds, id) != 0) return true;
  if (level != Level::kCues && id == kCuePointId) return true;
  return level == Level::kCueTrackPositions && (id == kCueTimeId || id == kCueTrackPositionsId);
}

/// Calls visit(id, data) for each child in a master's data, up to the first that ends it.
template <class Visit>
void ForEachChild(Bytes data, Level level, Visit&& visit) {
  while (!data.empty()) {
    const auto head = ParseEbmlHead(data);
    if (!head || head->unknownSize || head->size > data.size() - head->headSize ||
        EndsLevel(head->id, level)) {
      return;
    }
    visit(head->id, data.subspan(head->headSize, head->size));
    data = data.subspan(head->headSize + head->size);
  }
}

/// An unsigned integer's value (RFC 8794, 7.2); false for one of more than eight bytes, which is
/// not read.
bool ReadUnsigned(Bytes data, uint64_t& value) {
  if (data.size() > 8) return false;
  value = BigEndianAt(data, 0, data.size());
  return true;
}

MkvCuePoint ParseCuePoint(Bytes data) {
  MkvCuePoint cue{.m_bEmpty = true};
  ForEachChild(data, Level::kCuePoint, [&](uint32_t id, Bytes value) {
    if (id == kCueTimeId) {
      if (!ReadUnsigned(value, cue.m_nTime)) return;
      cue.m_bHasTime = true;
    } else if (id == kCueTrackPositionsId) {
      if (!cue.m_bHasPositions) {
        cue.m_bHasPositions = true;
        ForEachChild(value, Level::kCueTrackPositions, [&](uint32_t childId, Bytes child) {
          uint64_t number = 0;
          if (!ReadUnsigned(child, number)) return;
          if (childId == kCueTrackId) cue.m_nTrack = static_cast<uint32_t>(number);
          if (childId == kCueClusterPositionId) cue.m_nClusterPosition = number;
        });
      }
    } else if (std::ranges::count(kGlobalIds, id) == 0) {
      return;  // An element that Matroska does not define here is no child.
    }
    cue.m_bEmpty = false;
  });
  return cue;
}

}  // namespace

std::vector<MkvCuePoint> ParseCues(Bytes cues) {
  // Counted first, so that the list is allocated once: growing it would touch twice the memory.
  size_t count = 0;
  ForEachChild(cues, Level::kCues, [&](uint32_t id, Bytes) { count += id == kCuePointId; });
  std::vector<MkvCuePoint> points;
  points.reserve(std::min(count, kMaxCuePoints));
  ForEachChild(cues, Level::kCues, [&](uint32_t id, Bytes data) {
    if (id == kCuePointId && points.size() < kMaxCuePoints) points.push_back(ParseCuePoint(data));
  });
  return points;
}

}  // namespace qx
