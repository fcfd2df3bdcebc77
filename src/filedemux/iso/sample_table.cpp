#include "filedemux/iso/sample_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/arithmetic.h"
#include "filedemux/iso/movie_fragment.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

__extension__ using U128 = unsigned __int128;

uint64_t Saturate(U128 value) {
  return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

/// The track_ID of a child list that a "tkhd" heads; 0 otherwise.
uint32_t TrackId(const Mp4Box* track) {
  const auto* tkhd = dynamic_cast<const TrackHeaderBox*>(track);
  return tkhd ? tkhd->track_ID : 0;
}

/// The "mvex" of the movie: the movie may go on in fragments.
const Mp4Box* MovieExtends(const Mp4Box* root) {
  return FindMp4Child(FindMp4BoxInRun(root, FourCC("moov")), FourCC("mvex"));
}

const TrackExtendsBox* TrackExtends(const Mp4Box* root, uint32_t trackId) {
  const Mp4Box* mvex = MovieExtends(root);
  for (const Mp4Box* box = mvex ? mvex->m_pChild.get() : nullptr; box; box = box->m_pNext.get()) {
    const auto* trex = dynamic_cast<const TrackExtendsBox*>(box);
    if (trex && trex->track_ID == trackId) return trex;
  }
  return nullptr;
}

/// One run of a track fragment with the defaults that apply to it.
struct Run {
  const Mp4FragmentRun& trun;
  const Mp4TrackFragment& tfhd;
  const TrackExtendsBox* trex;  // May be absent while counting.
  uint64_t first;               // Samples of the track before the run.
  uint64_t offset;              // Of the run's first sample in the file.
  uint64_t time;                // Decode time at which the run starts.

  uint32_t Flags() const { return trun.tr_flags; }
  uint32_t SizeOf(uint64_t k) const {  // k counts from 0.
    if (Flags() & tr_flags::kSampleSize)
      return k < trun.sample_size.size() ? trun.sample_size[k] : 0;
    if (tfhd.tf_flags & tf_flags::kDefaultSampleSize) return tfhd.default_sample_size;
    return trex ? trex->default_sample_size : 0;
  }
  uint32_t DurationOf(uint64_t k) const {
    if (Flags() & tr_flags::kSampleDuration) {
      return k < trun.sample_duration.size() ? trun.sample_duration[k] : 0;
    }
    if (tfhd.tf_flags & tf_flags::kDefaultSampleDuration) return tfhd.default_sample_duration;
    return trex ? trex->default_sample_duration : 0;
  }
  /// The sum over the run's first `count` samples.
  uint64_t Sum(uint64_t count, const U32Table& column, uint32_t flag,
               uint32_t (Run::*valueOf)(uint64_t) const) const {
    if (Flags() & flag)
      return SumOf(column, 0, static_cast<size_t>(std::min<uint64_t>(count, SIZE_MAX)));
    return count * (this->*valueOf)(0);
  }
  uint64_t SizeBefore(uint64_t count) const {
    return Sum(count, trun.sample_size, tr_flags::kSampleSize, &Run::SizeOf);
  }
  uint64_t DurationBefore(uint64_t count) const {
    return Sum(count, trun.sample_duration, tr_flags::kSampleDuration, &Run::DurationOf);
  }
  uint32_t FlagsOf(uint64_t k) const {
    if (k == 0 && (Flags() & tr_flags::kFirstSampleFlags)) return trun.first_sample_flags;
    if (Flags() & tr_flags::kSampleFlags) {
      return k < trun.sample_flags.size() ? trun.sample_flags[k] : kNonSyncSample;
    }
    if (tfhd.tf_flags & tf_flags::kDefaultSampleFlags) return tfhd.default_sample_flags;
    return trex ? trex->default_sample_flags : kNonSyncSample;
  }
};

/// The walk over a track's fragment runs in file order, one "moof" at a time, so that the runs of
/// several tracks can be walked in one pass. Within a track fragment the runs follow one another
/// in time and, without data_offset, in the file; the data of a fragment without base_data_offset
/// counts from its "moof". A run's durations and sizes are summed only when the run after it needs
/// them, since "tfdt" and data_offset mostly tell its time and place outright.
class RunWalker {
 public:
  RunWalker(const Mp4Box* track, const TrackExtendsBox* trex)
      : m_track(track), m_trex(trex), m_nId(TrackId(track)), m_nFirst(GetStblSampleCount(track)) {}

  /// Whether the track has an id that fragments can name.
  bool Valid() const { return m_nId != 0; }

  /// Visits the track's runs in `moof` until `visit` answers true; answers whether it did.
  template <class Visit>
  bool Walk(const Mp4Box* moof, Visit& visit) {
    const auto* fragments = AsMp4Node<Mp4MovieFragmentBox>(moof);
    if (!fragments) return false;
    for (const Mp4TrackFragment& tfhd : fragments->fragments) {
      if (tfhd.track_ID != m_nId) continue;
      if (tfhd.baseMediaDecodeTime) {
        m_nTime = *tfhd.baseMediaDecodeTime;
        m_bTimeKnown = true;
        m_pBefore = nullptr;
      } else if (!m_bTimeKnown) {
        m_nTime = GetStblSampleDecodeTime(m_track, m_nFirst);
        m_bTimeKnown = true;
      }
      const uint64_t base =
          (tfhd.tf_flags & tf_flags::kBaseDataOffset) ? tfhd.base_data_offset : moof->m_nOffset;
      uint64_t offset = base;
      bool sizePending = false;  // Whether the sizes of the run before are not yet in `offset`.
      for (const Mp4FragmentRun& trun : tfhd.runs) {
        if (m_pBefore) {
          const Run before{*m_pBefore, *m_pBeforeHeader, m_trex, 0, 0, 0};
          if (sizePending && !(trun.tr_flags & tr_flags::kDataOffset))
            offset += before.SizeBefore(m_pBefore->sample_count);
          m_nTime += before.DurationBefore(m_pBefore->sample_count);
        }
        if (trun.tr_flags & tr_flags::kDataOffset)
          offset = base + static_cast<uint64_t>(int64_t{trun.data_offset});
        const Run run{trun, tfhd, m_trex, m_nFirst, offset, m_nTime};
        if (visit(run)) return true;
        m_nFirst += trun.sample_count;
        m_pBefore = &trun;
        m_pBeforeHeader = &tfhd;
        sizePending = true;
      }
    }
    return false;
  }

 private:
  const Mp4Box* m_track;
  const TrackExtendsBox* m_trex;
  uint32_t m_nId;
  uint64_t m_nFirst;  // Samples of the track before the next run.
  bool m_bTimeKnown = false;
  uint64_t m_nTime = 0;
  // The run whose durations are not yet in m_nTime, and its fragment's header.
  const Mp4FragmentRun* m_pBefore = nullptr;
  const Mp4TrackFragment* m_pBeforeHeader = nullptr;
};

/// Visits the track's fragment runs in file order until `visit` answers true.
template <class Visit>
void ForEachRun(const Mp4Box* track, const Mp4Box* root, const TrackExtendsBox* trex, Visit visit) {
  RunWalker walker(track, trex);
  if (!walker.Valid()) return;
  for (const Mp4Box* moof = root; moof; moof = moof->m_pNext.get()) {
    if (moof->m_nType == FourCC("moof") && walker.Walk(moof, visit)) return;
  }
}

/// What the duration of a track needs: the end of its last sample and that sample's composition
/// offset, from the tables or from the runs of its fragments, which it visits.
class TrackEnd {
 public:
  explicit TrackEnd(const Mp4Box* track)
      : m_track(track),
        m_nTableCount(GetStblSampleCount(track)),
        m_nEnd(GetStblSampleDecodeTime(track, m_nTableCount)),
        m_nOffset(static_cast<int32_t>(
            m_nTableCount ? GetStblCompositionOffset(track, m_nTableCount - 1) : 0)) {}

  bool operator()(const Run& run) {
    if (m_bFirstRun && m_nTableCount == 0) m_nFirst = run.time;
    m_bFirstRun = false;
    if (run.trun.sample_count != 0) m_last.emplace(run);
    return false;  // Every run is visited.
  }

  /// From its first decode time to the end of its last sample, in 100 ns.
  int64_t Duration() const {
    uint64_t end = m_nEnd;
    int32_t offset = m_nOffset;
    if (m_last) {
      const uint32_t count = m_last->trun.sample_count;
      end = m_last->time + m_last->DurationBefore(count);
      const auto& offsets = m_last->trun.sample_composition_time_offset;
      const bool hasOffsets =
          (m_last->Flags() & tr_flags::kSampleCompositionTimeOffset) && count <= offsets.size();
      offset = hasOffsets ? static_cast<int32_t>(offsets[count - 1]) : 0;
    }
    __extension__ using I128 = __int128;
    const I128 units = I128{end} - I128{m_nFirst} + offset;
    if (units <= 0) return 0;
    const uint64_t time =
        Mp4UnitsToRefTime(Saturate(static_cast<U128>(units)), GetMp4TrackTimescale(m_track));
    return static_cast<int64_t>(std::min<uint64_t>(time, INT64_MAX));
  }

 private:
  const Mp4Box* m_track;
  uint64_t m_nTableCount;
  uint64_t m_nEnd;
  int32_t m_nOffset;
  uint64_t m_nFirst = 0;
  bool m_bFirstRun = true;
  std::optional<Run> m_last;  // The last run that holds samples.
};

bool UsesTables(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  return n <= GetStblSampleCount(track) || !root || !MovieExtends(root);
}

/// Finds the run that holds sample n in the fragments and answers `answer(run, k)` with k counted
/// from 0 in the run; `none` when there is no such sample.
template <class Answer, class Result>
Result InFragment(const Mp4Box* track, uint64_t n, const Mp4Box* root, Result none, Answer answer) {
  // Without a "trex" for the track, its fragments state their defaults themselves.
  const TrackExtendsBox* trex = TrackExtends(root, TrackId(track));
  if (n == 0) return none;
  Result result = none;
  ForEachRun(track, root, trex, [&](const Run& run) {
    if (n > run.first + run.trun.sample_count) return false;
    result = answer(run, n - run.first - 1);
    return true;
  });
  return result;
}

}  // namespace

