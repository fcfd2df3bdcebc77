#include "filedemux/matroska/cluster_scan.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "filedemux/matroska/ebml_reader.h"

namespace qx {
namespace {

// Top-level elements of RFC 9559 that may stand between Clusters, and EBML's Void.
constexpr uint32_t kBetweenClusters[] = {0x1549A966, 0x114D9B74, 0x1654AE6B, 0x1C53BB6B,
                                         0x1941A469, 0x1043A770, 0x1254C367, 0xEC};

constexpr uint8_t kClusterIdBytes[] = {0x1F, 0x43, 0xB6, 0x75};

// The children of a Cluster (RFC 9559 5.1.3), and EBML's Void and CRC-32. Any other element ends a
// Cluster of unknown size (RFC 8794 6.2).
constexpr uint32_t kClusterChildren[] = {
    kMkvClusterTimestampId, 0x5854, 0xA7, 0xAB, kMkvSimpleBlockId,
    kMkvBlockGroupId,       0xAF,   0xEC, 0xBF};

bool IsClusterChild(uint32_t id) { return std::ranges::count(kClusterChildren, id) != 0; }

// The longest element head: a four-byte ID and an eight-byte size.
constexpr size_t kMaxHeadSize = 12;

// The least that one read asks for: Clusters are often smaller, and larger ones are read whole.
constexpr uint64_t kReadPiece = 65'536;

}  // namespace

ScanBuffer::Stretch& ScanBuffer::For(uint64_t position, uint64_t end) {
  ++m_uses;
  for (Stretch& stretch : m_stretches) {
    const uint64_t stretchEnd = stretch.start + stretch.size;
    if (stretch.size > 0 && position >= stretch.start && position < stretchEnd &&
        stretchEnd <= end) {
      stretch.lastUse = m_uses;
      return stretch;
    }
  }
  Stretch& oldest = *std::ranges::min_element(m_stretches, {}, &Stretch::lastUse);
  oldest.start = position;
  oldest.size = 0;
  oldest.lastUse = m_uses;
  return oldest;
}

void ScanBuffer::Trim(Stretch& stretch) {
  if (stretch.capacity > kKeptBytes) stretch = Stretch{};
}

ClusterScanner::ClusterScanner(InputStream& stream, uint64_t start, ScanBuffer& buffer,
                               uint64_t readLimit, uint64_t stopAt, bool oneCluster,
                               uint64_t expectedSize)
    : m_stream(stream),
      m_cache(buffer),
      m_buffer(buffer.For(start, readLimit > UINT64_MAX - start ? UINT64_MAX : start + readLimit)),
      m_limitEnd(readLimit > UINT64_MAX - start ? UINT64_MAX : start + readLimit),
      m_stopAt(stopAt),
      m_fileEnd(buffer.FileSize(stream)),
      m_bufferStart(m_buffer.start),
      m_begin(static_cast<size_t>(start - m_buffer.start)),
      m_end(m_buffer.size),
      m_headPiece(oneCluster ? std::max<uint64_t>(kMaxHeadSize, expectedSize) : kReadPiece) {}

ClusterScanner::~ClusterScanner() {
  m_buffer.start = m_bufferStart;
  m_buffer.size = m_end;
  m_cache.Trim(m_buffer);
}

uint64_t ClusterScanner::HeadReadEnd() const {
  const uint64_t headEnd =
      m_stopAt > UINT64_MAX - kMaxHeadSize ? UINT64_MAX : m_stopAt + kMaxHeadSize;
  return std::min(m_limitEnd, headEnd);
}

bool ClusterScanner::FillTo(uint64_t size, uint64_t readEnd, uint64_t minPiece) {
  if (Available() >= size) return true;
  // What the file cannot hold is neither waited for nor allocated.
  const uint64_t end = m_bufferStart + m_end;
  const uint64_t canArrive =
      std::min(m_fileEnd > end ? m_fileEnd - end : 0, readEnd > end ? readEnd - end : 0);
  size = std::min(size, Available() + canArrive);
  if (Available() >= size) return size > 0;
  const uint64_t piece = std::min(std::max(size - Available(), minPiece), canArrive);
  if (m_end + piece > m_buffer.capacity) {
    // Bytes already consumed stay for later scans while the stretch is small; beyond that only
    // the unread ones move to the front. The buffer grows, without being cleared, only for
    // bytes that the file holds.
    const size_t keepFrom = m_end + piece <= ScanBuffer::kKeptBytes ? 0 : m_begin;
    const size_t kept = m_end - keepFrom;
    if (kept + piece > m_buffer.capacity) {
      const uint64_t grownSize = std::max<uint64_t>(
          kept + piece, std::min<uint64_t>(2 * m_buffer.capacity, kept + canArrive));
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(grownSize);
      if (kept > 0) std::memcpy(grown.get(), m_buffer.data.get() + keepFrom, kept);
      m_buffer.data = std::move(grown);
      m_buffer.capacity = grownSize;
    } else if (kept > 0) {
      std::memmove(m_buffer.data.get(), m_buffer.data.get() + keepFrom, kept);
    }
    m_bufferStart += keepFrom;
    m_end -= keepFrom;
    m_begin -= keepFrom;
  }
  const uint64_t at = m_bufferStart + m_end;
  if (m_stream.GetPosition() != at && !(m_stream.Seek(at) && m_stream.GetPosition() == at)) {
    return false;
  }
  const uint64_t target = m_end + piece;
  bool gotAny = false;
  while (m_end < target) {
    const uint64_t room = std::min<uint64_t>(target - m_end, UINT32_MAX);
    const uint32_t got = m_stream.Read(m_buffer.data.get() + m_end, static_cast<uint32_t>(room));
    if (got == 0) break;
    m_end += std::min<uint64_t>(got, room);
    gotAny = true;
  }
  return gotAny;
}

void ClusterScanner::ReadWhole() {
  FillTo(m_limitEnd - Position(), m_limitEnd, 0);
  m_limitEnd = m_bufferStart + m_end;
}

uint64_t ClusterScanner::UnknownSizeClusterEnd(uint64_t headSize) {
  // Child after child, up to the first element that is none, or the end of the data; a child that
  // the data cuts off is left out.
  uint64_t end = headSize;
  while (true) {
    FillTo(end + kMaxHeadSize, m_limitEnd, kReadPiece);
    const auto child = ParseEbmlHead(Tail(View(), end));
    if (!child || child->unknownSize || !IsClusterChild(child->id)) return end;
    const uint64_t childEnd = end + child->headSize + child->size;
    if (childEnd < end || !FillTo(childEnd, m_limitEnd, kReadPiece) || Available() < childEnd) {
      return end;
    }
    end = childEnd;
  }
}

Bytes ClusterScanner::ClusterStart(uint64_t size) {
  // The head and the bytes after it in one read: a second would copy the first to make room.
  FillTo(kMaxHeadSize + size, m_limitEnd, 0);
  const auto head = ParseEbmlHead(View());
  if (!head || head->id != kMkvClusterId || head->unknownSize) return {};
  return Slice(View(), head->headSize, std::min(head->size, size));
}

bool ClusterScanner::Next(MkvFrameList& frames) {
  frames.clear();
  Bytes data;
  if (!NextCluster(data)) return false;
  ParseCluster(data, frames);
  return true;
}

bool ClusterScanner::NextCluster(Bytes& data) {
  data = {};
  while (true) {
    if (Position() >= m_stopAt) return false;
    if (m_skip > 0) {
      if (Available() == 0 && !FillTo(1, HeadReadEnd(), m_headPiece)) return false;
      const uint64_t step = std::min<uint64_t>(m_skip, Available());
      m_begin += step;
      m_skip -= step;
      continue;
    }
    if (Available() < kMaxHeadSize && !FillTo(kMaxHeadSize, HeadReadEnd(), m_headPiece) &&
        Available() == 0) {
      return false;
    }
    if (!m_afterCluster) {
      // Before a first Cluster only its ID is looked for.
      const size_t at = FindBytes(View(), kClusterIdBytes);
      if (at == kNotFound) {
        const size_t keep = std::min<size_t>(Available(), sizeof kClusterIdBytes - 1);
        m_begin = m_end - keep;
        if (!FillTo(keep + 1, HeadReadEnd(), kReadPiece) || Available() <= keep) return false;
        continue;
      }
      m_begin += at;
      if (Position() >= m_stopAt) return false;
      if (Available() < kMaxHeadSize) FillTo(kMaxHeadSize, HeadReadEnd(), m_headPiece);
    }
    const auto head = ParseEbmlHead(View());
    if (!head) {
      if (Available() < kMaxHeadSize) return false;  // The data ends inside a head.
      if (m_afterCluster) return false;
      m_begin += 1;
      continue;
    }
    if (head->id == kMkvClusterId) {
      m_afterCluster = true;
      if (head->unknownSize) {
        const uint64_t total = UnknownSizeClusterEnd(head->headSize);
        data = View().subspan(head->headSize, total - head->headSize);
        m_begin += total;
        return true;
      }
      if (head->size > UINT64_MAX - head->headSize) return false;
      const uint64_t total = head->headSize + head->size;
      // The Cluster's data is read as far as it goes, and no further.
      if (!FillTo(total, m_limitEnd, 0) || Available() < total) return false;
      data = View().subspan(head->headSize, head->size);
      m_begin += total;
      return true;
    }
    if (!m_afterCluster) {
      m_begin += 1;
      continue;
    }
    if (head->unknownSize || !std::ranges::count(kBetweenClusters, head->id)) return false;
    m_skip = head->size + head->headSize;
    if (m_skip < head->size) return false;
  }
}

bool OnlyBetweenClustersFrom(InputStream& stream, uint64_t position, uint64_t fileSize) {
  uint8_t buffer[kMaxHeadSize];
  for (uint64_t at = position; at < fileSize;) {
    const auto head = ParseEbmlHead(stream.ReadAt(at, buffer));
    if (!head || head->unknownSize || !std::ranges::count(kBetweenClusters, head->id) ||
        head->size > UINT64_MAX - head->headSize - at) {
      return false;
    }
    at += head->headSize + head->size;
  }
  return true;
}

namespace {

/// Reads the children of an element's data one head at a time: the data itself is not read,
/// but for what a read of `readAhead` bytes brings along.
class ChildWalk {
 public:
  ChildWalk(InputStream& stream, uint64_t begin, uint64_t end, size_t readAhead = kHeadRead)
      : m_stream(stream), m_position(begin), m_end(end), m_buffer(std::max(readAhead, kHeadRead)) {}

