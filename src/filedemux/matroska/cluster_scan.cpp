#include "filedemux/matroska/cluster_scan.h"

#include <algorithm>
#include <cstring>

#include "filedemux/matroska/ebml_reader.h"

namespace qx {
namespace {

// Top-level elements of RFC 9559 that may stand between Clusters, and EBML's Void.
constexpr uint32_t kBetweenClusters[] = {0x1549A966, 0x114D9B74, 0x1654AE6B, 0x1C53BB6B,
                                         0x1941A469, 0x1043A770, 0x1254C367, 0xEC};

constexpr uint8_t kClusterIdBytes[] = {0x1F, 0x43, 0xB6, 0x75};

// The longest element head: a four-byte ID and an eight-byte size.
constexpr size_t kMaxHeadSize = 12;

}  // namespace

ClusterScanner::ClusterScanner(InputStream& stream, uint64_t start, size_t chunk,
                               uint64_t readLimit)
    : m_stream(stream),
      m_chunk(std::max<size_t>(chunk, 4096)),
      m_readLimit(readLimit),
      m_fileEnd(stream.GetSize()),
      m_bufferStart(start) {
  m_failed = !stream.Seek(start) || stream.GetPosition() != start;
  // Scans that start where an earlier one read look at its bytes in place.
  const uint64_t wanted = std::min(m_fileEnd > start ? m_fileEnd - start : 0, m_readLimit);
  if (const Bytes lent = stream.Lend(wanted); !m_failed && wanted > 0 && lent.size() == wanted) {
    m_data = lent.data();
    m_end = lent.size();
    m_read = lent.size();
    m_lent = true;
  }
}

bool ClusterScanner::FillTo(uint64_t size) {
  if (Available() >= size) return true;
  const uint64_t position = Position();
  // What the file cannot hold is not waited for, nor allocated.
  const uint64_t left =
      std::min(m_fileEnd > position ? m_fileEnd - position : 0, m_readLimit - m_read + Available());
  size = std::min(size, left);
  if (Available() >= size) return size > 0;
  if (m_lent) return false;  // All that the scan may read is there.
  if (m_begin > 0) {
    std::memmove(m_buffer.Grow(m_end, m_end).data(), m_data + m_begin, Available());
    m_bufferStart += m_begin;
    m_end -= m_begin;
    m_begin = 0;
  }
  bool gotAny = false;
  while (Available() < size) {
    const uint64_t piece = std::max<uint64_t>(size - Available(), m_chunk);
    const uint64_t wanted = std::min({piece, m_readLimit - m_read, uint64_t{UINT32_MAX}});
    if (wanted == 0) break;
    uint8_t* const data = m_buffer.Grow(m_end + wanted, m_end).data();
    m_data = data;
    const uint32_t got = m_stream.Read(data + m_end, static_cast<uint32_t>(wanted));
    if (got == 0) break;
    m_end += got;
    m_read += got;
    gotAny = true;
  }
  return gotAny;
}

bool ClusterScanner::Next(MkvFrameList& frames) {
  frames.clear();
  if (m_failed) return false;
  while (true) {
    if (m_skip > 0) {
      if (Available() == 0 && !FillTo(1)) return false;
      const uint64_t step = std::min<uint64_t>(m_skip, Available());
      m_begin += step;
      m_skip -= step;
      continue;
    }
    if (Available() < kMaxHeadSize && !FillTo(kMaxHeadSize) && Available() == 0) return false;
    if (!m_afterCluster) {
      // Before a first Cluster only its ID is looked for.
      const size_t at = FindBytes(View(), kClusterIdBytes);
      if (at == kNotFound) {
        const size_t keep = std::min<size_t>(Available(), sizeof kClusterIdBytes - 1);
        m_begin = m_end - keep;
        if (!FillTo(keep + 1) || Available() <= keep) return false;
        continue;
      }
      m_begin += at;
      if (Available() < kMaxHeadSize) FillTo(kMaxHeadSize);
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
        m_begin = m_end;
        return true;
      }
      if (head->size > UINT64_MAX - head->headSize) return false;
      const uint64_t total = head->headSize + head->size;
      if (!FillTo(total) || Available() < total) return false;
      ParseClusterData(View().subspan(head->headSize, head->size), frames);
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

std::vector<MkvClusterEntry> BuildClusterIndex(InputStream& stream, uint64_t start) {
  // Each entry stands for at least a Cluster head; the cap keeps a file of tiny Clusters from
  // asking for more memory than any real index needs (a day of one-second Clusters is 86,400).
  constexpr size_t kMaxEntries = 1'000'000;
  std::vector<MkvClusterEntry> index;
  const uint64_t fileSize = stream.GetSize();
  uint64_t position = start;
  uint8_t buffer[32];
  while (position < fileSize && index.size() < kMaxEntries) {
    const Bytes loaded = stream.ReadAt(position, buffer);
    const auto head = ParseEbmlHead(loaded);
    if (!head) break;
    if (head->id == kMkvClusterId) {
      MkvClusterEntry entry{.m_nTotalSize = head->headSize + head->size,
                            .m_nDataSize = head->size,
                            .m_nPosition = position};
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
      if (head->unknownSize) entry.m_nTotalSize = entry.m_nDataSize = 0;
      index.push_back(entry);
    } else if (index.empty() && head->unknownSize) {
      break;
    }
    if (head->unknownSize) break;
    const uint64_t total = head->headSize + head->size;
    if (total < head->size || total > fileSize - position) break;
    position += total;
  }
  return index;
}

}  // namespace qx
