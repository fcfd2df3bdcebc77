/*
 * Both scans step through a view byte by byte by shrinking it from the front, so a caller can loop
 * without tracking offsets.
 */
#include "esparse/systems/start_code_scan.h"

#include "esparse/bits/start_code.h"

namespace qx {

bool AdvanceToStartCode(Bytes& data) {
  if (data.size() <= kStartCodeSize) return data.size() == kStartCodeSize;
  const size_t found = FindStartCode(data);
  const size_t last = data.size() - kStartCodeSize;
  // True does not prove a start code is there: without a match the view holds just the last
  // kStartCodeSize bytes.
  data = data.subspan(found == kNotFound || found > last ? last : found);
  return true;
}

bool AdvanceToMaskedWord(Bytes& data, uint32_t value, uint32_t mask) {
  if (data.size() < 4) return false;
  // Any start code: the search of memchr speed.
  if (mask == 0xFFFFFF00 && value == 0x00000100) {
    const size_t found = FindStartCode(data);
    if (found == kNotFound) return false;
    data = data.subspan(found);
    return true;
  }
  uint32_t word = U32At(data, 0);
  for (size_t at = 0;; ++at) {
    if ((word & mask) == value) {
      data = data.subspan(at);
      return true;
    }
    // `word` holds bytes `at` to `at` + 3, so the next step needs byte `at` + 4.
    if (at + 4 >= data.size()) return false;
    word = word << 8 | data[at + 4];
  }
}

}  // namespace qx
