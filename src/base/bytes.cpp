/*
 * Copies blocks of bytes and searches for patterns, 64 bytes per step with SSE2. CopyBytes leaves
 * the work to memcpy unless IsSlowStringMove picks out the copy. FindBytes sifts 64 start offsets
 * at a time: BlockHolds looks for the pattern's last byte, MatchPairs marks where its last two
 * stand, and only there is the whole pattern compared.
 */
#include "base/bytes.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace qx {
namespace {

constexpr size_t kBlockSize = 64;

// Bit i tells whether block[i] is `first` and block[i + 1] is `second`. Reads kBlockSize + 1 bytes.
uint64_t MatchPairs(const uint8_t* block, __m128i first, __m128i second) {
  const auto match = [&](size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second));
  };
  // Widened before the shifts below, since the mask comes as an int, too narrow to move up by 32
  // or 48.
  const auto bits = [](__m128i lanes) { return static_cast<uint64_t>(_mm_movemask_epi8(lanes)); };
  const __m128i a = match(0), b = match(16), c = match(32), d = match(48);
  if (bits(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) [[likely]]
    return 0;
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// Whether `byte` stands among the kBlockSize bytes at `block`: the cheap test that lets most blocks
// of media data pass without the pair test.
bool BlockHolds(const uint8_t* block, __m128i byte) {
  const auto match = [&](size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)), byte);
  };
  const __m128i any =
      _mm_or_si128(_mm_or_si128(match(0), match(16)), _mm_or_si128(match(32), match(48)));
  return _mm_movemask_epi8(any) != 0;
}

}  // namespace

void CopyBytes(uint8_t* target, const uint8_t* source, size_t size) {
  // The distance counts modulo 4096, so a target 4080 bytes below its source is 16 past it and
  // takes the vector loop.
  if (!IsSlowStringMove(reinterpret_cast<uintptr_t>(target), reinterpret_cast<uintptr_t>(source),
                        size)) {
    std::memcpy(target, source, size);
    return;
  }
  size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const auto* from = reinterpret_cast<const __m128i*>(source + at);
    auto* to = reinterpret_cast<__m128i*>(target + at);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, a), _mm_storeu_si128(to + 1, b);
    _mm_storeu_si128(to + 2, c), _mm_storeu_si128(to + 3, d);
  }
  std::memcpy(target + at, source + at, size - at);  // Below the size of string moves.
}

size_t FindBytes(Bytes data, Bytes pattern, size_t from) {
  if (!Holds(data, from, pattern.size())) return kNotFound;
  // One past the last start offset, at least 1 after the check above. For 100 bytes and a pattern
  // of 4, end is 97 and pair is 2; the block at 0 tests starts 0 to 63 and reads up to byte 66.
  const size_t end = data.size() - pattern.size() + 1;
  const size_t pair = pattern.size() - 2;
  const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[pair]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(pattern[pair + 1]));
  const auto standsAt = [&](size_t at) {
    return std::mismatch(pattern.begin(), pattern.end(), data.data() + at).first == pattern.end();
  };

  size_t at = from;
  for (; end - at >= kBlockSize; at += kBlockSize) {
    if (!BlockHolds(data.data() + at + pair + 1, second)) continue;
    // Clearing the lowest set bit takes candidates in rising order, so the earliest match is
    // returned.
    for (uint64_t hits = MatchPairs(data.data() + at + pair, first, second); hits != 0;
         hits &= hits - 1) {
      const size_t candidate = at + static_cast<size_t>(std::countr_zero(hits));
      if (standsAt(candidate)) return candidate;
    }
  }
  // Fewer than 64 starts are left, and another block would read beyond the data.
  for (; at < end; ++at) {
    if (standsAt(at)) return at;
  }
  return kNotFound;
}

}  // namespace qx
