#pragma once

#include <cstdint>
#include <optional>

#include "qx/records.h"

namespace qx {

/// From the start to the later of the two ends; nothing when no end is known (both are 0 or less)
/// or the later end lies before the start.
std::optional<int64_t> DurationOf(const TimeInfo& time);

}  // namespace qx