  /// The next child's head, with the first bytes of its data in `data`; nothing at the end, or at
  /// a child that runs past it.
  std::optional<EbmlHead> Next(Bytes& data) {
    if (m_position >= m_end) return std::nullopt;
    const uint64_t want = std::min<uint64_t>(kHeadRead, m_end - m_position);
    if (m_position < m_loadedAt || m_position - m_loadedAt + want > m_loaded.size()) {
      const auto piece =
          static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), m_end - m_position));
      m_loaded = m_stream.ReadAt(m_position, std::span(m_buffer.data(), piece));
      m_loadedAt = m_position;
    }
    const Bytes loaded = Slice(m_loaded, m_position - m_loadedAt, want);
    const auto head = ParseEbmlHead(loaded);
    if (!head || head->unknownSize || head->size > m_end - m_position - head->headSize) {
      return std::nullopt;
    }
    data = Slice(loaded, head->headSize, head->size);
    m_dataPosition = m_position + head->headSize;
    m_position = m_dataPosition + head->size;
    return head;
  }
  /// Where the data of the last child begins, and where the next child begins.
  uint64_t DataPosition() const { return m_dataPosition; }
  uint64_t Position() const { return m_position; }
  /// Goes on at another position; what was read stays for it.
  void MoveTo(uint64_t position) { m_position = position; }

 private:
  // A head and the first bytes of a block: track, timestamp and flags.
  static constexpr size_t kHeadRead = 32;

  InputStream& m_stream;
  uint64_t m_position;
  uint64_t m_end;
  uint64_t m_dataPosition = 0;
  std::vector<uint8_t> m_buffer;
  Bytes m_loaded;  // Of m_buffer, from the file position m_loadedAt.
  uint64_t m_loadedAt = 0;
};

