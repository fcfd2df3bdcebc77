// The demultiplexer of Matroska and WebM files (RFC 9559 and the WebM profile of it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/demux.h"
#include "base/stream_info.h"
#include "filedemux/matroska/blocks.h"
#include "filedemux/matroska/cluster_scan.h"
#include "filedemux/matroska/cues.h"
#include "qx/records.h"

namespace libebml {
class EbmlMaster;
}

namespace qx {

struct AccessUnitInfo;
class EbmlReader;
struct H264SpsInfo;
class MkvReadWindow;

/// Reads a Matroska file in two ways. A listing (Parse without a selection) reads the track
/// entries only. A selection (SetSelection, then Parse) also reads the Cues or an index of the
/// Clusters, and measures the selected tracks: key-frame interval, time range, bit rates, and
/// what the first frames tell.
///
/// The head of the file is read through libebml and libmatroska, from a memory window that holds
/// at most the first 10 MiB; Clusters are read and split without them (see ClusterScanner).
class MKVDemux final : public CPDemux {
 public:
  MKVDemux();
  ~MKVDemux() override;

  /// Reads from the stream's position on; true when the Segment had an Info element before its
  /// first Cluster. Records of the supported tracks go to `streams`, in the order of the file.
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;
  QXPULLDOWN GetPulldownMode() const override { return m_nPulldownMode; }
  float GetMaxKeyFrameInterval() const override { return m_fMaxKeyInterval; }

  /// Names the tracks to measure; a track of 0 (or a negative one) selects nothing of its kind.
  void SetSelection(uint32_t videoTrack, uint32_t videoType, uint32_t audioTrack,
                    uint32_t audioType);
  const std::optional<StreamSelection>& Selection() const { return m_selection; }

  /// The segment duration in 100 ns.
  int64_t GetDuration() const { return static_cast<int64_t>(m_nSegmentDuration / 100); }
  /// Fills the time fields of `times` for a selection; nothing without one.
  void GetTimeRange(TimeInfo& times) const;
  bool IsHdr() const { return m_bHdr; }

  /// Copies the number of tracks of each kind, and their track numbers where the caller gives
  /// room for as many; any pointer may be null.
  bool GetTrackNumbers(uint32_t* videoCount, uint32_t* videoTracks, uint32_t* audioCount,
                       uint32_t* audioTracks, uint32_t* subtitleCount,
                       uint32_t* subtitleTracks) const;
  std::span<const uint32_t> VideoTracks() const { return m_videoTracks; }
  std::span<const uint32_t> AudioTracks() const { return m_audioTracks; }
  std::span<const uint32_t> SubtitleTracks() const { return m_subtitleTracks; }

  /// Nanoseconds per timestamp tick of a track; 0 for a track that the file does not have.
  uint64_t GetTrackTimeScale(uint32_t track) const;

  /// Whether the file has Cues with at least one cue point.
  bool HasCues() const { return !m_cues.empty(); }

  /// A cue point of one track: where its Cluster begins in the file, and its time in 100 ns.
  struct CuePosition {
    uint64_t m_nClusterPosition = 0;
    int64_t m_rtTime = 0;
  };
  struct CuePointsAround {
    std::optional<CuePosition> atOrAfter;  // The earliest at or after the time.
    std::optional<CuePosition> before;     // The latest before it.
  };
  /// The cue points of `track` on either side of `time` (100 ns), where a seek would start.
  CuePointsAround FindCuePointsAround(uint32_t track, int64_t time) const;

  /// Matroska has nothing to find in a further piece of the file.
  bool ProbeBuffer(Bytes /*data*/, StreamList* /*streams*/) override { return false; }

  // What the parse found, for its callers and tests.
  uint64_t SegmentDataPosition() const { return m_nSegmentDataPos; }
  uint64_t SegmentDuration() const { return m_nSegmentDuration; }  // In ns.
  uint64_t TimecodeScale() const { return m_nTimecodeScale; }
  uint64_t FirstClusterPosition() const { return m_nFirstClusterPos; }
  const std::vector<MkvCuePoint>& CuePoints() const { return m_cues; }
  const std::vector<MkvClusterEntry>& ClusterIndex() const { return m_clusterIndex; }

 private:
  struct TrackScale {
    uint32_t track = 0;
    uint64_t factor = 1;  // TrackTimecodeScale, truncated.
  };

  /// An entry of a SeekHead that names an element that the parse looks for.
  enum class SeekTarget : uint8_t { kSeekHead, kInfo, kTracks, kCues };
  struct SeekEntry {
    SeekTarget m_target = SeekTarget::kSeekHead;
    uint64_t m_nLocation = 0;  // Relative to the Segment's data.
  };

