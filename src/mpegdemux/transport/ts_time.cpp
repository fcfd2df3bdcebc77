#include "mpegdemux/transport/ts_time.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "base/byte_buffer.h"
#include "mpegdemux/transport/ts_packet.h"
#include "probe/signatures.h"

namespace qx::ts {
namespace {

constexpr int kVideoPtsAtHead = 2;
constexpr int kVideoPtsAtTail = 5;
constexpr uint32_t kBisectReadSize = 1'048'576;

// trunc(p / 9.0 x 1000.0), as the scans convert.
int64_t ScanToRefTime(int64_t pts) {
  return Truncate<int64_t>(static_cast<double>(pts) / 9.0 * 1000.0);
}

// A frame duration that is not known adds nothing.
int64_t KnownDuration(int64_t duration) { return std::max<int64_t>(duration, 0); }

}  // namespace

int64_t TimeRange::VideoEndFrom(int64_t pts) const {
  return SaturatingAdd(KnownDuration(m_rtVideoFrameDuration), ScanToRefTime(pts));
}

int64_t TimeRange::AudioEndFrom(int64_t pts) const {
  return SaturatingAdd(KnownDuration(m_rtAudioFrameDuration), ScanToRefTime(pts));
}

TimeRange::Found TimeRange::ScanPtsRange(Bytes data, Direction direction, ScanPids pids,
                                         uint32_t stride) {
  const bool forward = direction == Direction::kForward;
  bool videoFound = pids.m_nVideo == -1;
  bool audioFound = pids.m_nAudio == -1;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    const int64_t pid = packet.Pid();
    if (pid != pids.m_nVideo && pid != pids.m_nAudio) return true;
    const std::optional<int64_t> pts = PacketPts(packet);
    if (!pts) return true;
    if (pid == pids.m_nVideo) {
      if (forward) {
        if (m_rtFirstVideo == -1 || *pts < m_rtFirstVideo) m_rtFirstVideo = *pts;
        videoFound |= ++m_nPtsCount >= kVideoPtsAtHead;
      } else {
        if (*pts > m_rtVideoEnd) m_rtVideoEnd = *pts;
        videoFound |= ++m_nPtsCount >= kVideoPtsAtTail;
      }
    }
    if (pid == pids.m_nAudio) {
      if (forward) {
        if (m_rtFirstAudio == -1 || *pts < m_rtFirstAudio) m_rtFirstAudio = *pts;
      } else {
        m_rtAudioEnd = *pts;  // The last in the buffer.
      }
      audioFound = true;
    }
    return true;
  });
  if (pids.m_nVideo > 0 && videoFound) {
    if (forward && m_rtFirstVideo != -1 && !m_bFirstVideoConverted) {
      m_rtFirstVideo = ScanToRefTime(m_rtFirstVideo);
      m_bFirstVideoConverted = true;
    } else if (!forward && m_rtVideoEnd != -1 && !m_bVideoEndConverted) {
      m_rtVideoEnd = VideoEndFrom(m_rtVideoEnd);
      m_bVideoEndConverted = true;
    }
    m_nPtsCount = 0;
  }
  if (pids.m_nAudio > 0 && audioFound) {
    if (forward && m_rtFirstAudio != -1 && !m_bFirstAudioConverted) {
      m_rtFirstAudio = ScanToRefTime(m_rtFirstAudio);
      m_bFirstAudioConverted = true;
    } else if (!forward && m_rtAudioEnd != -1 && !m_bAudioEndConverted) {
      m_rtAudioEnd = AudioEndFrom(m_rtAudioEnd);
      m_bAudioEndConverted = true;
    }
  }
  return {videoFound, audioFound};
}

void TimeRange::FinishHead() {
  if (m_rtFirstVideo != -1 && !m_bFirstVideoConverted)
    m_rtFirstVideo = ScanToRefTime(m_rtFirstVideo);
  if (m_rtFirstAudio != -1 && !m_bFirstAudioConverted)
    m_rtFirstAudio = ScanToRefTime(m_rtFirstAudio);
  m_bFirstVideoConverted = m_bFirstAudioConverted = true;
}

