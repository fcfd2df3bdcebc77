// Cursor-style start-code scans for the program-stream walkers: they move a view forward.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// Moves `data` to the first 00 00 01 with at least 4 bytes from it; when there is none it stops
/// 4 bytes before the end. True while at least 4 bytes remain.
bool AdvanceToStartCode(Bytes& data);

/// Moves `data` to the first big-endian u32 with (word & mask) == value. False, leaving `data`
/// as it was, when there is none.
bool AdvanceToMaskedWord(Bytes& data, uint32_t value, uint32_t mask);

}  // namespace qx
