// The time range of a transport stream's selected streams, from the PTS of their PES headers at
// the head and at the tail of the file, and the measures of bit rate that use them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_buffer.h"
#include "base/bytes.h"
#include "base/input_stream.h"
#include "mpegdemux/transport/partial_read.h"
#include "qx/records.h"

namespace qx::ts {

/// The audio byte rate assumed until an audio record tells it.
inline constexpr uint32_t kDefaultAudioByteRate = 24'000;

/// Which streams a scan looks at; -1 for none.
struct ScanPids {
  int64_t m_nVideo = -1;
  int64_t m_nAudio = -1;
};

/// First and last time stamps of the selected streams. The head takes the first few time stamps of
/// each stream in file order and the tail the last few, enough to cover the reordering of pictures;
/// of those, a stamp several seconds away from the others (a damaged PES header) is passed over,
/// and the tail's stamps are unwrapped past the head's across the 33-bit wrap. A stream counts as
/// found once it has been seen often enough (two video PTS at the head, five at the tail, one of
/// audio); its value is then converted to 100 ns, and Finish converts what was seen fewer times.
class TimeRange {
 public:
  enum class Direction { kForward, kBackward };

  /// Time stamps kept of each stream at each end of the file: more pictures than encoders reorder.
  static constexpr size_t kKept = 8;
  /// Whether `count` time stamps of the stream `pid` are all that an end of the file keeps of it;
  /// a stream that is not scanned (-1) wants none.
  static constexpr bool KeepsNoMore(int64_t pid, size_t count) {
    return pid == -1 || count >= kKept;
  }

  /// Whether each selected stream was found (a stream that is not selected counts as found).
  struct Found {
    bool m_bVideo = false;
    bool m_bAudio = false;
    bool Both() const { return m_bVideo && m_bAudio; }
  };

  /// Looks at every packet of `data`, in one pass for both streams; a packet whose PID is both
  /// the video and the audio PID counts for each. Forward scans go from the head of the file on,
  /// backward scans from its end back.
  Found ScanPtsRange(Bytes data, Direction direction, ScanPids pids, uint32_t stride);
  /// The same over a read that is made only as far as the walk goes: a forward scan ends once the
  /// head holds all the time stamps that it keeps of each stream, as no later one could change it.
  Found ScanPtsRange(PartialRead& data, Direction direction, ScanPids pids, uint32_t stride);

  /// Converts the first time stamps that stayed below their threshold, once the head has been
  /// scanned, so that the durations measured at the tail subtract times in one unit.
  void FinishHead();
  /// Converts the values that stayed below their thresholds.
  void Finish();

  /// The spacing of the first video time stamps in presentation order (90 kHz): the frame
  /// duration where the stream states none that is plausible.
  std::optional<int64_t> VideoStampSpacing() const;

  void Fill(TimeInfo& out) const;

  int64_t m_rtVideoDuration = 0;
  int64_t m_rtAudioDuration = 0;
  int64_t m_rtFirstVideo = -1;
  int64_t m_rtFirstAudio = -1;
  int64_t m_rtVideoEnd = -1;
  int64_t m_rtAudioEnd = -1;
  int64_t m_rtVideoFrameDuration = -1;
  int64_t m_rtAudioFrameDuration = -1;

 private:
  /// The time stamps (90 kHz, in file order) of one stream at one end of the file.
  struct Stamps {
    std::vector<int64_t> m_values;
    bool m_bConverted = false;  // The field that they give is in 100 ns.
  };
  template <class Read>
  Found Scan(Read& data, Direction direction, ScanPids pids, uint32_t stride);
  void ConvertHead(const Stamps& stamps, int64_t& first, std::optional<int64_t>& start);
  void ConvertTail(const Stamps& stamps, std::optional<int64_t> start, int64_t frameDuration,
                   int64_t& end);

  Stamps m_videoHead;
  Stamps m_audioHead;
  Stamps m_videoTail;
  Stamps m_audioTail;
  // The first time stamps (90 kHz) that the head gave, past which the tail's are unwrapped.
  std::optional<int64_t> m_nVideoStart;
  std::optional<int64_t> m_nAudioStart;
};

/// How many usable time stamps each PID of `pids` has in `data`.
struct PtsCounts {
  size_t m_nVideo = 0;
  size_t m_nAudio = 0;
};
PtsCounts CountPts(Bytes data, ScanPids pids, uint32_t stride);

/// Bisects [lo, hi] for the end of transport-stream data, until the span is at most `minSpan`:
/// the answer lies within `minSpan` bytes of that end.
std::optional<int64_t> FindTransportStreamEnd(InputStream& stream, int64_t lo, int64_t hi,
                                              int64_t minSpan);

/// The bit rate of one PID over the time stamps of its PES headers in `data`; 0 when it spans no
/// time.
int64_t MeasurePidBitRate(Bytes data, uint32_t pid, uint32_t stride);

/// The last PTS (100 ns) of the PID in `data`.
std::optional<int64_t> ReadPacketPts(Bytes data, uint32_t pid, uint32_t stride);

/// Reads up to `size` bytes from the stream's position, into room no larger than the rest of the
/// file.
inline Bytes ReadUpTo(InputStream& stream, ByteBuffer& buffer, uint64_t size) {
  const uint64_t fileSize = stream.GetSize();
  const uint64_t position = stream.GetPosition();
  const uint64_t rest = position < fileSize ? fileSize - position : 0;
  return stream.ReadInto(buffer.Room(static_cast<size_t>(std::min(size, rest))));
}

/// A position rounded down to a multiple of the stride.
constexpr int64_t FloorToStride(int64_t position, uint32_t stride) {
  return position < 0 ? 0 : position - position % stride;
}

/// Whether the bytes hold transport packets, as the format probe tells them.
bool LooksLikeTransportStream(Bytes data);

}  // namespace qx::ts