uint32_t GetStblSampleCount(const Mp4Box* track) {
  const auto* stsz = FindMp4Node<SampleSizeBox>(track, FourCC("stsz"));
  return stsz ? stsz->sample_count : 0;
}

uint64_t GetMp4SampleCount(const Mp4Box* track, const Mp4Box* root) {
  uint64_t count = GetStblSampleCount(track);
  ForEachRun(track, root, nullptr, [&](const Run& run) {
    count += run.trun.sample_count;
    return false;
  });
  return count;
}

uint32_t GetStblSampleSize(const Mp4Box* track, uint64_t n) {
  const auto* stsz = FindMp4Node<SampleSizeBox>(track, FourCC("stsz"));
  if (!stsz) return 0;
  if (stsz->sample_size != 0) return stsz->sample_size;
  return n >= 1 && n <= stsz->entry_size.size() ? stsz->entry_size[n - 1] : 0;
}

uint32_t GetMp4SampleSize(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  if (UsesTables(track, n, root)) return GetStblSampleSize(track, n);
  return InFragment(track, n, root, uint32_t{0},
                    [](const Run& run, uint64_t k) { return run.SizeOf(k); });
}

uint64_t GetMp4TotalSampleSize(const Mp4Box* track, const Mp4Box* root) {
  uint64_t total = 0;
  if (const auto* stsz = FindMp4Node<SampleSizeBox>(track, FourCC("stsz"))) {
    total = stsz->sample_size != 0 ? uint64_t{stsz->sample_size} * stsz->sample_count
                                   : SumOf(stsz->entry_size);
  }
  if (!root || !MovieExtends(root)) return total;
  ForEachRun(track, root, TrackExtends(root, TrackId(track)), [&](const Run& run) {
    total += run.SizeBefore(run.trun.sample_count);
    return false;
  });
  return total;
}

