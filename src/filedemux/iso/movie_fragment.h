// The movie fragments of a file (ISO/IEC 14496-12 8.8): each "moof" of the top level is read
// straight from its bytes into its track fragments and their runs, without a node for each box
// below it. A long fragmented file holds thousands of them, and the queries walk them all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "filedemux/iso/box.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {

/// A "trun" with its flags; its tables view the bytes of the "moof".
struct Mp4FragmentRun : TrackRun {
  uint32_t tr_flags = 0;
};

/// A "traf" that has a "tfhd": that header, the time of its first "tfdt", and its runs in order.
struct Mp4TrackFragment : TrackFragmentHeader {
  uint32_t tf_flags = 0;
  std::optional<uint64_t> baseMediaDecodeTime;
  std::span<const Mp4FragmentRun> runs;
};

/// A "moof" of the top level. Its records lie in the memory of its arena, beside its bytes.
struct Mp4MovieFragmentBox : Mp4Box {
  using Mp4Box::Mp4Box;
  std::span<const Mp4TrackFragment> fragments;  // In file order.
};

/// The node of the "moof" box at the start of `data`, with the same records and the same
/// bookkeeping in `context` as the node tree of the box gives: its "traf" children that have a
/// "tfhd" (the first one, looked for below the children too), their first "tfdt" and their "trun"
/// children.
std::unique_ptr<Mp4Box> ParseMp4MovieFragment(Bytes data, Mp4ScanContext* context);

/// What the reader of a file notes of a "tfhd" and a "trun" for the key pictures of the video.
void NoteMp4FragmentHeader(Mp4ScanContext& context, uint32_t tfFlags,
                           const TrackFragmentHeader& tfhd);
void NoteMp4TrackRun(Mp4ScanContext& context, uint32_t trFlags, const TrackRun& trun);

}  // namespace qx
