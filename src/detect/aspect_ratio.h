// The nominal display aspect ratio that a measured one stands for.
#pragma once

#include <cstdint>

namespace qx {

/// Snaps x:y to the nearest common display aspect (4:3, 16:9, 2.35:1...), or leaves it as it is.
/// False for null pointers or a y that is not above 0.
bool SnapDisplayAspectRatio(uint32_t* x, uint32_t* y);

}  // namespace qx
