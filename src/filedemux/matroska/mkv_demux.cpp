#include "filedemux/matroska/mkv_demux.h"

#include <matroska/KaxCluster.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxInfoData.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTracks.h>

#include <algorithm>
#include <bit>
#include <span>

#include "filedemux/matroska/ebml_reader.h"
#include "filedemux/matroska/elements.h"
#include "filedemux/matroska/read_window.h"

namespace qx {

using namespace libmatroska;
using mkv::IsA;
using mkv::UIntChild;

namespace {

// A chain of SeekHeads is followed this far at most.
constexpr size_t kMaxSeekHeads = 16;

uint64_t SaturatingSum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

std::unique_ptr<libebml::EbmlMaster> AsMaster(EbmlElementPtr element) {
  return std::unique_ptr<libebml::EbmlMaster>(static_cast<libebml::EbmlMaster*>(element.release()));
}

/// The element of class T at a file position, loaded whole into the window restarted there;
/// the window's file pointer stands at its data.
template <class T>
EbmlElementPtr LoadElementAt(InputStream& stream, MkvReadWindow& window, uint64_t position) {
  if (!stream.Seek(position) || stream.GetPosition() != position) return nullptr;
  window.Restart();
  if (!FillWindow(window, stream, 16, kMkvWindowSize, kMkvHeadReadAhead)) return nullptr;
  EbmlElementPtr element = EbmlReader(window).FindId(EBML_INFO(T));
  if (!element || !element->IsFiniteSize() ||
      !FillWindow(window, stream, element->GetSize(), kMkvWindowSize, kMkvHeadReadAhead)) {
    return nullptr;
  }
  return element;
}

// RFC 9559 5.1.2 and 5.1.1: the children of Info and of a SeekHead that the parse reads, the
// others that writers put there, and EBML's Void and CRC-32 (RFC 8794 11.3).
constexpr uint32_t kTimestampScaleId = 0x2AD7B1;
constexpr uint32_t kDurationId = 0x4489;
constexpr uint32_t kInfoChildren[] = {
    kTimestampScaleId, kDurationId, 0x4D80, 0x5741, 0x73A4, 0x4461, 0x7BA9, 0x7384, 0xEC, 0xBF};
constexpr uint32_t kSeekId = 0x4DBB;
constexpr uint32_t kSeekIdId = 0x53AB;
constexpr uint32_t kSeekPositionId = 0x53AC;
constexpr uint32_t kSeekHeadChildren[] = {kSeekId, 0xEC, 0xBF};
constexpr uint32_t kSeekChildren[] = {kSeekIdId, kSeekPositionId, 0xEC, 0xBF};

/// Calls `visit` (ID, value) for the children of a master's data, while it answers true; false
/// at a child that it refuses, that has an unknown size or runs past the data, or whose ID is not
/// among `known`.
template <class Visit>
bool ForEachKnownChild(Bytes data, std::span<const uint32_t> known, Visit&& visit) {
  while (!data.empty()) {
    const auto head = ParseEbmlHead(data);
    if (!head || head->unknownSize || head->size > data.size() - head->headSize ||
        std::ranges::count(known, head->id) == 0 ||
        !visit(head->id, data.subspan(head->headSize, head->size))) {
      return false;
    }
    data = data.subspan(head->headSize + head->size);
  }
  return true;
}

/// An unsigned integer of 1 to 8 bytes (RFC 8794 7.2); other sizes are left to libebml.
std::optional<uint64_t> SmallUnsigned(Bytes value) {
  if (value.empty() || value.size() > 8) return std::nullopt;
  return BigEndianAt(value, 0, value.size());
}

}  // namespace

MKVDemux::MKVDemux() = default;
MKVDemux::~MKVDemux() = default;

void MKVDemux::SetSelection(uint32_t videoTrack, uint32_t videoType, uint32_t audioTrack,
                            uint32_t audioType) {
  m_selection = StreamSelection{videoTrack, audioTrack, videoType, audioType};
}

uint64_t MKVDemux::SegmentFilePosition(uint64_t relative) const {
  return SaturatingSum(SaturatingSum(m_nOrigin, m_nSegmentDataPos), relative);
}

bool MKVDemux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* /*ids*/) {
  // Window offsets count from here; a file that starts elsewhere than at 0 is read as if it
  // began at this position.
  m_nOrigin = stream.GetPosition();
  auto window = std::make_unique<MkvReadWindow>();
  if (!window->Ready() ||
      ReadEbmlDocType(*window, stream, kMkvHeadReadAhead) == EbmlDocType::kOther) {
    return false;
  }

  // RFC 9559 4.5: the Segment follows the EBML header.
  EbmlReader reader(*window);
  if (!FillWindow(*window, stream, 16, kMkvWindowSize, kMkvHeadReadAhead)) return false;
  const EbmlElementPtr segment = reader.FindId(EBML_INFO(KaxSegment));
  if (!segment) return false;
  m_nSegmentDataPos = reader.Position();
  const uint64_t limit = segment->IsFiniteSize()
                             ? SaturatingSum(m_nSegmentDataPos, segment->GetSize())
                             : kMkvWindowSize;
  std::unique_ptr<libebml::EbmlMaster> tracks = WalkFirstLevel(reader, stream, limit);
  // What the first level did not hold before the first Cluster, the SeekHead may name.
  FollowSeekHead(stream, *window, tracks);

  // With a selection the records are needed for the measurements, whether or not the caller
  // asked for them.
  StreamList own;
  StreamList* records = streams != nullptr ? streams : m_selection ? &own : nullptr;
  if (tracks) {
    for (const libebml::EbmlElement* child : *tracks) {
      if (!IsA<KaxTrackEntry>(*child)) continue;
      auto record = ParseTrackEntry(static_cast<const libebml::EbmlMaster&>(*child));
      if (record && records != nullptr) records->AddHead(std::move(*record));
    }
    if (records != nullptr) BuildTrackNumberArrays(*records);
  }
  if (!m_selection || !tracks) return m_bInfo;

  window.reset();  // What follows reads Clusters, without the window.
  MeasureKeyFrameInterval(stream);
  if (m_nVideoTrackCount < 1) m_selection->m_nVideoId = m_selection->m_nVideoType = 0;
  if (m_nAudioTrackCount < 1) m_selection->m_nAudioId = m_selection->m_nAudioType = 0;
  Measure(stream, *records);
  m_scanBuffer = {};
  return m_bInfo;
}

