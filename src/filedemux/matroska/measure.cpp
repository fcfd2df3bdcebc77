// What a selection measures: time ranges, bit rates, the frame rate and the first frames.
#include <algorithm>
#include <cstring>
#include <map>
#include <ranges>

#include "base/arithmetic.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/audio_header.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/truehd.h"
#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/normalize.h"
#include "esparse/systems/picture_type.h"
#include "esparse/systems/start_code_scan.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"
#include "esparse/video/sei.h"
#include "filedemux/matroska/mkv_demux.h"
#include "filedemux/matroska/tracks.h"

namespace qx {
namespace {

constexpr uint8_t kStartCode4[] = {0, 0, 0, 1};

// The end of the file that is searched first for the last frames of a track.
constexpr uint64_t kTailSize = 2'097'152;
// The most that a Cluster sampled for its bit rate is read with its head, before its size is known.
constexpr uint64_t kMaxExpectedClusterSize = 2'097'152;
// Frames without a second key frame after which the frame rate is taken from P frames.
constexpr uint32_t kMaxFramesForInterval = 600;

/// The stretches of the file that a search has scanned already. A scan that would start inside
/// one would only find again what was not found there, and a scan that reaches one stops: so
/// however the cue points are ordered, one search reads each stretch once.
class ScannedStretches {
 public:
  bool Covers(uint64_t position) const {
    auto after = m_stretches.upper_bound(position);
    return after != m_stretches.begin() && position < std::prev(after)->second;
  }
  /// Where the first stretch after `position` begins.
  uint64_t NextStart(uint64_t position) const {
    const auto after = m_stretches.upper_bound(position);
    return after == m_stretches.end() ? UINT64_MAX : after->first;
  }
  void Add(uint64_t begin, uint64_t end) {
    if (end <= begin) return;
    // Stretches that touch or overlap the new one merge with it.
    auto first = m_stretches.upper_bound(begin);
    if (first != m_stretches.begin() && std::prev(first)->second >= begin) --first;
    auto last = first;
    while (last != m_stretches.end() && last->first <= end) {
      begin = std::min(begin, last->first);
      end = std::max(end, last->second);
      ++last;
    }
    m_stretches.erase(first, last);
    m_stretches.emplace(begin, end);
  }