/// Where a Cluster of unknown size ends: at the first element that is none of its children, at a
/// child cut off by the end of the file, or at that end (RFC 8794 6.2). `children` reads to the
/// end of the file, and keeps what it read for the next Cluster.
uint64_t UnknownClusterDataSize(ChildWalk& children, uint64_t dataStart) {
  children.MoveTo(dataStart);
  uint64_t end = dataStart;
  Bytes data;
  while (const auto child = children.Next(data)) {
    if (!IsClusterChild(child->id)) break;
    end = children.Position();
  }
  return end - dataStart;
}

}  // namespace

std::vector<MkvClusterEntry> BuildClusterIndex(InputStream& stream, uint64_t start) {
  // Each entry stands for at least a Cluster head; the cap keeps a file of tiny Clusters from
  // asking for more memory than any real index needs (a day of one-second Clusters is 86,400).
  constexpr size_t kMaxEntries = 1'000'000;
  std::vector<MkvClusterEntry> index;
  const uint64_t fileSize = stream.GetSize();
  uint64_t position = start;
  uint8_t buffer[32];
  // Every head of a Cluster of unknown size is read: in large pieces, with the blocks between.
  ChildWalk unknownSized(stream, 0, fileSize, kReadPiece);
  while (position < fileSize && index.size() < kMaxEntries) {
    const Bytes loaded = stream.ReadAt(position, buffer);
    const auto head = ParseEbmlHead(loaded);
    if (!head) break;
    if (head->id == kMkvClusterId) {
      MkvClusterEntry entry{.m_nTotalSize = head->headSize + head->size,
                            .m_nDataSize = head->size,
                            .m_nPosition = position};
      if (head->unknownSize) {
        entry.m_nDataSize = UnknownClusterDataSize(unknownSized, position + head->headSize);
        entry.m_nTotalSize = head->headSize + entry.m_nDataSize;
      }
      // The timestamp, when it is among the children that the loaded bytes hold.
      Bytes children = Tail(loaded, head->headSize);
      while (const auto child = ParseEbmlHead(children)) {
        const Bytes value = Slice(children, child->headSize, child->size);
        if (child->id == kMkvClusterTimestampId) {
          if (value.size() == child->size && child->size <= 8) {
            entry.m_nTimecode = BigEndianAt(value, 0, value.size());
          }
          break;
        }
        if (child->unknownSize || child->size >= children.size()) break;
        children = Tail(children, child->headSize + child->size);
      }
      index.push_back(entry);
      if (entry.m_nTotalSize > fileSize - position) break;
      position += entry.m_nTotalSize;
      continue;
    }
    if (head->unknownSize) break;
    const uint64_t total = head->headSize + head->size;
    if (total < head->size || total > fileSize - position) break;
    position += total;
  }
  return index;
}

}  // namespace qx

