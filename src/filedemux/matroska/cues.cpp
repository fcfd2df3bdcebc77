#include "filedemux/matroska/cues.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// The least bytes of a cue point with a time and a position: heads and one-byte values.
constexpr size_t kMinCuePointSize = 13;

enum class Level { kCues, kCuePoint, kCueTrackPositions };

/// Whether an ID belongs to a master around the one at `level`, so that it ends that master.
bool EndsLevel(uint32_t id, Level level) {
  // Those are all four-byte IDs.
  if (id > 0xFFFFFF && std::ranges::count(kSegmentLevelIds, id) != 0) return true;
  if (level != Level::kCues && id == kCuePointId) return true;
  return level == Level::kCueTrackPositions && (id == kCueTimeId || id == kCueTrackPositionsId);
}

/// An element head of known size, small enough to come back in registers: the walk over the cue
/// points reads some ten of them per cue point.
struct ChildHead {
  uint64_t size = 0;
  uint32_t id = 0;
  uint8_t headSize = 0;  // 0: no head of known size.
};

[[gnu::always_inline]] inline ChildHead ReadChildHead(Bytes data) {
  // Most heads here are a one-byte ID and a one-byte size.
  if (data.size() >= 2 && (data[0] & data[1] & 0x80) != 0 && data[1] != 0xFF) {
    return {static_cast<uint64_t>(data[1] & 0x7F), data[0], 2};
  }
  const auto head = ParseEbmlHead(data);
  if (!head || head->unknownSize) return {};
  return {head->size, head->id, head->headSize};
}

/// The next child of a master's data at `at`: its ID and value, and `at` moved past it. False at
/// the end of the data, at a child that runs past it, and at one that ends the master.
[[gnu::always_inline]] inline bool NextChild(Bytes data, size_t& at, Level level, uint32_t& id,
                                             Bytes& value) {
  if (at >= data.size()) return false;
  const ChildHead head = ReadChildHead(data.subspan(at));
  if (head.headSize == 0 || head.size > data.size() - at - head.headSize ||
      EndsLevel(head.id, level)) {
    return false;
  }
  id = head.id;
  value = data.subspan(at + head.headSize, static_cast<size_t>(head.size));
  at += head.headSize + static_cast<size_t>(head.size);
  return true;
}

/// An unsigned integer's value (RFC 8794, 7.2); false for one of more than eight bytes, which is
/// not read.
[[gnu::always_inline]] inline bool ReadUnsigned(Bytes data, uint64_t& value) {
  if (data.size() > 8) return false;
  uint64_t read = 0;
  for (const uint8_t byte : data) read = read << 8 | byte;
  value = read;
  return true;
}

[[gnu::always_inline]] inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

/// The unsigned value of `length` bytes (1 to 8) at `at`, of which `readable` bytes from `at` on
/// may be read.
[[gnu::always_inline]] inline uint64_t SmallUnsignedAt(const uint8_t* data, size_t at,
                                                       size_t length, size_t readable) {
  // Eight bytes read at once where they may be: a loop over the bytes would mispredict, as the
  // values' lengths vary from cue point to cue point.
  if (readable >= 8) return LoadBigEndian64(data + at) >> (64 - 8 * length);
  uint64_t read = 0;
  for (size_t i = 0; i < length; ++i) read = read << 8 | data[at + i];
  return read;
}

/// The length of a value whose one-byte size is `size`, from 1 to 8; else 0.
[[gnu::always_inline]] inline size_t SmallLength(uint8_t size) {
  const unsigned length = size - 0x80U;
  return length - 1 < 8 ? length : 0;
}