 private:
  std::map<uint64_t, uint64_t> m_stretches;  // Begin to end, apart from each other.
};

/// Scans Clusters from `start`, handing each one's frames to `examine` until it answers true;
/// answers whether it did. With `scanned`, the scan ends where a stretch scanned before begins,
/// and the stretch looked at is added to it.
template <class Examine>
bool ScanClusters(InputStream& stream, uint64_t start, ScanBuffer& buffer, uint64_t readLimit,
                  ScannedStretches* scanned, Examine&& examine, bool oneCluster = false,
                  uint64_t expectedSize = 0) {
  const uint64_t stopAt = scanned != nullptr ? scanned->NextStart(start) : UINT64_MAX;
  ClusterScanner scanner(stream, start, buffer, readLimit, stopAt, oneCluster, expectedSize);
  MkvFrameList frames;
  bool done = false;
  while (!done && scanner.Next(frames)) done = examine(frames);
  if (scanned != nullptr) scanned->Add(start, scanner.Position());
  return done;
}

// The head of a Cluster that is tried for a track's first frame before all of the Cluster is read.
constexpr uint64_t kClusterStartSize = 32'768;

const MkvFrame* FirstTimedFrameOf(const MkvFrameList& frames, uint32_t track);

/// The first timed frame of `track` in the Clusters from `start` on, handed to `take` (which
/// answers true). The frames that stand wholly in the head of the first Cluster are those of
/// the whole Cluster up to there: the first frame is mostly found among them.
template <class Take>
bool ScanForFirstFrame(InputStream& stream, uint64_t start, ScanBuffer& buffer,
                       ScannedStretches* scanned, uint32_t track, Take&& take) {
  {
    ClusterScanner scanner(stream, start, buffer);
    MkvFrameList frames;
    // The head of the Cluster, grown (at least twice) to where the frame or the next head that it
    // cuts off may be, up to the whole Cluster.
    for (uint64_t size = kClusterStartSize; size != 0;) {
      const Bytes head = scanner.ClusterStart(size);
      frames.clear();
      ParseCluster(head, frames);
      if (const MkvFrame* frame = FirstTimedFrameOf(frames, track)) return take(*frame);
      if (head.size() < size) break;
      const uint64_t needed = BytesForFirstBlock(head, track);
      size = needed == 0 ? 0 : std::max(needed, 2 * size);
    }
  }
  return ScanClusters(stream, start, buffer, UINT64_MAX, scanned, [&](const MkvFrameList& frames) {
    const MkvFrame* frame = FirstTimedFrameOf(frames, track);
    return frame != nullptr && take(*frame);
  });
}

/// A time in 100 ns of a timestamp in ticks of `scale` nanoseconds.
int64_t RefTimeOf(int64_t ticks, uint64_t scale) {
  return MulDiv64(ticks, static_cast<int64_t>(std::min<uint64_t>(scale, INT64_MAX)), 100);
}

/// Whether SnapDisplayAspectRatio knows a standard ratio near this one.
bool SnapsToStandardAspect(AspectRatio aspect) {
  constexpr AspectRatio kStandard[] = {{5, 4}, {4, 3},   {3, 2},   {16, 9}, {11, 5},
                                       {9, 4}, {47, 20}, {64, 27}, {12, 5}};
  return std::ranges::find(kStandard, SnapDisplayAspectRatio(aspect)) != std::end(kStandard);
}

/// The layout facts of a frame header; the counts and rates of the track entry stand.
void TakeChannelLayout(const AudioHeaderDetail& detail, StreamInfo& audio) {
  audio.m_nAcmod = detail.m_nAcmod;
  audio.m_bLfe = detail.m_bLfe;
  audio.m_nBsid = detail.m_nBsid;
  audio.m_dwChannelMask = detail.m_dwChannelMask;
}

const MkvFrame* FirstTimedFrameOf(const MkvFrameList& frames, uint32_t track) {
  const auto frame = std::ranges::find_if(
      frames, [&](const MkvFrame& f) { return f.m_nTrack == track && f.m_bHasTimecode; });
  return frame == frames.end() ? nullptr : &*frame;
}

}  // namespace

void MKVDemux::TakePicTiming(const AccessUnitInfo& unit, const H264SpsInfo& sps,
                             StreamInfo& video) {
  // Frame doubling and tripling (ITU-T H.264 Table D-1) show each frame two or three times.
  H264PicTimingInfo timing;
  if (!FindH264PicTiming(unit, sps, timing)) return;
  const QXPULLDOWN pulldown = PulldownOfPicStruct(timing.m_nPicStruct);
  if (pulldown == QXPULLDOWN_FRAME_DOUBLING) video.m_fFrameRate /= 2;
  if (pulldown == QXPULLDOWN_FRAME_TRIPLING) video.m_fFrameRate /= 3;
  if (pulldown != QXPULLDOWN_NONE) m_nPulldownMode = pulldown;
}

uint64_t MKVDemux::CueFilePosition(const MkvCuePoint& cue) const {
  return SegmentFilePosition(cue.m_nClusterPosition);
}

void MKVDemux::Measure(InputStream& stream, StreamList& streams) {
  // The selected video, and every audio track without a stated byte rate, have their bit rate
  // measured; the first record of the selected video and of the selected audio are analysed.
  StreamInfo* video = nullptr;
  StreamInfo* audio = nullptr;
  std::vector<uint32_t> measured;
  for (StreamInfo& record : streams) {
    if (record.m_nKind == QXSTREAMKIND_VIDEO && record.m_nStreamID == m_selection->m_nVideoId &&
        m_selection->HasVideo() && video == nullptr) {
      video = &record;
      measured.push_back(record.m_nStreamID);
    }
    if (record.m_nKind != QXSTREAMKIND_AUDIO) continue;
    if (record.m_nBytesPerSec == 0) measured.push_back(record.m_nStreamID);
    if (record.m_nStreamID == m_selection->m_nAudioId && m_selection->HasAudio() &&
        audio == nullptr) {
      audio = &record;
    }
  }
  // The end of the video counts one frame after the last: its duration must be the measured one.
  if (video != nullptr) EstimateFrameRate(stream, *video);
  ComputeTimeRanges(stream);
  const std::vector<int32_t> rates = MeasureBitRates(stream, measured);
  const auto rateOf = [&](uint32_t track) {
    return rates[std::ranges::find(measured, track) - measured.begin()];
  };

  int64_t audioTotal = 0;
  for (StreamInfo& record : streams) {
    if (&record == video) {
      record.m_nBitRate = static_cast<uint32_t>(rateOf(record.m_nStreamID));
      AnalyzeVideoFirstFrame(stream, record);
    }
    if (record.m_nKind != QXSTREAMKIND_AUDIO) continue;
    const int64_t rate =
        record.m_nBytesPerSec > 0 ? int64_t{record.m_nBytesPerSec} * 8 : rateOf(record.m_nStreamID);
    audioTotal = SaturatingAdd(audioTotal, rate);
    if (&record != audio) continue;
    if (record.m_nCodec == QXAUDIOCODEC_MPEG1 || record.m_nCodec == QXAUDIOCODEC_MPEG2) {
      record.m_nHeaderBitRate = static_cast<uint32_t>(rate);
      record.m_nBytesPerSec = static_cast<uint32_t>(rate / 8);
    }
    AnalyzeAudioFirstFrame(stream, record);
  }
  // The video's rate cannot exceed what the file's size leaves after the audio.
  if (video != nullptr && audioTotal > 0 && m_rtVideoStart < m_rtVideoEnd) {
    const double seconds =
        static_cast<double>(m_rtVideoFrameDuration - m_rtVideoStart + m_rtVideoEnd) / 1e7;
    if (seconds > 0) {
      const int64_t fileRate =
          Truncate<int32_t>(static_cast<double>(m_scanBuffer.FileSize(stream)) / seconds);
      const int64_t rest = 8 * fileRate - audioTotal;
      if (rest > 0 && rest < video->m_nBitRate) video->m_nBitRate = static_cast<uint32_t>(rest);
    }
  }
  if (audio == nullptr) m_rtAudioFrameDuration = kNoTime;
  if (video == nullptr) m_rtVideoFrameDuration = kNoTime;
}

void MKVDemux::ComputeTimeRanges(InputStream& stream) {
  FindEndTimesInTail(stream);
  const auto range = [&](uint32_t track, int64_t& start, int64_t& end) {
    start = FindTrackStartTime(stream, track);
    if (start == kNoTime) start = 0;
    if (end == kNoTime) end = FindTrackEndTime(stream, track);
    if (end == kNoTime) end = static_cast<int64_t>(m_nSegmentDuration / 100);
    if (m_nSegmentDuration == 0 && end > 0) m_nSegmentDuration = static_cast<uint64_t>(end) * 100;
  };
  if (m_selection->HasVideo()) range(m_selection->m_nVideoId, m_rtVideoStart, m_rtVideoEnd);
  if (m_selection->HasAudio()) range(m_selection->m_nAudioId, m_rtAudioStart, m_rtAudioEnd);
}

int64_t MKVDemux::FindTrackStartTime(InputStream& stream, uint32_t track) {
  const uint64_t scale = GetTrackTimeScale(track);
  const uint64_t fileSize = m_scanBuffer.FileSize(stream);
  ScannedStretches scanned;
  for (const MkvCuePoint& cue : m_cues) {
    if (cue.m_bEmpty || !cue.m_bHasPositions) continue;
    if (cue.m_nTrack == track) {
      if (!cue.m_bHasTime) continue;
      return RefTimeOf(static_cast<int64_t>(std::min<uint64_t>(cue.m_nTime, INT64_MAX)), scale);
    }
    const uint64_t position = CueFilePosition(cue);
    if (position >= fileSize) break;
    if (scanned.Covers(position)) continue;
    int64_t found = kNoTime;
    if (ScanForFirstFrame(stream, position, m_scanBuffer, &scanned, track,
                          [&](const MkvFrame& frame) {
                            found = RefTimeOf(frame.m_nTimecode, scale);
                            return true;
                          })) {
      return found;
    }
  }
  return kNoTime;
}

int64_t MKVDemux::EndTimeOfCluster(const MkvFrameList& frames, uint32_t track) const {
  const uint64_t scale = GetTrackTimeScale(track);
  uint32_t untimed = 0;
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (frame->m_nTrack != track) continue;
    if (!frame->m_bHasTimecode) {
      ++untimed;
      continue;
    }
    const int64_t time = RefTimeOf(frame->m_nTimecode, scale);
    if (track == m_selection->m_nVideoId && m_selection->HasVideo()) {
      // Frames are stored in decoding order: the last one shown may be among the last few.
      int64_t latest = time;
      int found = 0;
      for (auto earlier = frame + 1; earlier != frames.rend() && found < 5; ++earlier) {
        if (earlier->m_nTrack != track || !earlier->m_bHasTimecode) continue;
        latest = std::max(latest, RefTimeOf(earlier->m_nTimecode, scale));
        ++found;
      }
      return SaturatingAdd(latest, m_rtVideoFrameDuration);
    }
    if (track == m_selection->m_nAudioId && m_selection->HasAudio()) {
      return SaturatingAdd(time, SaturatingMul(untimed + 1, m_rtAudioFrameDuration));
    }
    return time;
  }
  return kNoTime;
}