std::unique_ptr<libebml::EbmlMaster> MKVDemux::WalkFirstLevel(EbmlReader& reader,
                                                              InputStream& stream, uint64_t limit) {
  MkvReadWindow& window = reader.Window();
  std::unique_ptr<libebml::EbmlMaster> tracks;
  bool seekHeadRead = false;
  while (FillWindow(window, stream, 16, kMkvWindowSize, kMkvHeadReadAhead)) {
    // An unknown size is allowed on a Cluster only, which ends the walk in any case.
    EbmlElementPtr element = reader.Next(EBML_CLASS_CONTEXT(KaxSegment), limit, true);
    if (!element) break;
    if (IsA<KaxCluster>(*element)) {
      m_nFirstClusterPos = element->GetElementPosition();
      break;
    }
    if (!element->IsFiniteSize()) break;
    const bool kept = IsA<KaxInfo>(*element) || (IsA<KaxSeekHead>(*element) && !seekHeadRead) ||
                      (IsA<KaxTracks>(*element) && !tracks) ||
                      (IsA<KaxCues>(*element) && !m_bHasCues);
    if (!kept) {
      // Stepped over: the stream seeks past it, and nothing more of it is read than what came
      // with the last read.
      const uint64_t end = reader.GetEndPosition(*element);
      if (end > window.LoadedEnd() && !stream.Seek(SaturatingSum(m_nOrigin, end))) break;
      window.SkipData(end);
      continue;
    }
    if (!FillWindow(window, stream, element->GetSize(), kMkvWindowSize, kMkvHeadReadAhead)) break;
    if (IsA<KaxCues>(*element)) {
      TakeCues(reader.DataOf(*element), SaturatingSum(m_nOrigin, element->GetElementPosition()),
               SaturatingSum(m_nOrigin, reader.GetEndPosition(*element)));
      reader.Seek(reader.GetEndPosition(*element));
      continue;
    }
    // Info and a SeekHead in the common layout are read from their bytes, without a library
    // object for each child.
    if (reader.IsLoaded(*element)) {
      const Bytes data = reader.DataOf(*element);
      const uint64_t end = reader.GetEndPosition(*element);
      if (IsA<KaxInfo>(*element) && ReadInfoData(data)) {
        m_bInfo = true;
        reader.Seek(end);
        continue;
      }
      if (IsA<KaxSeekHead>(*element) && ReadSeekHeadData(data)) {
        seekHeadRead = true;
        m_seekHeadPositions.push_back(SaturatingSum(m_nOrigin, element->GetElementPosition()));
        reader.Seek(end);
        continue;
      }
    }
    auto master = AsMaster(std::move(element));
    reader.ReadMaster(*master);
    if (IsA<KaxInfo>(*master)) {
      ParseInfo(*master);
      m_bInfo = true;
    } else if (IsA<KaxSeekHead>(*master)) {
      seekHeadRead = true;
      m_seekHeadPositions.push_back(SaturatingSum(m_nOrigin, master->GetElementPosition()));
      TakeSeekHead(*master);
    } else {
      tracks = std::move(master);
    }
  }
  return tracks;
}