uint64_t GetStblSampleFileOffset(const Mp4Box* track, uint64_t n) {
  const auto* stsc = FindMp4Node<SampleToChunkBox>(track, FourCC("stsc"));
  if (!stsc || n == 0) return 0;
  uint64_t before = 0;  // Samples before the chunk's first sample.
  uint64_t chunk = 0;
  const auto& entries = stsc->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t perChunk = entries[i].samples_per_chunk;
    if (perChunk == 0) continue;
    const bool last = i + 1 == entries.size();
    const uint64_t chunks = last ? 0
                                 : entries[i + 1].first_chunk -
                                       std::min(entries[i].first_chunk, entries[i + 1].first_chunk);
    if (last || n <= before + perChunk * chunks) {
      const uint64_t q = (n - before - 1) / perChunk;
      chunk = entries[i].first_chunk + q;
      before += q * perChunk;
      break;
    }
    before += perChunk * chunks;
  }
  if (chunk == 0) return 0;

  const auto* stco = FindMp4Node<ChunkOffsetBox>(track, FourCC("stco"));
  if (!stco) stco = FindMp4Node<ChunkOffsetBox>(track, FourCC("co64"));
  if (!stco || chunk > stco->ChunkCount()) return 0;
  const uint64_t offset = stco->ChunkOffset(static_cast<size_t>(chunk - 1));
  if (offset == 0) return 0;

  // The samples of the chunk before sample n.
  const auto* stsz = FindMp4Node<SampleSizeBox>(track, FourCC("stsz"));
  if (!stsz) return offset;
  const uint64_t count = n - 1 - before;
  if (stsz->sample_size != 0) return offset + count * stsz->sample_size;
  const auto& sizes = stsz->entry_size;
  const size_t from = static_cast<size_t>(std::min<uint64_t>(before, sizes.size()));
  const size_t to = static_cast<size_t>(std::min<uint64_t>(n - 1, sizes.size()));
  return offset + SumOf(sizes, from, to);
}