void MKVDemux::FindEndTimesInTail(InputStream& stream) {
  const uint64_t fileSize = m_scanBuffer.FileSize(stream);
  uint64_t start = fileSize < kTailSize ? m_nOrigin + m_nFirstClusterPos : fileSize - kTailSize;
  start = std::max(start, SegmentFilePosition(0));
  const uint32_t tracks[] = {m_selection->HasVideo() ? m_selection->m_nVideoId : 0,
                             m_selection->HasAudio() ? m_selection->m_nAudioId : 0};
  int64_t* ends[] = {&m_rtVideoEnd, &m_rtAudioEnd};
  bool found[] = {tracks[0] == 0, tracks[1] == 0};
  // A later Cluster's time replaces an earlier one's, so the Clusters are split from the last one
  // back, until each track has its time.
  MkvFrameList frames;
  const auto examine = [&](Bytes cluster) {
    frames.clear();
    ParseCluster(cluster, frames);
    for (size_t i = 0; i < 2; ++i) {
      if (found[i]) continue;
      const int64_t time = EndTimeOfCluster(frames, tracks[i]);
      found[i] = time != kNoTime;
      if (found[i]) *ends[i] = time;
    }
    return found[0] && found[1];
  };
  // Where the Cues and what follows them hold no Cluster, the tail ends where they begin.
  std::optional<uint64_t> clustersEnd;
  const auto tailEnd = [&](uint64_t from) {
    if (!m_bHasCues || m_nCuesFilePos <= from) return fileSize;
    if (!clustersEnd) {
      clustersEnd =
          OnlyBetweenClustersFrom(stream, m_nCuesFileEnd, fileSize) ? m_nCuesFilePos : fileSize;
    }
    return *clustersEnd;
  };
  // The tail's Clusters, from a position on: a Cluster that the end of the file cuts off is not
  // waited for.
  const auto scanTail = [&](uint64_t from) {
    const uint64_t end = tailEnd(from);
    ClusterScanner scanner(stream, from, m_scanBuffer, end - std::min(from, end));
    scanner.ReadWhole();
    std::vector<Bytes> clusters;
    for (Bytes cluster; scanner.NextCluster(cluster);) clusters.push_back(cluster);
    for (auto cluster = clusters.rbegin(); cluster != clusters.rend(); ++cluster) {
      if (examine(*cluster)) return;
    }
  };
  if (m_clusterIndex.empty() && !m_cues.empty()) {
    // The Clusters from the last cue point on are the end of the tail, and often hold both
    // tracks: only the rest of the tail is read when they do not.
    uint64_t lastRelative = 0;
    bool placed = false;
    for (const MkvCuePoint& cue : m_cues) {
      if (cue.m_bEmpty || !cue.m_bHasPositions) continue;
      lastRelative = std::max(lastRelative, cue.m_nClusterPosition);
      placed = true;
    }
    const uint64_t last = placed ? SegmentFilePosition(lastRelative) : 0;
    if (last > start && last < fileSize) {
      // A track that they hold has its time; the rest of the tail, read for the other, holds only
      // earlier Clusters.
      scanTail(last);
      if (found[0] && found[1]) return;
    }
    scanTail(start);
    return;
  }
  // Where Cues are too few, the index says where each Cluster of the tail begins: they are read
  // one by one from the last.
  for (auto cluster = m_clusterIndex.rbegin(); cluster != m_clusterIndex.rend(); ++cluster) {
    if (cluster->m_nPosition < start) break;
    ClusterScanner scanner(stream, cluster->m_nPosition, m_scanBuffer, cluster->m_nTotalSize,
                           UINT64_MAX, true, cluster->m_nTotalSize);
    Bytes data;
    if (!scanner.NextCluster(data)) continue;
    if (examine(data)) return;
  }
  if (m_clusterIndex.empty()) scanTail(start);
}