void MKVDemux::ParseInfo(const libebml::EbmlMaster& info) {
  TakeInfo(UIntChild<KaxTimecodeScale>(info), mkv::FloatChild<KaxDuration>(info));
}

void MKVDemux::TakeInfo(std::optional<uint64_t> scale, std::optional<double> duration) {
  // The scale counts whatever its place among the children.
  if (scale) m_nTimecodeScale = *scale;
  if (duration) {
    // In single precision, as the element is usually stored.
    const float product = static_cast<float>(*duration) * static_cast<float>(m_nTimecodeScale);
    m_nSegmentDuration = Truncate<uint64_t>(product);
  }
}

bool MKVDemux::ReadInfoData(Bytes data) {
  // Where a child occurs more than once, the last one counts, as with libebml.
  std::optional<uint64_t> scale;
  std::optional<double> duration;
  const bool read = ForEachKnownChild(data, kInfoChildren, [&](uint32_t id, Bytes value) {
    if (id == kTimestampScaleId) {
      scale = SmallUnsigned(value);
      return scale.has_value();
    }
    if (id != kDurationId) return true;
    // RFC 8794 7.3: a float of 4 or 8 bytes.
    if (value.size() == 4) {
      duration = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(U32At(value, 0))));
    } else if (value.size() == 8) {
      duration = std::bit_cast<double>(U64At(value, 0));
    } else {
      return false;
    }
    return true;
  });
  if (read) TakeInfo(scale, duration);
  return read;
}

void MKVDemux::AddSeekEntry(uint64_t id, uint64_t location) {
  // RFC 9559 5.1.1: the elements that a SeekHead may name and that the parse looks for.
  struct Target {
    uint32_t id;
    SeekTarget target;
  };
  const Target kTargets[] = {{EBML_ID(KaxSeekHead).GetValue(), SeekTarget::kSeekHead},
                             {EBML_ID(KaxInfo).GetValue(), SeekTarget::kInfo},
                             {EBML_ID(KaxTracks).GetValue(), SeekTarget::kTracks},
                             {EBML_ID(KaxCues).GetValue(), SeekTarget::kCues}};
  for (const Target& target : kTargets) {
    if (id == target.id) m_seekEntries.push_back({target.target, location});
  }
}

void MKVDemux::TakeSeekHead(const libebml::EbmlMaster& seekHead) {
  m_seekEntries.clear();
  for (const libebml::EbmlElement* child : seekHead) {
    if (!IsA<KaxSeek>(*child)) continue;
    const auto& seek = static_cast<const libebml::EbmlMaster&>(*child);
    const auto id = mkv::BinaryChild<KaxSeekID>(seek);
    const auto location = UIntChild<KaxSeekPosition>(seek);
    if (!id || !location) continue;
    AddSeekEntry(id->size() <= 4 ? BigEndianAt(*id, 0, id->size()) : 0, *location);
  }
}

bool MKVDemux::ReadSeekHeadData(Bytes data) {
  // Seek entries are taken only when all of them could be read.
  std::vector<std::pair<uint64_t, uint64_t>> entries;
  const bool read = ForEachKnownChild(data, kSeekHeadChildren, [&](uint32_t id, Bytes seek) {
    if (id != kSeekId) return true;
    std::optional<Bytes> target;
    std::optional<uint64_t> location;
    const bool fits = ForEachKnownChild(seek, kSeekChildren, [&](uint32_t child, Bytes value) {
      if (child == kSeekIdId) target = value;
      if (child != kSeekPositionId) return true;
      location = SmallUnsigned(value);
      return location.has_value();
    });
    if (fits && target && location) {
      entries.emplace_back(target->size() <= 4 ? BigEndianAt(*target, 0, target->size()) : 0,
                           *location);
    }
    return fits;
  });
  if (!read) return false;
  m_seekEntries.clear();
  for (const auto& [id, location] : entries) AddSeekEntry(id, location);
  return true;
}

