#include "filedemux/matroska/blocks.h"

#include <optional>

#include "base/arithmetic.h"
#include "base/byte_reader.h"
#include "filedemux/matroska/ebml_reader.h"

namespace qx {
namespace {

/// An unsigned integer element's value (RFC 8794, 7.2); longer data than 8 bytes counts as none.
uint64_t UnsignedValue(Bytes data) {
  return data.size() <= 8 ? BigEndianAt(data, 0, data.size()) : 0;
}

enum Lacing : uint8_t { kNoLacing = 0, kXiphLacing = 1, kFixedLacing = 2, kEbmlLacing = 3 };

/// A Xiph lace size: bytes added up to and including the first below 255.
std::optional<uint64_t> ReadXiphSize(ByteReader& reader) {
  uint64_t size = 0;
  while (reader.Remaining() > 0) {
    const uint8_t byte = reader.U8();
    size += byte;
    if (byte < 255) return size;
  }
  return std::nullopt;
}

/// The sizes of all frames but the last (fixed lacing: of all frames), or fewer when the lacing
/// is damaged.
std::vector<uint64_t> ReadLaceSizes(ByteReader& reader, Lacing lacing, uint32_t count,
                                    uint64_t payload) {
  std::vector<uint64_t> sizes;
  if (lacing == kFixedLacing) return std::vector<uint64_t>(count, payload / count);
  if (lacing == kXiphLacing) {
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const auto size = ReadXiphSize(reader);
      if (!size) break;
      sizes.push_back(*size);
    }
    return sizes;
  }
  // EBML lacing: a first size, then signed differences (RFC 9559 10.4.4).
  auto first = ReadCodedSizeValue(reader.Rest());
  if (!first || count < 2) return sizes;
  reader.Skip(first->length);
  int64_t size = static_cast<int64_t>(first->value);
  sizes.push_back(first->value);
  for (uint32_t i = 1; i + 1 < count; ++i) {
    const auto difference = ReadCodedSizeSignedValue(reader.Rest());
    if (!difference) break;
    reader.Skip(difference->length);
    size = SaturatingAdd(size, difference->value);
    if (size < 0) break;
    sizes.push_back(static_cast<uint64_t>(size));
  }
  return sizes;
}

}  // namespace

void ParseBlock(Bytes block, int64_t clusterTimecode, bool key, uint32_t duration,
                MkvFrameList& frames) {
  const auto track = ReadCodedSizeValue(block);
  if (!track) return;
  ByteReader reader(Tail(block, track->length));
  const int16_t relative = reader.I16();
  const uint8_t flags = reader.U8();
  if (reader.Overran()) return;
  MkvFrame first{.m_bHasTimecode = true,
                 .m_nTimecode = SaturatingAdd(clusterTimecode, relative),
                 .m_bKey = key || (flags & 0x80) != 0,
                 .m_nDuration = duration,
                 .m_nTrack = static_cast<uint32_t>(track->value)};
  const auto lacing = static_cast<Lacing>((flags >> 1) & 3);
  if (lacing == kNoLacing) {
    first.m_data = reader.Rest();
    frames.push_back(first);
    return;
  }
  const uint32_t count = uint32_t{reader.U8()} + 1;
  if (reader.Overran()) return;
  const std::vector<uint64_t> sizes = ReadLaceSizes(reader, lacing, count, reader.Remaining());
  Bytes rest = reader.Rest();
  for (size_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    if (i < sizes.size()) {
      size = sizes[i];
    } else if (i + 1 == count && sizes.size() + 1 == count) {
      size = rest.size();  // The last frame takes what the others leave.
    } else {
      return;  // The lacing broke off before this frame.
    }
    if (size > rest.size()) return;
    MkvFrame frame = i == 0 ? first : MkvFrame{.m_nTrack = first.m_nTrack};
    frame.m_data = rest.first(size);
    frames.push_back(frame);
    rest = rest.subspan(size);
  }
}

namespace {

/// Walks the children of an element's data, calling `visit` (head, data) for each; stops at the
/// first that runs past the data or has an unknown size.
template <class Visit>
void ForEachChild(Bytes data, Visit&& visit) {
  while (!data.empty()) {
    const auto head = ParseEbmlHead(data);
    if (!head || head->unknownSize || head->size > data.size() - head->headSize) return;
    visit(*head, data.subspan(head->headSize, head->size));
    data = data.subspan(head->headSize + head->size);
  }
}

}  // namespace

