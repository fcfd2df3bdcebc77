/*
 * Serves bit fields from a 32-bit big-endian window, whose unread bits sit at its low end. Reads
 * and skips lower the unread count and call Refill once the window is used up. Refill moves the
 * byte position but not that count, so its callers must set the count straight afterwards.
 */
#include "esparse/audio/get_bits.h"

#include <algorithm>
#include <array>

namespace qx {
namespace {

constexpr std::array<uint32_t, 33> kMasks = [] {
  std::array<uint32_t, 33> masks{};
  for (int i = 0; i < 32; ++i) masks[i] = (uint32_t{1} << i) - 1;
  masks[32] = 0xFFFFFFFF;
  return masks;
}();

// Shifts by 32 give 0; where they happen the result is masked to nothing anyway.
constexpr uint32_t ShiftLeft(uint32_t value, int32_t count) {
  return count >= 32 ? 0 : value << count;
}
constexpr uint32_t ShiftRight(uint32_t value, int32_t count) {
  return count >= 32 ? 0 : value >> count;
}

constexpr int32_t ClampCount(int32_t n) { return n < 0 ? 0 : (n > 32 ? 32 : n); }

}  // namespace

void CGetBits16::Refill() {
  // Bytes beyond the data load as zeros.
  uint32_t word = 0;
  for (uint64_t i = 0; i < 4; ++i) word = word << 8 | U8At(m_data, m_nBytePos + i);
  m_nCache = word;
  m_nBytePos += 4;
}

uint32_t CGetBits16::GetBits(int32_t n) {
  n = ClampCount(n);
  if (m_nBitsLeft > n) {
    m_nBitsLeft -= n;
    return ShiftRight(m_nCache, m_nBitsLeft) & kMasks[n];
  }
  // With 5 bits left and n = 12, the 5 move up by 7 and the new window's top 7 fill in, leaving
  // 25.
  const int32_t rest = n - m_nBitsLeft;
  const uint32_t high = ShiftLeft(m_nCache & kMasks[m_nBitsLeft], rest);
  Refill();
  m_nBitsLeft = 32 - rest;
  return high | (ShiftRight(m_nCache, m_nBitsLeft) & kMasks[rest]);
}

int32_t CGetBits16::GetSignedBits(int32_t n) {
  n = ClampCount(n);
  const uint32_t value = GetBits(n);
  // Without this exit, the signed shift below would be by 32, which is undefined.
  if (n == 0) return 0;
  const int32_t unused = 32 - n;
  return static_cast<int32_t>(ShiftLeft(value, unused)) >> unused;
}

uint32_t CGetBits16::ShowBits(int32_t n) {
  CGetBits16 copy = *this;
  return copy.GetBits(n);
}

int32_t CGetBits16::SkipBits(int32_t n) {
  n = std::max(n, 0);  // Any count: whole bytes are stepped over.
  if (n < m_nBitsLeft) {
    m_nBitsLeft -= n;
    return m_nBitsLeft;
  }
  const int32_t rest = n - m_nBitsLeft;
  m_nBytePos += static_cast<uint64_t>(rest / 8);
  Refill();
  m_nBitsLeft = 32 - rest % 8;
  return m_nBitsLeft;
}

uint64_t CGetBits16::BitsLeftInData() const {
  const uint64_t end = uint64_t{m_data.size()} * 8;
  // Compared before subtracting, since the unsigned difference would wrap after an overrun.
  const uint64_t position = BitPosition();
  return position < end ? end - position : 0;
}

}  // namespace qx