/// The cue point as writers lay it out: CueTime, then one CueTrackPositions that begins with
/// CueTrack and CueClusterPosition and ends the cue point, every element with a one-byte ID and a
/// one-byte size. `point` is the cue point's data, and the bytes of `readable` after it may be
/// read too. False for any other layout, which the general walk reads instead; both read the same
/// from this one.
[[gnu::always_inline]] inline bool ParseCommonCuePoint(Bytes point, Bytes readable,
                                                       MkvCuePoint& cue) {
  const uint8_t* data = point.data();
  const size_t size = point.size();
  if (size < 2 || data[0] != kCueTimeId) return false;
  const size_t timeLength = SmallLength(data[1]);
  const size_t positions = 2 + timeLength;
  // CueTrackPositions, which ends the cue point.
  if (timeLength == 0 || positions + 2 > size || data[positions] != kCueTrackPositionsId ||
      data[positions + 1] != 0x80 + (size - positions - 2)) {
    return false;
  }
  const size_t track = positions + 2;
  if (track + 2 > size || data[track] != kCueTrackId) return false;
  const size_t trackLength = SmallLength(data[track + 1]);
  const size_t cluster = track + 2 + trackLength;
  if (trackLength == 0 || cluster + 2 > size || data[cluster] != kCueClusterPositionId) {
    return false;
  }
  const size_t clusterLength = SmallLength(data[cluster + 1]);
  size_t inner = cluster + 2 + clusterLength;
  if (clusterLength == 0 || inner > size) return false;
  // The later children, CueRelativePosition and the like: small elements of one-byte IDs that
  // name neither the track nor the Cluster again, nor end the positions.
  while (inner < size) {
    if (size - inner < 2) return false;
    const uint8_t id = data[inner];
    const uint8_t length = data[inner + 1];
    if ((id & 0x80) == 0 || (length & 0x80) == 0 || length == 0xFF || id == kCueTrackId ||
        id == kCueClusterPositionId || id == kCueTimeId || id == kCueTrackPositionsId ||
        id == kCuePointId || (length & 0x7F) > size - inner - 2) {
      return false;
    }
    inner += 2 + (length & 0x7F);
  }
  const size_t after = readable.size();
  cue = {.m_bEmpty = false,
         .m_bHasTime = true,
         .m_nTime = SmallUnsignedAt(data, 2, timeLength, size - 2 + after),
         .m_bHasPositions = true,
         .m_nTrack = static_cast<uint32_t>(
             SmallUnsignedAt(data, track + 2, trackLength, size - track - 2 + after)),
         .m_nClusterPosition =
             SmallUnsignedAt(data, cluster + 2, clusterLength, size - cluster - 2 + after)};
  return true;
}

/// Any layout of a cue point, child by child.
MkvCuePoint ParseCuePoint(Bytes data) {
  MkvCuePoint cue{.m_bEmpty = true};
  uint32_t id = 0;
  Bytes value;
  for (size_t at = 0; NextChild(data, at, Level::kCuePoint, id, value);) {
    if (id == kCueTimeId) {
      if (!ReadUnsigned(value, cue.m_nTime)) continue;
      cue.m_bHasTime = true;
    } else if (id == kCueTrackPositionsId) {
      if (!cue.m_bHasPositions) {
        cue.m_bHasPositions = true;
        uint32_t childId = 0;
        Bytes child;
        for (size_t inner = 0;
             NextChild(value, inner, Level::kCueTrackPositions, childId, child);) {
          uint64_t number = 0;
          if (childId == kCueTrackId && ReadUnsigned(child, number)) {
            cue.m_nTrack = static_cast<uint32_t>(number);
          }
          if (childId == kCueClusterPositionId && ReadUnsigned(child, number)) {
            cue.m_nClusterPosition = number;
          }
        }
      }
    } else if (std::ranges::count(kGlobalIds, id) == 0) {
      continue;  // An element that Matroska does not define here is no child.
    }
    cue.m_bEmpty = false;
  }
  return cue;
}

}  // namespace

std::vector<MkvCuePoint> ParseCues(Bytes cues) {
  // Room for as many cue points as the bytes can hold, allocated once: the pages that stay unused
  // are never touched.
  std::vector<MkvCuePoint> points;
  points.reserve(std::min(cues.size() / kMinCuePointSize + 1, kMaxCuePoints));
  uint32_t id = 0;
  Bytes data;
  for (size_t at = 0; at < cues.size();) {
    // Most cue points have a one-byte size and the common layout: those are read in place.
    if (cues.size() - at >= 2 && cues[at] == kCuePointId && (cues[at + 1] & 0x80) != 0 &&
        cues[at + 1] != 0xFF && (cues[at + 1] & 0x7F) <= cues.size() - at - 2) {
      if (points.size() == kMaxCuePoints) break;
      const Bytes point = cues.subspan(at + 2, cues[at + 1] & 0x7F);
      MkvCuePoint& cue = points.emplace_back();
      if (!ParseCommonCuePoint(point, cues.subspan(at + 2 + point.size()), cue)) {
        cue = ParseCuePoint(point);
      }
      at += point.size() + 2;
      continue;
    }
    if (!NextChild(cues, at, Level::kCues, id, data)) break;
    if (id != kCuePointId) continue;
    if (points.size() == kMaxCuePoints) break;
    points.push_back(ParseCuePoint(data));
  }
  return points;
}

}  // namespace qx