void ParseCluster(Bytes cluster, MkvFrameList& frames) {
  std::optional<uint64_t> timecode;
  ForEachChild(cluster, [&](const EbmlHead& head, Bytes data) {
    if (head.id == kMkvClusterTimestampId && !timecode) timecode = UnsignedValue(data);
  });
  if (!timecode) return;
  const auto clusterTime = static_cast<int64_t>(std::min<uint64_t>(*timecode, INT64_MAX));
  ForEachChild(cluster, [&](const EbmlHead& head, Bytes data) {
    if (head.id == kMkvSimpleBlockId) ParseBlock(data, clusterTime, false, 0, frames);
    if (head.id != kMkvBlockGroupId) return;
    bool key = true;
    uint32_t duration = 0;
    ForEachChild(data, [&](const EbmlHead& child, Bytes value) {
      if (child.id == kMkvReferenceBlockId) key = false;
      if (child.id == kMkvBlockDurationId) {
        duration = static_cast<uint32_t>(UnsignedValue(value));
      }
    });
    ForEachChild(data, [&](const EbmlHead& child, Bytes value) {
      if (child.id == kMkvBlockId) ParseBlock(value, clusterTime, key, duration, frames);
    });
  });
}

namespace {

// An element head, and the track number that opens a block's data (RFC 9559 10.1), in at most
// this.
constexpr uint64_t kBlockHeadBytes = 32;

/// What the walk for a track's first block learns from one child.
struct ChildLook {
  enum Kind : uint8_t { kOther, kBlockOfTrack, kCutOff, kDamaged } kind = kOther;
  // For kOther and kBlockOfTrack: the child's ID, and where its data begins and ends.
  uint32_t id = 0;
  uint64_t begin = 0;
  uint64_t end = 0;
};

/// The child at `at` of `data`, the first bytes of a master's data of `size` bytes.
ChildLook LookAtChild(Bytes data, uint64_t at, uint64_t size, uint32_t blockId, uint32_t track) {
  const Bytes rest = Tail(data, at);
  const auto head = ParseEbmlHead(rest);
  if (!head) return {rest.size() < kBlockHeadBytes ? ChildLook::kCutOff : ChildLook::kDamaged};
  if (head->unknownSize || head->size > size - std::min(size, at + head->headSize)) {
    return {ChildLook::kDamaged};  // No child runs past its parent.
  }
  const uint64_t begin = at + head->headSize;
  const uint64_t end = begin + head->size;
  if (head->id != blockId) return {ChildLook::kOther, head->id, begin, end};
  const auto number = ReadCodedSizeValue(Tail(rest, head->headSize));
  if (!number) {
    return {rest.size() < kBlockHeadBytes ? ChildLook::kCutOff : ChildLook::kDamaged};
  }
  return {number->value == track ? ChildLook::kBlockOfTrack : ChildLook::kOther, head->id, begin,
          end};
}

}  // namespace

uint64_t BytesForFirstBlock(Bytes start, uint32_t track) {
  uint64_t at = 0;
  while (at < start.size()) {
    const ChildLook child = LookAtChild(start, at, UINT64_MAX, kMkvSimpleBlockId, track);
    if (child.kind == ChildLook::kBlockOfTrack) return child.end;
    if (child.kind == ChildLook::kDamaged) return 0;
    if (child.kind == ChildLook::kCutOff) return at + kBlockHeadBytes;
    if (child.id == kMkvBlockGroupId) {
      // The Blocks of a group, which counts as a whole.
      const Bytes group = Tail(start, child.begin);
      const uint64_t size = child.end - child.begin;
      for (uint64_t inner = 0; inner < size;) {
        const ChildLook block = LookAtChild(group, inner, size, kMkvBlockId, track);
        if (block.kind == ChildLook::kBlockOfTrack) return child.end;
        if (block.kind == ChildLook::kDamaged) return 0;
        if (block.kind == ChildLook::kCutOff) return child.begin + inner + kBlockHeadBytes;
        inner = block.end;
      }
    }
    at = child.end;
  }
  // The next head begins at `at`, which may lie beyond what `start` holds.
  return at > UINT64_MAX - kBlockHeadBytes ? 0 : at + kBlockHeadBytes;
}

}  // namespace qx