uint64_t GetMp4SampleFileOffset(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  if (UsesTables(track, n, root)) return GetStblSampleFileOffset(track, n);
  return InFragment(track, n, root, uint64_t{0},
                    [](const Run& run, uint64_t k) { return run.offset + run.SizeBefore(k); });
}

uint64_t GetStblSampleDecodeTime(const Mp4Box* track, uint64_t n) {
  const auto* stts = FindMp4Node<TimeToSampleBox>(track, FourCC("stts"));
  if (!stts || n == 0) return 0;
  uint64_t before = 0;
  U128 time = 0;
  for (const auto& entry : stts->entries) {
    if (n > before + entry.sample_count) {
      before += entry.sample_count;
      time += U128{entry.sample_count} * entry.sample_delta;
      continue;
    }
    const U128 end = time + U128{n - before} * entry.sample_delta;
    if (end != 0) return Saturate(end);
    // A first entry of zero durations: the sample takes the next entry's delta.
  }
  return 0;
}

uint64_t GetMp4SampleDecodeTime(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  if (UsesTables(track, n, root)) return GetStblSampleDecodeTime(track, n);
  return InFragment(track, n, root, uint64_t{0}, [](const Run& run, uint64_t k) {
    return run.time + run.DurationBefore(k + 1);
  });
}

uint32_t GetStblCompositionOffset(const Mp4Box* track, uint64_t index) {
  const auto* ctts = FindMp4Node<TimeToSampleBox>(track, FourCC("ctts"));
  if (!ctts) return 0;
  // Only the counts on the way: a table with an entry per sample is long.
  const size_t entry = FindRunningSumAbove(ctts->sample_counts, index);
  return entry < ctts->entries.size() ? ctts->entries[entry].sample_delta : 0;
}

uint32_t GetMp4SampleCompositionOffset(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  if (UsesTables(track, n, root)) return n == 0 ? 0 : GetStblCompositionOffset(track, n - 1);
  return InFragment(track, n, root, uint32_t{0}, [](const Run& run, uint64_t k) -> uint32_t {
    const auto& offsets = run.trun.sample_composition_time_offset;
    return (run.Flags() & tr_flags::kSampleCompositionTimeOffset) && k < offsets.size() ? offsets[k]
                                                                                        : 0;
  });
}

bool IsStblSyncSample(const Mp4Box* track, uint64_t n) {
  const auto* stss = FindMp4Node<SyncSampleBox>(track, FourCC("stss"));
  if (!stss) return true;
  return std::ranges::find(stss->sample_number, n) != stss->sample_number.end();
}

bool IsMp4SyncSample(const Mp4Box* track, uint64_t n, const Mp4Box* root) {
  if (UsesTables(track, n, root)) return IsStblSyncSample(track, n);
  return InFragment(track, n, root, false, [](const Run& run, uint64_t k) {
    return (run.FlagsOf(k) & kNonSyncSample) == 0;
  });
}