namespace qx {
namespace {

/// The track, relative timestamp and flags at the start of a block's data (RFC 9559 10.1).
struct BlockHead {
  uint32_t track = 0;
  int16_t relative = 0;
  uint8_t flags = 0;
};

std::optional<BlockHead> ReadBlockHead(Bytes data) {
  const auto track = ReadCodedSizeValue(data);
  if (!track || data.size() < track->length + 3U) return std::nullopt;
  const Bytes rest = Tail(data, track->length);
  return BlockHead{static_cast<uint32_t>(track->value),
                   static_cast<int16_t>(BigEndianAt(rest, 0, 2)), rest[2]};
}

}  // namespace

std::optional<MkvFirstBlock> FindFirstBlockOfTrack(InputStream& stream,
                                                   const MkvClusterEntry& cluster, uint32_t track) {
  // The first block mostly follows the timestamp closely: one read brings both, and often the
  // heads of a few blocks more.
  constexpr size_t kFirstBlockRead = 4096;
  const uint64_t headSize = cluster.m_nTotalSize - cluster.m_nDataSize;
  ChildWalk children(stream, cluster.m_nPosition + headSize,
                     cluster.m_nPosition + cluster.m_nTotalSize, kFirstBlockRead);
  std::optional<int64_t> timestamp;
  Bytes data;
  while (const auto child = children.Next(data)) {
    std::optional<BlockHead> block;
    bool referenced = false;
    if (child->id == kMkvClusterTimestampId && !timestamp && child->size <= 8 &&
        data.size() == child->size) {
      timestamp =
          static_cast<int64_t>(std::min<uint64_t>(BigEndianAt(data, 0, data.size()), INT64_MAX));
    } else if (child->id == kMkvSimpleBlockId) {
      block = ReadBlockHead(data);
      if (block) referenced = (block->flags & 0x80) == 0;
    } else if (child->id == kMkvBlockGroupId) {
      // A Block without a ReferenceBlock beside it is a key frame.
      const uint64_t begin = children.DataPosition();
      ChildWalk group(stream, begin, begin + child->size);
      Bytes value;
      while (const auto part = group.Next(value)) {
        if (part->id == kMkvBlockId && !block) block = ReadBlockHead(value);
        if (part->id == kMkvReferenceBlockId) referenced = true;
      }
    }
    if (!block || block->track != track) continue;
    if (!timestamp) return std::nullopt;
    return MkvFirstBlock{SaturatingAdd(*timestamp, int64_t{block->relative}), !referenced};
  }
  return std::nullopt;
}

}  // namespace qx
