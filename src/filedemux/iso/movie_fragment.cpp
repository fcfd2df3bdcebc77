#include "filedemux/iso/movie_fragment.h"

#include <memory>
#include <new>
#include <optional>
#include <type_traits>

namespace qx {
namespace {

/// The boxes of a run as ParseMp4BoxRun reads them: it ends at a box that cannot be read, that
/// does not fit, or whose size is 0. `visit`(header, box) answers false to stop.
template <class Visit>
void ForEachBox(Bytes data, Visit visit) {
  Mp4BoxHeader header;
  while (ReadMp4BoxHeader(data, header) && header.m_nBoxSize <= data.size()) {
    // The size that the node keeps: the 32-bit field, or the bytes at hand when that is 0.
    const uint64_t size = header.m_nSize == 1 ? header.m_nLargeSize : header.m_nSize;
    if (size == 0) return;
    if (!visit(header, data.first(static_cast<size_t>(header.m_nBoxSize)))) return;
    data = data.subspan(static_cast<size_t>(size));
  }
}

/// What the records of a "moof" take.
struct Counts {
  size_t fragments = 0;
  size_t runs = 0;
};

/// Counts the records of a "moof" whose boxes keep to the common layout: "traf" boxes of "tfhd",
/// "tfdt", "trun" and boxes kept as their headers, beside "mfhd" and such boxes. None for any
/// other layout, whose odd cases (boxes nested deeper, boxes that their parsers refuse) the node
/// tree settles.
std::optional<Counts> CountPlainRecords(Bytes payload) {
  Counts counts;
  bool plain = true;
  ForEachBox(payload, [&](const Mp4BoxHeader& header, Bytes box) {
    if (header.m_nType == FourCC("traf")) {
      bool hasHeader = false;
      size_t runs = 0;
      ForEachBox(box.subspan(header.m_nHeaderLength), [&](const Mp4BoxHeader& child, Bytes) {
        const uint32_t type = child.m_nType;
        hasHeader |= type == FourCC("tfhd");
        runs += type == FourCC("trun");
        plain = type == FourCC("tfhd") || type == FourCC("tfdt") || type == FourCC("trun") ||
                IsMp4HeaderOnlyType(type);
        return plain;
      });
      if (hasHeader) {
        ++counts.fragments;
        counts.runs += runs;
      }
    } else {
      plain = header.m_nType == FourCC("mfhd") || IsMp4HeaderOnlyType(header.m_nType);
    }
    return plain;
  });
  if (!plain) return std::nullopt;
  return counts;
}

/// `count` records in the arena; they need no destructor, since the arena goes without one.
template <class Record>
std::span<Record> NewRecords(Mp4BoxArena& arena, size_t count) {
  static_assert(std::is_trivially_destructible_v<Record>);
  if (count == 0) return {};
  auto* records = static_cast<Record*>(arena.Allocate(count * sizeof(Record)));
  std::uninitialized_default_construct_n(records, count);
  return {records, count};
}

/// Fills the records of a "moof" of the common layout from its bytes, and notes its "tfhd" and
/// "trun" boxes in the order of the file.
void ReadPlainRecords(Bytes payload, std::span<Mp4TrackFragment> fragments,
                      std::span<Mp4FragmentRun> runs, Mp4ScanContext* context) {
  ForEachBox(payload, [&](const Mp4BoxHeader& header, Bytes box) {
    if (header.m_nType != FourCC("traf")) return true;
    Mp4TrackFragment fragment;
    bool hasHeader = false;
    size_t run = 0;
    ForEachBox(box.subspan(header.m_nHeaderLength), [&](const Mp4BoxHeader& child, Bytes bytes) {
      const Mp4FullBoxPayload full = SplitMp4FullBoxPayload(bytes.subspan(child.m_nHeaderLength));
      switch (child.m_nType) {
        case FourCC("tfhd"): {
          const TrackFragmentHeader tfhd = ReadTrackFragmentHeader(full.Flags(), full.payload);
          if (context) NoteMp4FragmentHeader(*context, full.Flags(), tfhd);
          if (!hasHeader) {
            static_cast<TrackFragmentHeader&>(fragment) = tfhd;
            fragment.tf_flags = full.Flags();
            hasHeader = true;
          }
          break;
        }
        case FourCC("tfdt"):
          if (!fragment.baseMediaDecodeTime)
            fragment.baseMediaDecodeTime = ReadBaseMediaDecodeTime(full.Version(), full.payload);
          break;
        case FourCC("trun"): {
          Mp4FragmentRun trun;
          static_cast<TrackRun&>(trun) = ReadTrackRun(full.Flags(), full.payload);
          trun.tr_flags = full.Flags();
          if (context) NoteMp4TrackRun(*context, trun.tr_flags, trun);
          // The runs of a fragment without a header were not counted: the next fragment's runs
          // take their places.
          if (run < runs.size()) runs[run] = trun;
          ++run;
          break;
        }
        default: break;
      }
      return true;
    });
    if (!hasHeader) return true;
    fragment.runs = runs.first(run);
    runs = runs.subspan(run);
    fragments.front() = fragment;
    fragments = fragments.subspan(1);
    return true;
  });
}

/// The box of `type` in a track fragment as a search of the tree from its first child finds it:
/// among the children themselves first, which is where it stands.
template <class Node>
const Node* FragmentChild(const Mp4Box& traf, uint32_t type) {
  if (const Mp4Box* child = FindMp4Child(&traf, type)) return AsMp4Node<Node>(child);
  return FindMp4Node<Node>(traf.m_pChild.get(), type);
}

/// The records of a "moof" from its node tree.
void TakeTreeRecords(const Mp4Box& moof, Mp4BoxArena& arena, Mp4MovieFragmentBox& node) {
  Counts counts;
  const auto header = [](const Mp4Box& traf) {
    return FragmentChild<TrackFragmentHeaderBox>(traf, FourCC("tfhd"));
  };
  const auto forEachRun = [](const Mp4Box& traf, auto visit) {
    for (const Mp4Box* box = traf.m_pChild.get(); box; box = box->m_pNext.get()) {
      if (box->m_nType != FourCC("trun")) continue;
      if (const auto* trun = AsMp4Node<TrackRunBox>(box)) visit(*trun);
    }
  };
  for (const Mp4Box* traf = moof.m_pChild.get(); traf; traf = traf->m_pNext.get()) {
    if (traf->m_nType != FourCC("traf") || !header(*traf)) continue;
    ++counts.fragments;
    forEachRun(*traf, [&](const TrackRunBox&) { ++counts.runs; });
  }
  std::span<Mp4TrackFragment> fragments = NewRecords<Mp4TrackFragment>(arena, counts.fragments);
  std::span<Mp4FragmentRun> runs = NewRecords<Mp4FragmentRun>(arena, counts.runs);
  node.fragments = fragments;
  for (const Mp4Box* traf = moof.m_pChild.get(); traf; traf = traf->m_pNext.get()) {
    if (traf->m_nType != FourCC("traf")) continue;
    const TrackFragmentHeaderBox* tfhd = header(*traf);
    if (!tfhd) continue;
    Mp4TrackFragment& fragment = fragments.front();
    fragments = fragments.subspan(1);
    static_cast<TrackFragmentHeader&>(fragment) = *tfhd;
    fragment.tf_flags = tfhd->Flags();
    if (const auto* tfdt = FragmentChild<TrackFragmentDecodeTimeBox>(*traf, FourCC("tfdt")))
      fragment.baseMediaDecodeTime = tfdt->baseMediaDecodeTime;
    size_t run = 0;
    forEachRun(*traf, [&](const TrackRunBox& trun) {
      static_cast<TrackRun&>(runs[run]) = trun;
      runs[run].tr_flags = trun.Flags();
      ++run;
    });
    fragment.runs = runs.first(run);
    runs = runs.subspan(run);
  }
}

/// Keeps the first video track's sync-sample spacing in movie fragments up to date.
void CountSyncSample(Mp4ScanContext& context, uint64_t sample) {
  if (sample != 0) {
    const uint32_t distance =
        static_cast<uint32_t>(sample) - static_cast<uint32_t>(context.m_nLastSyncSample);
    if (context.m_nMaxSyncDistance == 0 || context.m_nMaxSyncDistance < distance) {
      context.m_nMaxSyncDistance = distance;
    }
    if (context.m_nMinSyncDistance == 0 || context.m_nMinSyncDistance > distance) {
      context.m_nMinSyncDistance = distance;
    }
  }
  context.m_nLastSyncSample = sample;
}

/// The memory that the node and the records take; a layout that the node tree reads takes what
/// its nodes take, about twice the box's bytes.
size_t ArenaSize(Bytes box, const std::optional<Counts>& plain) {
  if (!plain) return box.size() * 2 + 256;
  return Mp4BoxArena::Rounded(sizeof(Mp4MovieFragmentBox)) +
         Mp4BoxArena::Rounded(plain->fragments * sizeof(Mp4TrackFragment)) +
         Mp4BoxArena::Rounded(plain->runs * sizeof(Mp4FragmentRun));
}

/// The box at the start of `data`; none when it does not fit.
struct BoxParts {
  Mp4BoxHeader header;
  Bytes box;
  Bytes payload;
};
std::optional<BoxParts> ReadBox(Bytes data) {
  BoxParts parts;
  if (!ReadMp4BoxHeader(data, parts.header) || parts.header.m_nBoxSize > data.size())
    return std::nullopt;
  parts.box = data.first(static_cast<size_t>(parts.header.m_nBoxSize));
  parts.payload = parts.box.subspan(parts.header.m_nHeaderLength);
  return parts;
}

}  // namespace

std::unique_ptr<Mp4Box> ParseMp4MovieFragment(Bytes data, Mp4ScanContext* context) {
  const std::optional<BoxParts> parts = ReadBox(data);
  if (!parts) return nullptr;
  const auto& [header, box, payload] = *parts;
  const std::optional<Counts> plain = CountPlainRecords(payload);

  // The records lie in the arena of the box of the top level, or in one of their own.
  std::unique_ptr<Mp4BoxArena> own;
  std::optional<Mp4BoxArena::Scope> scope;
  if (!Mp4BoxArena::Current()) {
    own = Mp4BoxArena::Make(ArenaSize(box, plain));
    scope.emplace(own.get());
  }
  Mp4BoxArena& arena = *Mp4BoxArena::Current();
  auto node = std::make_unique<Mp4MovieFragmentBox>(FourCC("moof"));
  SetMp4BoxHeader(*node, header);
  if (plain) {
    const auto fragments = NewRecords<Mp4TrackFragment>(arena, plain->fragments);
    ReadPlainRecords(payload, fragments, NewRecords<Mp4FragmentRun>(arena, plain->runs), context);
    node->fragments = fragments;
  } else {
    // The nodes go once their records are taken: the tables of the runs view the box's bytes.
    const std::unique_ptr<Mp4Box> tree = ParseMp4Box(box, context);
    if (tree) TakeTreeRecords(*tree, arena, *node);
  }
  node->m_pArena = std::move(own);
  return node;
}

void NoteMp4FragmentHeader(Mp4ScanContext& context, uint32_t tfFlags,
                           const TrackFragmentHeader& tfhd) {
  context.m_bInVideoFragment = tfhd.track_ID == context.m_nVideoTrackId;
  context.m_bDefaultSync = (tfFlags & tf_flags::kDefaultSampleFlags) &&
                           (tfhd.default_sample_flags & kNonSyncSample) == 0;
}

void NoteMp4TrackRun(Mp4ScanContext& context, uint32_t trFlags, const TrackRun& trun) {
  if (!context.m_bInVideoFragment) return;
  const uint64_t first = context.m_nSampleCount;
  if ((trFlags & tr_flags::kSampleFlags) && !trun.sample_flags.empty()) {
    for (size_t i = 0; i < trun.sample_flags.size(); ++i) {
      if ((trun.sample_flags[i] & kNonSyncSample) == 0) CountSyncSample(context, first + i);
    }
  } else if (trFlags & tr_flags::kFirstSampleFlags) {
    CountSyncSample(context, first);
  } else if (context.m_bDefaultSync && trun.sample_count != 0) {
    CountSyncSample(context, first);
    context.m_nLastSyncSample = first + trun.sample_count - 1;
  }
  context.m_nSampleCount += trun.sample_count;
}

}  // namespace qx
