// The search for a second, MVC view (ITU-T H.264 Annex H) that shares the PID of an H.264 base
// view: a subset SPS followed by a coded slice extension or a further slice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/stream_info.h"
#include "mpegdemux/transport/partial_read.h"

namespace qx::ts {

class MvcScan {
 public:
  /// Scans one chunk of packets (after what the chunk before left over) for the PID of `video`,
  /// when that record is plain H.264 whose MVC is not known yet. What is found goes into `video`.
  /// The chunk is read only as far as the scan goes.
  void OnChunk(PartialRead& chunk, StreamInfo& video, uint32_t pid, uint32_t stride);

  /// Whether the scan wants another chunk: active, nothing found, fewer than three pictures
  /// counted and fewer than 9 MiB of payload scanned.
  bool WantsMore() const;

 private:
  static constexpr size_t kWindowSize = 376;
  static constexpr size_t kOverlap = 14;

  enum class Copy { kNone, kSubsetSps, kPps };

  /// Scans the packets of `bytes` from `at` on while `at` is below `end`, and answers where it
  /// stopped. Bytes too few for a packet are kept for the next chunk.
  template <class Read>
  size_t ScanPackets(Read& bytes, size_t at, size_t end, StreamInfo& video, uint32_t pid,
                     uint32_t stride);
  /// Whether MVC was found or enough pictures were counted.
  bool IsDone() const;
  // Scans the filled window; true when the scan is done.
  bool ScanWindow(StreamInfo& video);
  void CloseCopy(StreamInfo& video, size_t end);

  bool m_bActive = false;
  bool m_bFound = false;
  bool m_bSubsetSpsSeen = false;
  int32_t m_nPictureCount = 0;
  uint64_t m_nScannedBytes = 0;
  ByteVector m_carry;  // Of the last chunk: fewer than 188 bytes.
  std::array<uint8_t, kWindowSize> m_window{};
  size_t m_nFill = 0;
  Copy m_copy = Copy::kNone;
  size_t m_nCopyStart = 0;
};

}  // namespace qx::ts
