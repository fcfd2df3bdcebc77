/*
 * Collects the 90 kHz PTS of the selected streams at both ends of a transport stream and turns
 * them into start and end times in 100 ns. Scan is the core: it adds stamps to the head or tail
 * lists and converts a stream's time once enough are held; FinishHead and Finish convert the rest.
 * The head has to be converted before the tail, which is unwrapped against the head's start. A
 * flag on each list then fixes its result. The free functions share none of this state; they
 * measure bit rate, count or read stamps, and bisect for the end of the transport data.
 */
#include "mpegdemux/transport/ts_time.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "base/byte_buffer.h"
#include "esparse/systems/pes.h"
#include "mpegdemux/transport/ts_packet.h"
#include "probe/signatures.h"

namespace qx::ts {
namespace {

constexpr int kVideoPtsAtHead = 2;
constexpr int kVideoPtsAtTail = 5;
// How far a time stamp may lie from the others at the same end of the file.
constexpr int64_t kMaxStampJump = int64_t{10} * 90'000;
constexpr uint32_t kBisectReadSize = 1'048'576;

// trunc(p / 9.0 x 1000.0), as the scans convert.
int64_t ScanToRefTime(int64_t pts) {
  // One second, 90,000 ticks, gives 90,000 / 9 x 1000 = 10,000,000 units of 100 ns.
  return Truncate<int64_t>(static_cast<double>(pts) / 9.0 * 1000.0);
}

// The time stamps of a stream that agree with one another: those within a few seconds of their
// median. One PES header damaged by a transmission error gives a stamp far away from the rest.
std::vector<int64_t> Agreeing(std::vector<int64_t> values) {
  if (values.empty()) return values;
  std::vector<int64_t> sorted = values;
  std::ranges::sort(sorted);
  // For an even count this is the lower of the two middle values. It is one of the stamps itself,
  // so a non-empty input never comes back empty. Of 0, 3,003 and 5,000,000 the median is 3,003,
  // and the last, more than 900,000 away, is dropped.
  const int64_t median = sorted[(sorted.size() - 1) / 2];
  std::erase_if(values, [&](int64_t value) {
    return value > median + kMaxStampJump || value < median - kMaxStampJump;
  });
  return values;
}

}  // namespace

TimeRange::Found TimeRange::ScanPtsRange(Bytes data, Direction direction, ScanPids pids,
                                         uint32_t stride) {
  HeldBytes whole{data};
  return Scan(whole, direction, pids, stride);
}

TimeRange::Found TimeRange::ScanPtsRange(PartialRead& data, Direction direction, ScanPids pids,
                                         uint32_t stride) {
  return Scan(data, direction, pids, stride);
}

template <class Read>
TimeRange::Found TimeRange::Scan(Read& data, Direction direction, ScanPids pids, uint32_t stride) {
  const bool forward = direction == Direction::kForward;
  std::vector<int64_t> video;
  std::vector<int64_t> audio;
  const auto full = [&](int64_t pid, const Stamps& head, const std::vector<int64_t>& found) {
    return KeepsNoMore(pid, head.m_values.size() + found.size());
  };
  ForEachHeldPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    const int64_t pid = packet.Pid();
    if (pid != pids.m_nVideo && pid != pids.m_nAudio) return true;
    const std::optional<int64_t> pts = PacketPts(packet);
    if (!pts) return true;
    // A forward scan stops adding at kKept, counting what earlier calls left. A backward scan
    // takes every stamp, since the ones wanted are the last of the chunk; `take` trims the list
    // afterwards.
    if (pid == pids.m_nVideo && (!forward || !full(pid, m_videoHead, video))) video.push_back(*pts);
    if (pid == pids.m_nAudio && (!forward || !full(pid, m_audioHead, audio))) audio.push_back(*pts);
    // A forward scan ends once the head holds all that it keeps of each stream.
    const bool headFull = forward && full(pids.m_nVideo, m_videoHead, video) &&
                          full(pids.m_nAudio, m_audioHead, audio);
    return !headFull;
  });
  // The head grows after what it holds; the tail, read from the end back, before it.
  const auto take = [&](Stamps& stamps, std::vector<int64_t>& found) {
    if (forward) {
      stamps.m_values.insert(stamps.m_values.end(), found.begin(), found.end());
    } else {
      found.insert(found.end(), stamps.m_values.begin(), stamps.m_values.end());
      // The earliest go first: 6 found in front of 5 held make 11, and the first 3 are dropped.
      if (found.size() > kKept) found.erase(found.begin(), found.end() - kKept);
      stamps.m_values = std::move(found);
    }
  };
  Stamps& videoStamps = forward ? m_videoHead : m_videoTail;
  Stamps& audioStamps = forward ? m_audioHead : m_audioTail;
  take(videoStamps, video);
  take(audioStamps, audio);

  // The thresholds count the stamps gathered over all calls so far, before Agreeing drops any.
  const int videoWanted = forward ? kVideoPtsAtHead : kVideoPtsAtTail;
  const bool videoFound =
      pids.m_nVideo == -1 || videoStamps.m_values.size() >= static_cast<size_t>(videoWanted);
  const bool audioFound = pids.m_nAudio == -1 || !audioStamps.m_values.empty();
  // A stream that is not selected (-1) counts as found but has nothing to convert.
  if (pids.m_nVideo > 0 && videoFound) {
    if (forward) {
      ConvertHead(m_videoHead, m_rtFirstVideo, m_nVideoStart);
    } else {
      // The frame duration is added at this moment, so it has to be set before the tail reaches
      // its threshold; a later change does not move the end time.
      ConvertTail(m_videoTail, m_nVideoStart, m_rtVideoFrameDuration, m_rtVideoEnd);
    }
    // The converted time is now fixed. Later forward scans may still add stamps up to kKept, and
    // VideoStampSpacing uses those too.
    videoStamps.m_bConverted = true;
  }
  if (pids.m_nAudio > 0 && audioFound) {
    if (forward) {
      ConvertHead(m_audioHead, m_rtFirstAudio, m_nAudioStart);
    } else {
      ConvertTail(m_audioTail, m_nAudioStart, m_rtAudioFrameDuration, m_rtAudioEnd);
    }
    audioStamps.m_bConverted = true;
  }
  return {videoFound, audioFound};
}