void MKVDemux::TakeCues(Bytes cues, uint64_t position, uint64_t end) {
  m_bHasCues = true;
  m_nCuesFilePos = position;
  m_nCuesFileEnd = end;
  m_cues = ParseCues(cues);
}

void MKVDemux::FollowSeekHead(InputStream& stream, MkvReadWindow& window,
                              std::unique_ptr<libebml::EbmlMaster>& tracks) {
  // Info and Tracks are looked for always, Cues for a selection. Each is tried once, where the
  // first SeekHead that names it points.
  bool tried[4] = {};
  const auto wanted = [&](SeekTarget target) {
    if (tried[static_cast<size_t>(target)]) return false;
    switch (target) {
      case SeekTarget::kInfo: return !m_bInfo;
      case SeekTarget::kTracks: return !tracks;
      case SeekTarget::kCues: return m_selection.has_value() && !m_bHasCues;
      case SeekTarget::kSeekHead: return false;
    }
    return false;
  };
  const auto anyWanted = [&] {
    return wanted(SeekTarget::kInfo) || wanted(SeekTarget::kTracks) || wanted(SeekTarget::kCues);
  };
  // Follows SeekHeads that name further SeekHeads while something is missing; a chain that comes
  // back to a SeekHead already read ends there.
  while (anyWanted() && m_seekHeadPositions.size() <= kMaxSeekHeads) {
    const std::vector<SeekEntry> entries = m_seekEntries;
    std::optional<uint64_t> next;
    for (const SeekEntry& entry : entries) {
      const uint64_t position = SegmentFilePosition(entry.m_nLocation);
      if (entry.m_target == SeekTarget::kSeekHead) {
        if (std::ranges::find(m_seekHeadPositions, position) == m_seekHeadPositions.end()) {
          next = position;
        }
        continue;
      }
      if (!wanted(entry.m_target)) continue;
      tried[static_cast<size_t>(entry.m_target)] = true;
      if (entry.m_target == SeekTarget::kCues) {
        const EbmlElementPtr element = LoadElementAt<KaxCues>(stream, window, position);
        if (element) {
          const EbmlReader reader(window);
          TakeCues(reader.DataOf(*element), position,
                   SaturatingSum(position, reader.GetEndPosition(*element)));
        }
        continue;
      }
      const bool info = entry.m_target == SeekTarget::kInfo;
      auto master = AsMaster(info ? LoadElementAt<KaxInfo>(stream, window, position)
                                  : LoadElementAt<KaxTracks>(stream, window, position));
      if (!master) continue;
      EbmlReader(window).ReadMaster(*master);
      if (info) {
        ParseInfo(*master);
        m_bInfo = true;
      } else {
        tracks = std::move(master);
      }
    }
    if (!anyWanted() || !next) return;
    m_seekHeadPositions.push_back(*next);
    auto master = AsMaster(LoadElementAt<KaxSeekHead>(stream, window, *next));
    if (!master) return;
    EbmlReader(window).ReadMaster(*master);
    TakeSeekHead(*master);
  }
}

void MKVDemux::BuildTrackNumberArrays(const StreamList& streams) {
  m_videoTracks.clear();
  m_audioTracks.clear();
  m_subtitleTracks.clear();
  for (const StreamInfo& record : streams) {
    if (record.m_nKind == QXSTREAMKIND_VIDEO) m_videoTracks.push_back(record.m_nStreamID);
    if (record.m_nKind == QXSTREAMKIND_AUDIO) m_audioTracks.push_back(record.m_nStreamID);
    if (record.m_nKind == QXSTREAMKIND_SUBTITLE) m_subtitleTracks.push_back(record.m_nStreamID);
  }
}