int64_t MKVDemux::FindTrackEndTime(InputStream& stream, uint32_t track) {
  // Without the track in the tail, from the last cue point back: each scan stops where the one
  // before it began, so no byte is read twice.
  int64_t end = kNoTime;
  uint64_t limit = m_scanBuffer.FileSize(stream);
  for (auto cue = m_cues.rbegin(); cue != m_cues.rend(); ++cue) {
    if (cue->m_bEmpty) continue;
    if (!cue->m_bHasPositions) break;
    const uint64_t position = CueFilePosition(*cue);
    if (position < limit) {
      ScanClusters(stream, position, m_scanBuffer, limit - position, nullptr,
                   [&](const MkvFrameList& frames) {
                     const int64_t time = EndTimeOfCluster(frames, track);
                     if (time != kNoTime) end = time;
                     return false;
                   });
      if (end != kNoTime) return end;
    }
    limit = std::min(limit, position);
  }
  return end;
}

std::vector<int32_t> MKVDemux::MeasureBitRates(InputStream& stream,
                                               std::span<const uint32_t> tracks) {
  // Each track is measured over the same sampled Clusters, which are read once for all.
  struct Sum {
    int64_t sum = 0;
    int64_t counted = 0;
  };
  std::vector<Sum> sums(tracks.size());
  const size_t cues = m_cues.size();
  for (size_t k = 0; k < 3 && !tracks.empty(); ++k) {
    uint64_t position = m_nOrigin;
    // Where the next Cluster is known to begin, the sampled one most likely ends: it is read with
    // its head in one piece.
    uint64_t expectedSize = 0;
    if (cues > 0) {
      const size_t index = (k + 1) * cues / 4;
      const MkvCuePoint& cue = m_cues[index];
      if (cue.m_bEmpty || !cue.m_bHasPositions) continue;
      position = CueFilePosition(cue);
      if (index + 1 < cues && m_cues[index + 1].m_bHasPositions &&
          m_cues[index + 1].m_nClusterPosition > cue.m_nClusterPosition) {
        expectedSize = std::min(m_cues[index + 1].m_nClusterPosition - cue.m_nClusterPosition,
                                kMaxExpectedClusterSize);
      }
    } else if (!m_clusterIndex.empty()) {
      const MkvClusterEntry& cluster = m_clusterIndex[(k + 1) * m_clusterIndex.size() / 4];
      position = cluster.m_nPosition;
      expectedSize = std::min(cluster.m_nTotalSize, kMaxExpectedClusterSize);
    }
    // One Cluster with frames is sampled; running out of data ends the whole measurement.
    bool sampled = false;
    ScanClusters(
        stream, position, m_scanBuffer, UINT64_MAX, nullptr,
        [&](const MkvFrameList& frames) {
          if (frames.empty()) return false;
          sampled = true;
          for (size_t i = 0; i < tracks.size(); ++i) {
            const int32_t rate = BitRateOfCluster(frames, tracks[i]);
            if (rate != 0) {
              sums[i].sum += rate;
              ++sums[i].counted;
            }
          }
          return true;
        },
        /*oneCluster=*/true, expectedSize);
    if (!sampled) break;
  }
  std::vector<int32_t> rates;
  rates.reserve(sums.size());
  for (const Sum& sum : sums) {
    rates.push_back(sum.counted > 0 ? static_cast<int32_t>(sum.sum / sum.counted) : 0);
  }
  return rates;
}