void TimeRange::ConvertHead(const Stamps& stamps, int64_t& first, std::optional<int64_t>& start) {
  if (stamps.m_bConverted) return;
  const std::vector<int64_t> values = Agreeing(stamps.m_values);
  if (values.empty()) return;
  // The smallest stamp, not the first, because pictures are sent in decoding order: of 9,009,
  // 3,003 and 6,006 the start is 3,003.
  start = std::ranges::min(values);
  first = ScanToRefTime(*start);
}

void TimeRange::ConvertTail(const Stamps& stamps, std::optional<int64_t> start,
                            int64_t frameDuration, int64_t& end) {
  if (stamps.m_bConverted) return;
  std::vector<int64_t> values = stamps.m_values;
  // Unwrapping has to come before Agreeing: until then, stamps on either side of the wrap lie
  // almost 2^33 apart, and one side would be dropped as outliers. Without a head stamp the values
  // stay as read.
  if (start) {
    for (int64_t& value : values) value = UnwrapEndTimeStamp(*start, value);
  }
  values = Agreeing(std::move(values));
  if (values.empty()) return;
  // A frame duration that is not known adds nothing.
  end = SaturatingAdd(std::max<int64_t>(frameDuration, 0), ScanToRefTime(std::ranges::max(values)));
}

void TimeRange::FinishHead() {
  ConvertHead(m_videoHead, m_rtFirstVideo, m_nVideoStart);
  ConvertHead(m_audioHead, m_rtFirstAudio, m_nAudioStart);
  // The flags are set even for a list without stamps, so a scan made after this call can no longer
  // set the first times.
  m_videoHead.m_bConverted = m_audioHead.m_bConverted = true;
}

void TimeRange::Finish() {
  // The tail conversions below need the start values that this sets.
  FinishHead();
  ConvertTail(m_videoTail, m_nVideoStart, m_rtVideoFrameDuration, m_rtVideoEnd);
  ConvertTail(m_audioTail, m_nAudioStart, m_rtAudioFrameDuration, m_rtAudioEnd);
  m_videoTail.m_bConverted = m_audioTail.m_bConverted = true;
}