  // The head of the file (mkv_demux.cpp). The walk answers the Tracks element it read.
  std::unique_ptr<libebml::EbmlMaster> WalkFirstLevel(EbmlReader& reader, InputStream& stream,
                                                      uint64_t limit);
  void ParseInfo(const libebml::EbmlMaster& info);
  void TakeInfo(std::optional<uint64_t> scale, std::optional<double> duration);
  void TakeSeekHead(const libebml::EbmlMaster& seekHead);
  void AddSeekEntry(uint64_t id, uint64_t location);
  // The same from the element's data, in the common layout only; false for any other, which
  // libebml reads instead.
  bool ReadInfoData(Bytes data);
  bool ReadSeekHeadData(Bytes data);
  void TakeCues(Bytes cues, uint64_t position, uint64_t end);
  void FollowSeekHead(InputStream& stream, MkvReadWindow& window,
                      std::unique_ptr<libebml::EbmlMaster>& tracks);
  uint64_t SegmentFilePosition(uint64_t relative) const;
  void MeasureKeyFrameInterval(InputStream& stream);
  void BuildTrackNumberArrays(const StreamList& streams);

  // Track entries (tracks.cpp, video_track.cpp). Each answers a record for a supported codec.
  std::optional<StreamInfo> ParseTrackEntry(const libebml::EbmlMaster& entry);
  std::optional<StreamInfo> ParseAudioTrack(const libebml::EbmlMaster& entry, uint32_t number,
                                            const std::string& codecId);
  std::optional<StreamInfo> ParseSubtitleTrack(const libebml::EbmlMaster& entry, uint32_t number,
                                               const std::string& codecId);
  std::optional<StreamInfo> ParseVideoTrack(const libebml::EbmlMaster& entry, uint32_t number,
                                            const std::string& codecId);
  void ParseVideoElement(const libebml::EbmlMaster& video, StreamInfo& record);

  // Measurements of a selection (measure.cpp).
  void Measure(InputStream& stream, StreamList& streams);
  void ComputeTimeRanges(InputStream& stream);
  int64_t FindTrackStartTime(InputStream& stream, uint32_t track);
  void FindEndTimesInTail(InputStream& stream);
  int64_t FindTrackEndTime(InputStream& stream, uint32_t track);
  int64_t EndTimeOfCluster(const MkvFrameList& frames, uint32_t track) const;
  std::vector<int32_t> MeasureBitRates(InputStream& stream, std::span<const uint32_t> tracks);
  int32_t BitRateOfCluster(const MkvFrameList& frames, uint32_t track) const;
  std::optional<MkvFrame> FindFirstFrame(InputStream& stream, uint32_t track, ByteVector& storage);
  std::optional<MkvFrame> FindFirstFrameByCues(InputStream& stream, uint32_t track,
                                               ByteVector& storage);
  std::optional<MkvFrame> FindFirstFrameByClusters(InputStream& stream, uint32_t track,
                                                   ByteVector& storage);
  void EstimateFrameRate(InputStream& stream, StreamInfo& video);
  bool AnalyzeVideoFirstFrame(InputStream& stream, StreamInfo& video);
  bool EstimateFrameInterval(InputStream& stream, StreamInfo& video, double& interval);
  bool AnalyzeAvcFrame(Bytes frame, StreamInfo& video);
  void TakePicTiming(const AccessUnitInfo& unit, const H264SpsInfo& sps, StreamInfo& video);
  void AnalyzeAudioFirstFrame(InputStream& stream, StreamInfo& audio);
  bool CheckDtsExtension(Bytes frame, StreamInfo& audio);
  uint64_t CueFilePosition(const MkvCuePoint& cue) const;

  uint64_t m_nOrigin = 0;  // The file position at which Parse began.
  uint64_t m_nSegmentDataPos = 0;
  uint64_t m_nSegmentDuration = 0;
  uint64_t m_nTimecodeScale = 1'000'000;
  bool m_bInfo = false;
  bool m_bHasCues = false;
  uint64_t m_nCuesFilePos = 0;  // Where the Cues element begins in the file,
  uint64_t m_nCuesFileEnd = 0;  // and where it ends.
  std::vector<MkvCuePoint> m_cues;
  std::vector<TrackScale> m_trackScales;
  std::vector<SeekEntry> m_seekEntries;       // Of the last SeekHead read.
  std::vector<uint64_t> m_seekHeadPositions;  // In the file; read already.
  std::optional<StreamSelection> m_selection;
  int32_t m_nVideoTrackCount = 0;
  int32_t m_nAudioTrackCount = 0;
  int32_t m_nSubtitleTrackCount = 0;
  std::vector<uint32_t> m_videoTracks;
  std::vector<uint32_t> m_audioTracks;
  std::vector<uint32_t> m_subtitleTracks;
  int64_t m_rtVideoFrameDuration = kNoTime;
  int64_t m_rtAudioFrameDuration = kNoTime;
  int64_t m_rtVideoStart = kNoTime;
  int64_t m_rtAudioStart = kNoTime;
  int64_t m_rtVideoEnd = kNoTime;
  int64_t m_rtAudioEnd = kNoTime;
  std::vector<MkvClusterEntry> m_clusterIndex;
  QXPULLDOWN m_nPulldownMode = QXPULLDOWN_NONE;
  bool m_bHdr = false;
  float m_fMaxKeyInterval = kNoKeyFrameInterval;
  bool m_bFrameDurationKnown = false;
  uint64_t m_nFirstClusterPos = 0;
  ScanBuffer m_scanBuffer;  // Shared by the scans of Parse, and released after them.
};

}  // namespace qx
