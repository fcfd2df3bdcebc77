// Exp-Golomb codes read straight out of a byte buffer at a bit offset (ITU-T H.264 9.1), for the
// readers that need only the first fields of a slice header.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// Reads one Exp-Golomb code whose first bit is bit `bitOffset` of `data` (bit 0 is the most
/// significant bit of byte 0). Returns its length in bits, 2k + 1 for k leading zeros, with the k
/// suffix bits in `suffix`; -1 when the code does not end within byte `lastByte` or within `data`.
int32_t ReadExpGolombCode(Bytes data, uint32_t bitOffset, uint32_t& suffix, uint32_t lastByte);

/// ue(v) at `bitOffset`; the code must lie within the first 11 bytes. Returns the code's length,
/// or -1 with `value` 0.
int32_t ReadUeAtBitOffset(Bytes data, uint32_t bitOffset, uint32_t& value);

/// se(v) at `bitOffset`, with the same bounds.
int32_t ReadSeAtBitOffset(Bytes data, uint32_t bitOffset, int32_t& value);

}  // namespace qx