void TimeRange::Finish() {
  FinishHead();
  if (m_rtVideoEnd != -1 && !m_bVideoEndConverted) m_rtVideoEnd = VideoEndFrom(m_rtVideoEnd);
  if (m_rtAudioEnd != -1 && !m_bAudioEndConverted) m_rtAudioEnd = AudioEndFrom(m_rtAudioEnd);
  m_bVideoEndConverted = m_bAudioEndConverted = true;
}

void TimeRange::Fill(TimeInfo& out) const {
  if (m_rtFirstVideo != -1 || m_rtFirstAudio != -1) {
    out.m_rtStart = m_rtFirstVideo == -1   ? m_rtFirstAudio
                    : m_rtFirstAudio == -1 ? m_rtFirstVideo
                                           : std::min(m_rtFirstVideo, m_rtFirstAudio);
  }
  out.m_rtVideoStart = m_rtFirstVideo;
  out.m_rtAudioStart = m_rtFirstAudio;
  out.m_rtVideoEnd = m_rtVideoEnd;
  out.m_rtAudioEnd = m_rtAudioEnd;
  out.m_nVideoFrameDuration = static_cast<uint32_t>(m_rtVideoFrameDuration);
  out.m_nAudioFrameDuration = static_cast<uint32_t>(m_rtAudioFrameDuration);
}

bool LooksLikeTransportStream(Bytes data) {
  return ProbeTransportStream(data) == QXPROBEFORMAT_MPEG2_TS;
}

std::optional<int64_t> FindTransportStreamEnd(InputStream& stream, int64_t lo, int64_t hi,
                                              int64_t minSpan) {
  if (hi - lo <= minSpan) return std::nullopt;
  ByteBuffer buffer;
  const auto probe = [&](int64_t position) {
    if (!stream.Seek(static_cast<uint64_t>(position))) return std::optional<bool>();
    return std::optional<bool>(LooksLikeTransportStream(ReadUpTo(stream, buffer, kBisectReadSize)));
  };
  const int64_t start = lo;
  while (hi - lo > minSpan) {
    const int64_t mid = lo + (hi - lo) / 2;
    const std::optional<bool> transport = probe(mid);
    if (!transport) return std::nullopt;
    (*transport ? lo : hi) = mid;
  }
  if (lo == start && !probe(lo).value_or(false)) return std::nullopt;
  return hi;
}

int64_t MeasurePidBitRate(Bytes data, uint32_t pid, uint32_t stride) {
  int64_t bytes = 0;
  std::optional<int64_t> smallest;
  std::optional<int64_t> largest;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    if (packet.Pid() != pid || packet.TransportError() || !packet.HasPayload()) return true;
    if (!packet.UnitStart()) {
      bytes += 184;
      return true;
    }
    // The PES header of a packet with a PTS takes 14 bytes at least.
    if (const std::optional<int64_t> pts = PacketPts(packet)) {
      bytes += 179 - int64_t{packet.PayloadOffset()};
      smallest = std::min(smallest.value_or(*pts), *pts);
      largest = std::max(largest.value_or(*pts), *pts);
    }
    return true;
  });
  if (!smallest) return 0;
  const int64_t span = MulDiv64(*largest - *smallest, kRefTimePerSecond, 90'000);
  if (span < 1) return 0;
  return Truncate<int64_t>(static_cast<double>(bytes) * 8.0 / static_cast<double>(span) * 1e7);
}

std::optional<int64_t> ReadPacketPts(Bytes data, uint32_t pid, uint32_t stride) {
  std::optional<int64_t> last;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    if (packet.Pid() != pid) return true;
    if (const std::optional<int64_t> pts = PacketPts(packet)) last = MulDiv64(*pts, 10'000, 90);
    return true;
  });
  return last;
}

}  // namespace qx::ts