// Takes the median step between the distinct stamps in ascending order, so that a missing picture
// does not distort it: 0, 3,003, 6,006, 9,009 and 15,015 have the steps 3,003 three times and
// 6,006 once, and give 3,003. Repeated stamps are removed first, as they would add steps of 0.
std::optional<int64_t> TimeRange::VideoStampSpacing() const {
  std::vector<int64_t> values = Agreeing(m_videoHead.m_values);
  std::ranges::sort(values);
  const auto [last, end] = std::ranges::unique(values);
  values.erase(last, end);
  if (values.size() < 2) return std::nullopt;
  std::vector<int64_t> steps;
  for (size_t i = 1; i < values.size(); ++i) steps.push_back(values[i] - values[i - 1]);
  std::ranges::nth_element(steps, steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2));
  return steps[steps.size() / 2];
}

void TimeRange::Fill(TimeInfo& out) const {
  // With neither start known, out.m_rtStart keeps the value it came with.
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

// Bisection needs transport data in front and other data behind it. `lo` moves only to positions
// that probe as transport data and `hi` only to those that do not, so the end stays between them.
// `minSpan` must be at least 1: at a span of 1 the middle equals `lo`, which could then stop
// moving.
std::optional<int64_t> FindTransportStreamEnd(InputStream& stream, int64_t lo, int64_t hi,
                                              int64_t minSpan) {
  if (hi - lo <= minSpan) return std::nullopt;
  ByteBuffer buffer;
  const auto probe = [&](int64_t position) {
    // An empty result is a failed seek, which ends the search; false means that the bytes there
    // are not transport data.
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
  // If `lo` never moved, nothing has yet shown transport data at the start, so it is probed now.
  // Otherwise `hi` would be returned for a range that holds none.
  if (lo == start && !probe(lo).value_or(false)) return std::nullopt;
  return hi;
}

int64_t MeasurePidBitRate(Bytes data, uint32_t pid, uint32_t stride) {
  int64_t bytes = 0;
  std::optional<int64_t> first;
  std::optional<int64_t> smallest;
  std::optional<int64_t> largest;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    if (packet.Pid() != pid || packet.TransportError() || !packet.HasPayload()) return true;
    if (!packet.UnitStart()) {
      bytes += 184;
      return true;
    }
    // The PES header of a packet with a PTS takes 14 bytes at least. Stamps after a wrap of
    // the 33-bit clock continue the first.
    const std::optional<Bytes> field = PacketPtsField(packet);
    if (!field) return true;
    bytes += 179 - int64_t{packet.PayloadOffset()};
    if (std::optional<int64_t> pts = DecodePtsField(*field)) {
      // Unwrapped before it is compared, so that a wrap inside the data does not turn the span
      // into nearly the whole clock range.
      if (first) *pts = UnwrapEndTimeStamp(*first, *pts);
      first = first.value_or(*pts);
      smallest = std::min(smallest.value_or(*pts), *pts);
      largest = std::max(largest.value_or(*pts), *pts);
    }
    return true;
  });
  if (!smallest) return 0;
  const int64_t span = MulDiv64(*largest - *smallest, kRefTimePerSecond, 90'000);
  // A single stamp, or equal ones, span no time, and the division below needs a span above 0.
  if (span < 1) return 0;
  // 1,000,000 bytes over 20,000,000 units (2 s) give 8,000,000 / 20,000,000 x 10,000,000 =
  // 4,000,000 bit/s.
  return Truncate<int64_t>(static_cast<double>(bytes) * 8.0 / static_cast<double>(span) * 1e7);
}

PtsCounts CountPts(Bytes data, ScanPids pids, uint32_t stride) {
  PtsCounts counts;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    const int64_t pid = packet.Pid();
    if ((pid == pids.m_nVideo || pid == pids.m_nAudio) && PacketPts(packet)) {
      counts.m_nVideo += pid == pids.m_nVideo;
      counts.m_nAudio += pid == pids.m_nAudio;
    }
    return true;
  });
  return counts;
}

std::optional<int64_t> ReadPacketPts(Bytes data, uint32_t pid, uint32_t stride) {
  std::optional<int64_t> last;
  ForEachPacket(data, 0, stride, stride, [&](const TsPacket& packet, size_t) {
    if (packet.Pid() != pid) return true;
    // Each stamp replaces the one before, so the result is the last in file order, which with
    // reordered pictures need not be the greatest. No wrap is undone here.
    if (const std::optional<int64_t> pts = PacketPts(packet)) last = MulDiv64(*pts, 10'000, 90);
    return true;
  });
  return last;
}

}  // namespace qx::ts