uint64_t GetMp4FirstDecodeTime(const Mp4Box* track, const Mp4Box* root) {
  if (GetStblSampleCount(track) != 0) return 0;
  uint64_t time = 0;
  ForEachRun(track, root, nullptr, [&](const Run& run) {
    time = run.time;
    return true;
  });
  return time;
}

uint64_t GetMp4TypicalSampleDuration(const Mp4Box* track, const Mp4Box* root) {
  // Whether there are two samples, from the first runs alone.
  uint64_t count = GetStblSampleCount(track);
  if (count < 2) {
    ForEachRun(track, root, nullptr, [&](const Run& run) {
      count += run.trun.sample_count;
      return count >= 2;
    });
  }
  const uint64_t n = count >= 2 ? 2 : 1;
  const uint64_t end = GetMp4SampleDecodeTime(track, n, root);
  const uint64_t start =
      n == 1 ? GetMp4FirstDecodeTime(track, root) : GetMp4SampleDecodeTime(track, n - 1, root);
  return end > start ? end - start : 0;
}

uint64_t Mp4UnitsToRefTime(uint64_t units, uint32_t timescale) {
  if (timescale == 0) return 0;
  return Saturate(U128{units} * kRefTimePerSecond / timescale);
}

int64_t Mp4FloatUnitsToRefTime(float units, uint32_t timescale) {
  if (timescale == 0) return 0;
  const int64_t product = Truncate<int64_t>(units * static_cast<float>(kRefTimePerSecond));
  return SaturatingAdd(product, (int64_t{timescale} + 1) / 2) / timescale;
}

uint64_t RefTimeToMp4Units(uint64_t time, uint32_t timescale) {
  return Saturate((U128{time} * timescale + kRefTimePerSecond / 2) / kRefTimePerSecond);
}

std::optional<uint64_t> GetMp4MovieDuration(const Mp4Box* moov, uint32_t* timescale) {
  const auto* mvhd = dynamic_cast<const TimedHeaderBox*>(FindMp4Child(moov, FourCC("mvhd")));
  if (!mvhd) return std::nullopt;
  if (timescale) *timescale = mvhd->timescale;
  if (const Mp4Box* mvex = FindMp4Child(moov, FourCC("mvex"))) {
    const auto* mehd = FindMp4Node<MovieExtendsHeaderBox>(mvex->m_pChild.get(), FourCC("mehd"));
    if (!mehd || mehd->fragment_duration == 0) return std::nullopt;
    return Mp4UnitsToRefTime(mehd->fragment_duration, mvhd->timescale);
  }
  return Mp4UnitsToRefTime(mvhd->duration, mvhd->timescale);
}

int64_t GetMp4TrackDuration(const Mp4Box* trak, const Mp4Box* root) {
  int64_t duration = 0;
  GetMp4TrackDurations(std::span(&trak, 1), root, std::span(&duration, 1));
  return duration;
}

void GetMp4TrackDurations(std::span<const Mp4Box* const> traks, const Mp4Box* root,
                          std::span<int64_t> durations) {
  std::vector<TrackEnd> ends;
  std::vector<RunWalker> walkers;
  ends.reserve(traks.size());
  walkers.reserve(traks.size());
  for (const Mp4Box* trak : traks) {
    const Mp4Box* track = trak ? trak->m_pChild.get() : nullptr;
    ends.emplace_back(track);
    walkers.emplace_back(track, root && trak ? TrackExtends(root, TrackId(track)) : nullptr);
  }
  // One pass over the fragments for all the tracks.
  if (root && MovieExtends(root)) {
    for (const Mp4Box* moof = root; moof; moof = moof->m_pNext.get()) {
      if (moof->m_nType != FourCC("moof")) continue;
      for (size_t i = 0; i < traks.size(); ++i) {
        if (traks[i] && walkers[i].Valid()) walkers[i].Walk(moof, ends[i]);
      }
    }
  }
  for (size_t i = 0; i < traks.size() && i < durations.size(); ++i)
    durations[i] = traks[i] ? ends[i].Duration() : 0;
}

}  // namespace qx