void MKVDemux::MeasureKeyFrameInterval(InputStream& stream) {
  // The key frames of one video track: the selected one, else the first. Cue points of other
  // tracks (subtitles, say) and Clusters that begin elsewhere than at a key frame tell nothing.
  const uint32_t track = m_selection->HasVideo() ? m_selection->m_nVideoId
                         : m_videoTracks.empty() ? 0
                                                 : m_videoTracks.front();
  const uint64_t scale = GetTrackTimeScale(track);
  // The longest step between increasing key times, in seconds; times that go back are passed over.
  float previous = -1.0F;
  const auto take = [&](uint64_t ticks) {
    const auto t =
        static_cast<float>(static_cast<double>(ticks) * static_cast<double>(scale) / 1e9);
    if (previous < 0) {
      previous = t;
    } else if (t > previous) {
      m_fMaxKeyInterval = std::max(m_fMaxKeyInterval, t - previous);
      previous = t;
    }
  };
  if (m_cues.size() >= 2) {
    for (const MkvCuePoint& cue : m_cues) {
      if (cue.m_bEmpty || !cue.m_bHasPositions || !cue.m_bHasTime || cue.m_nTrack != track) {
        continue;
      }
      take(cue.m_nTime);
    }
    return;
  }
  const uint64_t start = m_nFirstClusterPos != 0 ? m_nFirstClusterPos : m_nSegmentDataPos;
  m_clusterIndex = BuildClusterIndex(stream, SaturatingSum(m_nOrigin, start));
  if (track == 0) return;
  for (const MkvClusterEntry& cluster : m_clusterIndex) {
    const std::optional<MkvFirstBlock> block = FindFirstBlockOfTrack(stream, cluster, track);
    if (block && block->m_bKey && block->m_nTimecode >= 0) {
      take(static_cast<uint64_t>(block->m_nTimecode));
    }
  }
}

bool MKVDemux::GetTrackNumbers(uint32_t* videoCount, uint32_t* videoTracks, uint32_t* audioCount,
                               uint32_t* audioTracks, uint32_t* subtitleCount,
                               uint32_t* subtitleTracks) const {
  const auto copy = [](const std::vector<uint32_t>& tracks, uint32_t* count, uint32_t* numbers) {
    if (count) *count = static_cast<uint32_t>(tracks.size());
    if (numbers) std::ranges::copy(tracks, numbers);
  };
  copy(m_videoTracks, videoCount, videoTracks);
  copy(m_audioTracks, audioCount, audioTracks);
  copy(m_subtitleTracks, subtitleCount, subtitleTracks);
  return true;
}

uint64_t MKVDemux::GetTrackTimeScale(uint32_t track) const {
  const auto entry = std::ranges::find(m_trackScales, track, &TrackScale::track);
  if (entry == m_trackScales.end()) return 0;
  const uint64_t scale = entry->factor * m_nTimecodeScale;
  return entry->factor != 0 && scale / entry->factor != m_nTimecodeScale ? UINT64_MAX : scale;
}

MKVDemux::CuePointsAround MKVDemux::FindCuePointsAround(uint32_t track, int64_t time) const {
  CuePointsAround around;
  const uint64_t scale = GetTrackTimeScale(track);
  for (const MkvCuePoint& cue : m_cues) {
    if (cue.m_bEmpty || !cue.m_bHasPositions || !cue.m_bHasTime || cue.m_nTrack != track) continue;
    const int64_t ticks = static_cast<int64_t>(std::min<uint64_t>(cue.m_nTime, INT64_MAX));
    const CuePosition position{
        SegmentFilePosition(cue.m_nClusterPosition),
        MulDiv64(ticks, static_cast<int64_t>(std::min<uint64_t>(scale, INT64_MAX)), 100)};
    std::optional<CuePosition>& side = position.m_rtTime >= time ? around.atOrAfter : around.before;
    const bool closer = !side || (position.m_rtTime >= time ? position.m_rtTime < side->m_rtTime
                                                            : position.m_rtTime > side->m_rtTime);
    if (closer) side = position;
  }
  return around;
}

void MKVDemux::GetTimeRange(TimeInfo& times) const {
  if (!m_selection) return;
  const int64_t starts[] = {m_rtVideoStart, m_rtAudioStart};
  std::optional<int64_t> start;
  for (const int64_t s : starts) {
    if (s != kNoTime) start = start ? std::min(*start, s) : s;
  }
  if (start) times.m_rtStart = *start;
  times.m_rtVideoStart = m_rtVideoStart;
  times.m_rtAudioStart = m_rtAudioStart;
  times.m_rtVideoEnd = m_rtVideoEnd;
  times.m_rtAudioEnd = m_rtAudioEnd;
  times.m_nVideoFrameDuration = static_cast<uint32_t>(m_rtVideoFrameDuration);
  times.m_nAudioFrameDuration = static_cast<uint32_t>(m_rtAudioFrameDuration);
}

}  // namespace qx
