#include "filedemux/matroska/cues.h"

#include <algorithm>
#include <array>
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

/// The unsigned value of the `length` + 1 bytes at `data`; `wide` when eight bytes from there on
/// may be read.
[[gnu::always_inline]] inline uint64_t ValueAt(const uint8_t* data, size_t length, bool wide) {
  // Eight bytes read at once where they may be: a loop over the bytes would mispredict, as the
  // values' lengths vary from cue point to cue point.
  if (wide) return LoadBigEndian64(data) >> (56 - 8 * length);
  uint64_t read = 0;
  for (size_t i = 0; i <= length; ++i) read = read << 8 | data[i];
  return read;
}

/// The one-byte IDs that may follow CueClusterPosition in the common layout (CueRelativePosition,
/// CueDuration, CueBlockNumber and the like, and EBML's Void and CRC-32): all but those that name
/// the track or the Cluster again, or end the positions.
constexpr std::array<bool, 256> kLaterPositionChildren = [] {
  std::array<bool, 256> table{};
  for (size_t id = 0x80; id < 0x100; ++id) table[id] = true;
  for (const uint32_t id :
       {kCueTrackId, kCueClusterPositionId, kCueTimeId, kCueTrackPositionsId, kCuePointId}) {
    table[id] = false;
  }
  return table;
}();

/// The cue point as writers lay it out: CueTime, then one CueTrackPositions that begins with
/// CueTrack and CueClusterPosition and ends the cue point, every element with a one-byte ID and a
/// one-byte size. `data` holds the cue point's `size` bytes, and `readable` bytes from `data` on
/// may be read. False for any other layout, which the general walk reads instead; both read the
/// same from this one.
[[gnu::always_inline]] inline bool ParseCommonCuePoint(const uint8_t* data, size_t size,
                                                       size_t readable, MkvCuePoint& cue) {
  // Each check of a length adds 1 to it, so that 1 to 8 becomes 0 to 7; the smallest such cue
  // point has one-byte values, and 11 bytes, one more for each further byte of the time.
  if (size < 11 || data[0] != kCueTimeId) return false;
  const size_t timeLength = data[1] - 0x81U;
  if (timeLength >= 8 || size < 11 + timeLength) return false;
  // CueTrackPositions, which ends the cue point, and holds at least 6 bytes.
  const uint8_t* const positions = data + 3 + timeLength;
  const size_t positionsSize = size - 5 - timeLength;
  if (positions[0] != kCueTrackPositionsId || positions[1] != 0x80 + positionsSize ||
      positionsSize < 6 || positions[2] != kCueTrackId) {
    return false;
  }
  const size_t trackLength = positions[3] - 0x81U;
  if (trackLength >= 8 || trackLength + 6 > positionsSize) return false;
  const uint8_t* const cluster = positions + 5 + trackLength;
  const size_t clusterLength = cluster[1] - 0x81U;
  if (cluster[0] != kCueClusterPositionId || clusterLength >= 8) return false;
  // The later children: small elements of one-byte IDs and sizes.
  const uint8_t* const end = positions + 2 + positionsSize;
  const uint8_t* inner = cluster + 3 + clusterLength;
  if (inner > end) return false;
  while (inner < end) {
    if (end - inner < 2 || !kLaterPositionChildren[inner[0]]) return false;
    const size_t length = inner[1] - 0x80U;
    if (length >= 0x7F || length > static_cast<size_t>(end - inner - 2)) return false;
    inner += 2 + length;
  }
  // Each value ends inside the cue point: eight bytes from any of them may be read when seven
  // follow the cue point.
  const bool wide = readable >= size + 7;
  cue = {.m_bEmpty = false,
         .m_bHasTime = true,
         .m_nTime = ValueAt(data + 2, timeLength, wide),
         .m_bHasPositions = true,
         .m_nTrack = static_cast<uint32_t>(ValueAt(positions + 4, trackLength, wide)),
         .m_nClusterPosition = ValueAt(cluster + 2, clusterLength, wide)};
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
    const size_t left = cues.size() - at;
    const uint8_t* const point = cues.data() + at;
    if (left >= 2 && point[0] == kCuePointId && point[1] - 0x80U < 0x7F &&
        point[1] - 0x80U <= left - 2) {
      if (points.size() == kMaxCuePoints) break;
      const size_t size = point[1] - 0x80U;
      MkvCuePoint& cue = points.emplace_back();
      if (!ParseCommonCuePoint(point + 2, size, left - 2, cue)) {
        cue = ParseCuePoint(cues.subspan(at + 2, size));
      }
      at += 2 + size;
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
