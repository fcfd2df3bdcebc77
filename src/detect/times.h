#pragma once

#include <cstdint>
#include <optional>

#include "qx/records.h"

namespace qx {

/// From the start to the later of the two ends; nothing when that is negative, as it is when no
/// end is known or an end lies before the start.
std::optional<int64_t> DurationOf(const TimeInfo& time);

}  // namespace qx
