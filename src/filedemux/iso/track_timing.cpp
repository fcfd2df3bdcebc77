#include "filedemux/iso/track_timing.h"

#include "base/arithmetic.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

/// The first sample whose composition offset reaches a second tells the frame rate of a track
/// whose first pictures are held back by whole seconds. The offsets are signed (a version 1
/// "ctts" holds offsets below 0), and a negative one holds nothing back.
uint64_t DurationFromCompositionOffsets(const Mp4Box* track, uint32_t timescale) {
  const auto* ctts = FindMp4Node<TimeToSampleBox>(track, FourCC("ctts"));
  if (!ctts) return 0;
  const uint64_t samples = GetStblSampleCount(track);
  uint64_t index = 0;
  for (const auto& entry : ctts->entries) {
    if (index >= samples) break;
    const auto offset = static_cast<int32_t>(entry.sample_delta);
    if (entry.sample_count != 0 && offset > 0 &&
        Mp4UnitsToRefTime(static_cast<uint32_t>(offset), timescale) >= kRefTimePerSecond) {
      return index > 0 ? kRefTimePerSecond / index : 0;
    }
    index += entry.sample_count;
  }
  return 0;
}

}  // namespace

uint64_t GetMp4FrameDuration(const Mp4Box* track, const Mp4Box* root, uint32_t timescale) {
  if (!track || !root || timescale == 0) return 0;
  if (GetStblSampleCount(track) == 0) {
    const float seconds = static_cast<float>(GetMp4TypicalSampleDuration(track, root)) /
                          static_cast<float>(timescale);
    return Truncate<uint64_t>(seconds * static_cast<float>(kRefTimePerSecond));
  }
  if (const uint64_t duration = DurationFromCompositionOffsets(track, timescale)) return duration;
  const uint64_t first = GetMp4SampleDecodeTime(track, 1, root);
  if (const int64_t duration = Mp4FloatUnitsToRefTime(static_cast<float>(first), timescale);
      duration > 0) {
    return static_cast<uint64_t>(duration);
  }
  const uint64_t second = GetMp4SampleDecodeTime(track, 2, root) - first;
  const int64_t duration = Mp4FloatUnitsToRefTime(static_cast<float>(second), timescale);
  return duration >= 1 ? static_cast<uint64_t>(duration) : 333'333;
}

float GetMp4AverageSampleDelta(const Mp4Box* track) {
  const auto* stts = FindMp4Node<TimeToSampleBox>(track, FourCC("stts"));
  if (!stts) return 0;
  double total = 0;
  uint64_t count = 0;
  for (const auto& entry : stts->entries) {
    total += static_cast<double>(entry.sample_count) * entry.sample_delta;
    count += entry.sample_count;
  }
  return count == 0 ? 0 : static_cast<float>(total / static_cast<double>(count));
}

}  // namespace qx
