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

/// A one-byte ID, a one-byte size from 1 to 8 and that many bytes of value at data[at]: the value
/// is read and `at` moved past it.
[[gnu::always_inline]] inline bool ReadSmallUnsigned(Bytes data, size_t& at, uint8_t id,
                                                     uint64_t& value) {
  if (data.size() - at < 3 || data[at] != id) return false;
  const size_t length = data[at + 1] & 0x7F;
  if ((data[at + 1] & 0x80) == 0 || length == 0 || length > 8 || data.size() - at - 2 < length) {
    return false;
  }
  // Eight bytes read at once around the value, where the data holds them: a loop over the bytes
  // would mispredict, as the values' lengths vary from cue point to cue point.
  const size_t begin = at + 2;
  const size_t end = begin + length;
  if (data.size() - begin >= 8) {
    value = LoadBigEndian64(data.data() + begin) >> (64 - 8 * length);
  } else if (end >= 8) {
    value = LoadBigEndian64(data.data() + end - 8) & (~uint64_t{0} >> (64 - 8 * length));
  } else {
    uint64_t read = 0;
    for (size_t i = begin; i < end; ++i) read = read << 8 | data[i];
    value = read;
  }
  at = end;
  return true;
}

/// The cue point as writers lay it out: CueTime, then one CueTrackPositions that begins with
/// CueTrack and CueClusterPosition and ends the cue point. False for any other layout, which the
/// general walk reads instead; both read the same from this one.
bool ParseCommonCuePoint(Bytes data, MkvCuePoint& cue) {
  size_t at = 0;
  uint64_t time = 0;
  if (!ReadSmallUnsigned(data, at, static_cast<uint8_t>(kCueTimeId), time)) return false;
  if (data.size() - at < 2 || data[at] != kCueTrackPositionsId || (data[at + 1] & 0x80) == 0 ||
      data[at + 1] == 0xFF || (data[at + 1] & 0x7F) != data.size() - at - 2) {
    return false;
  }
  const Bytes positions = data.subspan(at + 2);
  size_t inner = 0;
  uint64_t track = 0;
  uint64_t cluster = 0;
  if (!ReadSmallUnsigned(positions, inner, static_cast<uint8_t>(kCueTrackId), track) ||
      !ReadSmallUnsigned(positions, inner, static_cast<uint8_t>(kCueClusterPositionId), cluster)) {
    return false;
  }
  // The later children, CueRelativePosition and the like: small elements of one-byte IDs that
  // name neither the track nor the Cluster again, nor end the positions.
  while (inner < positions.size()) {
    if (positions.size() - inner < 2) return false;
    const uint8_t id = positions[inner];
    const uint8_t size = positions[inner + 1];
    if ((id & 0x80) == 0 || (size & 0x80) == 0 || size == 0xFF || id == kCueTrackId ||
        id == kCueClusterPositionId || id == kCueTimeId || id == kCueTrackPositionsId ||
        id == kCuePointId || (size & 0x7F) > positions.size() - inner - 2) {
      return false;
    }
    inner += 2 + (size & 0x7F);
  }
  cue = {.m_bEmpty = false,
         .m_bHasTime = true,
         .m_nTime = time,
         .m_bHasPositions = true,
         .m_nTrack = static_cast<uint32_t>(track),
         .m_nClusterPosition = cluster};
  return true;
}

MkvCuePoint ParseCuePoint(Bytes data) {
  MkvCuePoint cue{.m_bEmpty = true};
  if (ParseCommonCuePoint(data, cue)) return cue;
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
  for (size_t at = 0; NextChild(cues, at, Level::kCues, id, data);) {
    if (id != kCuePointId) continue;
    if (points.size() == kMaxCuePoints) break;
    points.push_back(ParseCuePoint(data));
  }
  return points;
}

}  // namespace qx
