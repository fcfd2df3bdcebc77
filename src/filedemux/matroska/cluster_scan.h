// Walks over the Clusters of a Matroska file, from any position on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/input_stream.h"
#include "filedemux/matroska/blocks.h"

namespace qx {

/// Bytes of the file that the scans of one parse have read. The scans of a selection start at
/// few places (the first Clusters, the tail, the samples of the bit rate), and often at one
/// another has read: the bytes of the last few scans are kept, so that those are read once.
class ScanBuffer {
 public:
  /// What one scan read: all of it up to kKeptBytes, else the part that it had not yet consumed.
  struct Stretch {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    uint64_t start = 0;  // The file position of data[0].
    size_t size = 0;
    uint64_t lastUse = 0;
  };
  static constexpr size_t kKeptBytes = 4 << 20;

  /// The stretch that holds the file position `position` and nothing at or past `end`; else the
  /// least recently used one, emptied.
  Stretch& For(uint64_t position, uint64_t end);
  /// Releases a stretch that one long scan left larger than what is kept.
  void Trim(Stretch& stretch);

  /// The size of the file that the scans read, asked of the stream once.
  uint64_t FileSize(InputStream& stream) {
    if (!m_fileSize) m_fileSize = stream.GetSize();
    return *m_fileSize;
  }

 private:
  std::array<Stretch, 4> m_stretches;
  uint64_t m_uses = 0;
  std::optional<uint64_t> m_fileSize;
};

/// Reads one Cluster after another from a file position on, and splits each into frames.
///
/// Before the first Cluster it looks for one byte by byte. After a Cluster it passes over the
/// other top-level elements that may stand between Clusters (Info, SeekHead, Tracks, Cues,
/// Attachments, Chapters, Tags and Void); anything else is a loss of synchronisation and ends the
/// scan. A Cluster of unknown size ends where an element that is none of its children begins
/// (RFC 8794 6.2), or at the end of what may be read.
class ClusterScanner {
 public:
  /// Reads into `buffer`, and at most `readLimit` bytes in all. No search and no element begins
  /// at or past the file position `stopAt`, but a Cluster that begins before it is read whole.
  /// A scan of `oneCluster` that starts at one reads no byte beyond it, but for the
  /// `expectedSize` bytes (head included) that it is expected to have, which its first read asks
  /// for; others read ahead.
  ClusterScanner(InputStream& stream, uint64_t start, ScanBuffer& buffer,
                 uint64_t readLimit = UINT64_MAX, uint64_t stopAt = UINT64_MAX,
                 bool oneCluster = false, uint64_t expectedSize = 0);
  ClusterScanner(const ClusterScanner&) = delete;
  ClusterScanner& operator=(const ClusterScanner&) = delete;
  ~ClusterScanner();

  /// The frames of the next Cluster (perhaps none), valid until the next call. False at the end
  /// of the data, at a loss of synchronisation, or when a Cluster is cut off.
  bool Next(MkvFrameList& frames);
  /// The same with the Cluster's data, not split (empty for a Cluster of unknown size).
  bool NextCluster(Bytes& data);

  /// Reads in one piece all that the scan may read, up to its read limit or the end of the file,
  /// and nothing more after it: the data of every Cluster then stays valid while the scanner
  /// lives.
  void ReadWhole();

  /// The first `size` bytes of the data of the Cluster of known size that begins where the scan
  /// starts (all of it when it is smaller), read without the rest; empty when no such Cluster
  /// begins there. The scan itself does not move.
  Bytes ClusterStart(uint64_t size);

  /// The file position up to which the scan has looked.
  uint64_t Position() const { return m_bufferStart + m_begin; }

 private:
  size_t Available() const { return m_end - m_begin; }
  Bytes View() const { return Bytes(m_buffer.data.get() + m_begin, Available()); }
  /// Makes at least `size` bytes available (fewer at the end of the data, or where the file
  /// position `readEnd` comes first); false when none more could be read.
  /// A read asks for at least `minPiece` bytes where the file holds them.
  bool FillTo(uint64_t size, uint64_t readEnd, uint64_t minPiece);
  /// How far reads may go for what may begin before `m_stopAt`: a search or an element head.
  uint64_t HeadReadEnd() const;
  /// The size, head included, of the Cluster of unknown size that begins the available bytes.
  uint64_t UnknownSizeClusterEnd(uint64_t headSize);

  InputStream& m_stream;
  ScanBuffer& m_cache;
  ScanBuffer::Stretch& m_buffer;
  uint64_t m_limitEnd;  // The file position that the scan reads no further than.
  uint64_t m_stopAt;
  uint64_t m_fileEnd;
  uint64_t m_bufferStart = 0;  // The file position of the buffer's first byte.
  size_t m_begin = 0;
  size_t m_end = 0;
  uint64_t m_skip = 0;
  bool m_afterCluster = false;
  uint64_t m_headPiece;  // The least that a read for an element head asks for.
};

/// Whether the elements from the file position `position` to the end of the file are all of the
/// kinds that may stand between Clusters, so that no Cluster begins there. Reads the head of each.
bool OnlyBetweenClustersFrom(InputStream& stream, uint64_t position, uint64_t fileSize);

/// One Cluster of the index that stands in for missing Cues.
struct MkvClusterEntry {
  uint64_t m_nTotalSize = 0;  // Head and data.
  uint64_t m_nDataSize = 0;
  uint64_t m_nPosition = 0;  // In the file.
  uint64_t m_nTimecode = 0;  // Its timestamp, when the first bytes of its data hold it; else 0.
};

/// The first block of one track in a Cluster: its timestamp in segment ticks, and whether it
/// is a key frame.
struct MkvFirstBlock {
  int64_t m_nTimecode = 0;
  bool m_bKey = false;
};

/// The first block of `track` in an indexed Cluster, found by reading the heads of the Cluster's
/// children and seeking over their data; nothing without one, or without a timestamp before it.
std::optional<MkvFirstBlock> FindFirstBlockOfTrack(InputStream& stream,
                                                   const MkvClusterEntry& cluster, uint32_t track);

/// The Clusters from `start` on, found by reading the head of each top-level element and seeking
/// over its data, and the children of a Cluster of unknown size likewise. Empty when no Cluster is
/// found; the index ends at another element of unknown size, at damage or at the end of the file.
std::vector<MkvClusterEntry> BuildClusterIndex(InputStream& stream, uint64_t start);

}  // namespace qx
