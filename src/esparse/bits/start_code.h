// The search for the start codes of MPEG video, MPEG systems, H.264 and HEVC: 00 00 01 and a
// byte that tells what follows.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

inline constexpr uint8_t kStartCodePrefix[] = {0, 0, 1};
inline constexpr size_t kStartCodeSize = 4;

/// The offset of the first start code from `from` on whose four bytes are all there, or kNotFound.
inline size_t FindStartCode(Bytes data, size_t from = 0) {
  return data.empty() ? kNotFound : FindBytes(data.first(data.size() - 1), kStartCodePrefix, from);
}

/// The offset of the first 00 00 01 from `from` on whose next byte `accept` takes, or of one that
/// the data ends before its next byte; kNotFound when there is neither.
template <class Accept>
size_t FindStartCodeWhere(Bytes data, size_t from, Accept accept) {
  for (size_t at = from;; ++at) {
    at = FindBytes(data, kStartCodePrefix, at);
    if (at == kNotFound || data.size() - at < 4 || accept(data[at + 3])) return at;
  }
}

/// The offset of the first 00 00 01 `code` from `from` on, or kNotFound.
inline size_t FindStartCodeOf(uint8_t code, Bytes data, size_t from = 0) {
  const uint8_t pattern[] = {0, 0, 1, code};
  return FindBytes(data, pattern, from);
}

/// Whether 00 00 01 `code` stands at `offset`.
constexpr bool IsStartCode(uint8_t code, Bytes data, size_t offset = 0) {
  return U32At(data, offset) == (0x100U | code);
}

}  // namespace qx