int32_t MKVDemux::BitRateOfCluster(const MkvFrameList& frames, uint32_t track) const {
  if (static_cast<int32_t>(track) <= 0) return 0;
  uint64_t bytes = 0;
  std::optional<int64_t> first;
  int64_t last = 0;
  uint64_t lastBlockBytes = 0;
  for (const MkvFrame& frame : frames) {
    if (frame.m_nTrack != track) continue;
    bytes += frame.m_data.size();
    if (frame.m_bHasTimecode) {
      if (!first) first = frame.m_nTimecode;
      last = frame.m_nTimecode;
      lastBlockBytes = 0;
    }
    lastBlockBytes += frame.m_data.size();
  }
  if (!first) return 0;
  // The bytes of the last block belong to the time after it.
  bytes -= lastBlockBytes;
  const uint64_t ticks = static_cast<uint64_t>(last) - static_cast<uint64_t>(*first);
  const uint64_t scale = GetTrackTimeScale(track);
  const auto ms = static_cast<int32_t>(static_cast<uint32_t>(scale * ticks / 1'000'000));
  if (ms <= 0) return 0;
  return static_cast<int32_t>(MulDiv64(static_cast<int64_t>(bytes), 8000, ms));
}

std::optional<MkvFrame> MKVDemux::FindFirstFrame(InputStream& stream, uint32_t track,
                                                 ByteVector& storage) {
  return m_bHasCues ? FindFirstFrameByCues(stream, track, storage)
                    : FindFirstFrameByClusters(stream, track, storage);
}

