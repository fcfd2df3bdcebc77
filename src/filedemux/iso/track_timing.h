// A track's frame duration, from its sample tables or its fragments.
#pragma once

#include <cstdint>

#include "filedemux/iso/box.h"

namespace qx {

/// One frame of the track in 100 ns; 0 when it cannot be found.
uint64_t GetMp4FrameDuration(const Mp4Box* track, const Mp4Box* root, uint32_t timescale);

/// The mean "stts" delta in track units; 0 without one.
float GetMp4AverageSampleDelta(const Mp4Box* track);

}  // namespace qx