namespace {

/// Scans from each start in turn for the first timed frame of a track, whose bytes go to
/// `storage`. A start within what an earlier scan covered is passed over.
template <class Starts>
std::optional<MkvFrame> FirstFrameFrom(InputStream& stream, ScanBuffer& buffer, uint32_t track,
                                       ByteVector& storage, Starts&& starts) {
  std::optional<MkvFrame> found;
  const auto take = [&](const MkvFrame& frame) {
    storage = ToVector(frame.m_data);
    found = frame;
    found->m_data = storage;
    return true;
  };
  ScannedStretches scanned;
  for (const uint64_t position : starts) {
    if (scanned.Covers(position)) continue;
    if (ScanForFirstFrame(stream, position, buffer, &scanned, track, take)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MkvFrame> MKVDemux::FindFirstFrameByCues(InputStream& stream, uint32_t track,
                                                       ByteVector& storage) {
  // From the Clusters of the cue points of any track, in their order.
  const auto placed = [](const MkvCuePoint& cue) { return !cue.m_bEmpty && cue.m_bHasPositions; };
  const auto position = [this](const MkvCuePoint& cue) { return CueFilePosition(cue); };
  return FirstFrameFrom(stream, m_scanBuffer, track, storage,
                        m_cues | std::views::filter(placed) | std::views::transform(position));
}

std::optional<MkvFrame> MKVDemux::FindFirstFrameByClusters(InputStream& stream, uint32_t track,
                                                           ByteVector& storage) {
  return FirstFrameFrom(stream, m_scanBuffer, track, storage,
                        m_clusterIndex | std::views::transform(&MkvClusterEntry::m_nPosition));
}

bool MKVDemux::EstimateFrameInterval(InputStream& stream, StreamInfo& video, double& interval) {
  // Only frames of these codecs tell their picture type; those of any other would be read to the
  // end of the file without ever giving a key frame to count from.
  const QXCODEC codec = video.m_nCodec;
  if (codec != QXVIDEOCODEC_MPEG1 && codec != QXVIDEOCODEC_MPEG2 && codec != QXVIDEOCODEC_H264 &&
      codec != QXVIDEOCODEC_HEVC) {
    return false;
  }
  std::optional<int64_t> firstKey;
  uint32_t count = 0;
  std::optional<int64_t> firstP;
  uint32_t pFrames = 0;
  uint32_t framesBeforeSecondP = 0;
  bool collect = video.m_nCodec == QXVIDEOCODEC_H264 && video.m_aSequenceHeader.empty();
  bool done = false;
  bool found = false;
  ScanClusters(stream, m_nOrigin + m_nFirstClusterPos, m_scanBuffer, UINT64_MAX, nullptr,
               [&](const MkvFrameList& frames) {
                 for (const MkvFrame& frame : frames) {
                   if (frame.m_nTrack != video.m_nStreamID) continue;
                   if (!frame.m_bHasTimecode) break;
                   const PictureType type = GetMatroskaFrameType(video.m_nCodec, frame.m_data,
                                                                 video, nullptr, collect, false);
                   collect = false;
                   const bool key = type == kPictureI || type == kPictureKey;
                   if (!firstKey) {
                     if (key) {
                       firstKey = frame.m_nTimecode;
                       count = 1;
                     }
                     continue;
                   }
                   if (key) {
                     const double step = static_cast<double>(frame.m_nTimecode - *firstKey) / count;
                     if (step > 0) {
                       interval = step;
                       found = true;
                     }
                     done = true;
                     return true;
                   }
                   if (type == kPictureP) {
                     if (++pFrames == 1) firstP = frame.m_nTimecode;
                     if (pFrames == 2) framesBeforeSecondP = count - 1;
                   }
                   ++count;
                 }
                 if (count > kMaxFramesForInterval) {
                   done = true;
                   if (pFrames >= 2 && framesBeforeSecondP > 0) {
                     const double step =
                         static_cast<double>(*firstP - *firstKey) / framesBeforeSecondP;
                     if (step > 0) {
                       interval = step;
                       found = true;
                     }
                   }
                   return true;
                 }
                 return false;
               });
  return done && found;
}

void MKVDemux::EstimateFrameRate(InputStream& stream, StreamInfo& video) {
  // Frame durations shorter than 4 ms are taken for a muxer's guess, and measured.
  if (m_bFrameDurationKnown && video.m_nDefaultDuration > 4'000'000) return;
  m_bFrameDurationKnown = false;
  double interval = 0;
  if (!EstimateFrameInterval(stream, video, interval)) return;
  const auto duration = Truncate<uint64_t>(static_cast<double>(m_nTimecodeScale) * interval);
  if (duration == 0) return;
  m_bFrameDurationKnown = true;
  video.m_nDefaultDuration = duration;
  video.m_fFrameRate = SnapFrameRate(1e9 / static_cast<double>(duration));
  m_rtVideoFrameDuration = static_cast<int64_t>(duration / 100);
}

bool MKVDemux::AnalyzeVideoFirstFrame(InputStream& stream, StreamInfo& video) {
  ByteVector storage;
  const std::optional<MkvFrame> frame = FindFirstFrame(stream, video.m_nStreamID, storage);
  if (!frame) return false;
  const Bytes data = frame->m_data;

  if (video.m_nCodec == QXVIDEOCODEC_H264) return AnalyzeAvcFrame(data, video);
  if (video.m_nCodec == QXVIDEOCODEC_HEVC) {
    if (!m_bHdr || data.empty() || video.m_colour.m_hdr.m_bMasteringDisplay ||
        video.m_nNalLengthSize < 1) {
      return true;
    }
    HdrSeiInfo sei;
    bool any = false;
    const size_t lengthSize = std::min<size_t>(video.m_nNalLengthSize, 8);
    for (size_t at = 0; at + lengthSize < data.size();) {
      const uint64_t length = BigEndianAt(data, at, lengthSize);
      if (length == 0) break;
      const Bytes nal = Slice(data, at + lengthSize, length);
      const uint8_t type = HevcNalTypeOf(U8At(nal, 0));
      if (type == 39 || type == 40) any |= ParseHevcHdrSei(nal, sei);
      if (length > data.size()) break;
      at += lengthSize + length;
    }
    if (any) {
      HdrStaticMetadata& hdr = video.m_colour.m_hdr;
      hdr.m_bContentLightLevel = sei.m_bContentLightLevel;
      hdr.m_nMaxCll = sei.m_nMaxCll;
      hdr.m_nMaxFall = sei.m_nMaxFall;
      hdr.m_bMasteringDisplay = sei.m_bMasteringDisplay;
      hdr.m_aDisplayPrimaries = sei.m_aDisplayPrimaries;
      hdr.m_whitePoint = sei.m_whitePoint;
      hdr.m_nMaxLuminance = sei.m_nMaxLuminance;
      hdr.m_nMinLuminance = sei.m_nMinLuminance;
    }
    return true;
  }

  bool vfwH264 = false;
  if (video.m_nCodec == QXVIDEOCODEC_VFW) {
    // BITMAPINFOHEADER.biCompression.
    const uint32_t fourCC = U32At(video.m_aSequenceHeader.View(), 16);
    if (fourCC == FourCC("H264") || fourCC == FourCC("X264")) {
      video.m_nCodec = QXVIDEOCODEC_H264;
      vfwH264 = true;
    } else if (fourCC == FourCC("XVID") || fourCC == FourCC("DX50")) {
      video.m_nCodec = QXVIDEOCODEC_MPEG4;
    }
  }
  const QXCODEC codec = video.m_nCodec;
  if (codec != QXVIDEOCODEC_MPEG4) {
    const int32_t streamType = codec == QXVIDEOCODEC_MPEG1 || codec == QXVIDEOCODEC_MPEG2
                                   ? kStreamTypeMpeg2Video
                                   : kStreamTypeH264;
    CodecConfiguration config;
    if (!ExtractCodecConfiguration(data, streamType, config)) return false;
    video.m_aSequenceHeader = config.m_sequence;
    video.m_aPictureHeader = config.m_picture;
  }
  if (vfwH264) {
    const AccessUnitInfo unit = ScanH264AccessUnit(data);
    video.m_bXvYcc = HasH264MarkerSei(unit);
    H264SpsInfo sps;
    ParseH264Sps(sps, Tail(video.m_aSequenceHeader.View(), 3));
    video.m_nProfile = H264ProfileCode(sps.profile_idc);
    video.m_nLevel = sps.level_idc;
    video.m_bProgressive = sps.frame_mbs_only_flag != 0;
    TakePicTiming(unit, sps, video);
    TakeVuiColour(sps, video);
    return true;
  }
  if (codec != QXVIDEOCODEC_MPEG1 && codec != QXVIDEOCODEC_MPEG2 && codec != QXVIDEOCODEC_MPEG4) {
    return false;
  }

  VideoHeaderInfo header;
  uint8_t progressive = 1;
  uint8_t xvYcc = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  if (codec == QXVIDEOCODEC_MPEG1) {
    if (!ReadMpegVideoSequenceHeader(video.m_aSequenceHeader.View(), header, kMpegAspectPelRatio)) {
      return false;
    }
    x = header.m_nAspectX;
    y = header.m_nAspectY;
    if (y == 0 || static_cast<double>(x) / y <= 1.0) {
      const AspectRatio normal = NormalizeAspectRatio(header.m_nWidth, header.m_nHeight, x, y);
      x = normal.x;
      y = normal.y;
    }
    video.m_nProfile = header.m_nProfile;
    video.m_nLevel = header.m_nLevel;
    const AspectRatio snapped =
        SnapsToStandardAspect({x, y}) ? SnapDisplayAspectRatio({x, y}) : AspectRatio{1, 1};
    video.m_nAspectX = video.m_nDisplayAspectX = snapped.x;
    video.m_nAspectY = video.m_nDisplayAspectY = snapped.y;
  } else {
    if (codec == QXVIDEOCODEC_MPEG2) {
      const Bytes sequence = video.m_aSequenceHeader.View();
      if (!ReadMpegVideoSequenceHeader(sequence, header, kMpegAspectDisplay)) return false;
      const Bytes after =
          Tail(sequence, static_cast<uint64_t>(std::max(header.m_nHeaderLength, 0)));
      const size_t at = FindStartCode(after);
      if (at == kNotFound) return false;
      const Bytes extension = Tail(after, at);
      if (U8At(extension, 3) == 0xB5) {
        if (extension.size() < 10 || (extension[4] >> 4) != 1) return false;
        ReadMpeg2ProgressiveSequence(extension, progressive);
        header.m_nProfile = extension[4] & 7;
        header.m_nLevel = extension[5] >> 4;
        if (const auto sequenceExtension = ParseMpeg2SequenceExtension(extension)) {
          ExtendPictureSize(header, *sequenceExtension);
        }
        ReadMpeg2XvYccFlag(extension, xvYcc);
      }
    } else if (!ReadMpeg4VolHeader(data, header)) {
      return false;
    }
    x = header.m_nAspectX;
    y = header.m_nAspectY;
    if (x == y) {
      const AspectRatio normal = NormalizeAspectRatio(header.m_nWidth, header.m_nHeight, x, y);
      x = normal.x;
      y = normal.y;
    }
    video.m_nProfile = header.m_nProfile;
    video.m_nLevel = header.m_nLevel;
    if (x > 0 && y > 0) {
      const auto gcd = static_cast<uint32_t>(ComputeGcd(x, y));
      video.m_nAspectX = video.m_nDisplayAspectX = x / gcd;
      video.m_nAspectY = video.m_nDisplayAspectY = y / gcd;
    } else {
      video.m_nAspectX = video.m_nAspectY = video.m_nDisplayAspectX = video.m_nDisplayAspectY = 1;
    }
  }
  video.m_bXvYcc = xvYcc != 0;
  video.m_bProgressive = progressive != 0;
  return true;
}

bool MKVDemux::AnalyzeAvcFrame(Bytes frame, StreamInfo& video) {
  // The frame's length prefixes become start codes (ISO/IEC 14496-15 5.3.2 to ITU-T H.264 B.1),
  // with the bytes that header stripping removed put back in front.
  const size_t lengthSize = std::clamp<size_t>(video.m_nNalLengthSize, 1, 4);
  Bytes stripped;
  if (!video.m_lstEntries.empty()) stripped = video.m_lstEntries.front().m_settings;
  if (stripped.size() > lengthSize) return false;
  ByteVector converted;
  converted.reserve(frame.size() + stripped.size() + 8);
  // The first length field may be partly among the stripped bytes.
  ByteVector first(stripped.begin(), stripped.end());
  Append(first, Head(frame, lengthSize - stripped.size()));
  Bytes rest = Tail(frame, lengthSize - stripped.size());
  for (bool firstUnit = true; firstUnit || rest.size() > lengthSize; firstUnit = false) {
    Bytes lengthField = first;
    if (!firstUnit) {
      lengthField = rest.first(lengthSize);
      rest = rest.subspan(lengthSize);
    }
    if (lengthField.size() < lengthSize) return false;
    const uint64_t length = BigEndianAt(lengthField, 0, lengthSize);
    if (length > rest.size()) return false;
    Append(converted, kStartCode4);
    Append(converted, rest.first(length));
    rest = rest.subspan(length);
  }
  const AccessUnitInfo unit = ScanH264AccessUnit(converted);
  video.m_bXvYcc = HasH264MarkerSei(unit);
  H264SpsInfo sps;
  ParseH264Sps(sps, Tail(video.m_aSequenceHeader.View(), 4));
  TakePicTiming(unit, sps, video);
  return true;
}

void MKVDemux::AnalyzeAudioFirstFrame(InputStream& stream, StreamInfo& audio) {
  // Matroska states a channel count, not a layout: of these codecs the first frame tells it.
  const QXCODEC codec = audio.m_nCodec;
  if (codec != QXAUDIOCODEC_AC3 && codec != QXAUDIOCODEC_EAC3 && codec != QXAUDIOCODEC_TRUEHD &&
      codec != QXAUDIOCODEC_DTS) {
    return;
  }
  ByteVector storage;
  const std::optional<MkvFrame> frame = FindFirstFrame(stream, audio.m_nStreamID, storage);
  // The bytes that header stripping took off every frame stand before it again.
  ByteVector data;
  if (frame) {
    if (!audio.m_lstEntries.empty() && audio.m_lstEntries.front().m_nCompAlgo == kHeaderStripping) {
      data = ToVector(audio.m_lstEntries.front().m_settings);
    }
    Append(data, frame->m_data);
  }
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  bool parsed = false;
  if (codec == QXAUDIOCODEC_DTS) {
    parsed = CheckDtsExtension(data, audio);
  } else if (codec == QXAUDIOCODEC_TRUEHD) {
    const size_t sync = FindTrueHdMajorSync(data);
    parsed = sync != kNotFound &&
             ParseTrueHdMajorSync(Tail(data, sync - kTrueHdAccessUnitHeaderSize), info, detail);
  } else {
    const size_t sync = FindAc3Sync(data);
    parsed = sync != kNotFound && ParseAc3Header(Tail(data, sync), info, detail);
  }
  if (!parsed) {
    audio.m_bNoLayout = true;
    return;
  }
  if (codec != QXAUDIOCODEC_DTS) TakeChannelLayout(detail, audio);
}

bool MKVDemux::CheckDtsExtension(Bytes frame, StreamInfo& audio) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t duration = 0;
  if (!ParseDtsAudioHeader(frame, info, detail, duration)) return false;
  ApplyAudioHeader(info, detail, audio);
  if (detail.m_bHdSubstream) audio.m_nCodec = QXAUDIOCODEC_DTSHD;
  return true;
}

}  // namespace qx
