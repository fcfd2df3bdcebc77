#include "esparse/bits/exp_golomb.h"

#include <algorithm>

namespace qx {
namespace {

// A value of 32 or more leading zeros does not fit the 32 bits of the result.
constexpr uint32_t kMaxLeadingZeros = 31;

}  // namespace

int32_t ReadExpGolombCode(Bytes data, uint32_t bitOffset, uint32_t& suffix, uint32_t lastByte) {
  suffix = 0;
  if (data.empty()) return -1;
  const uint64_t last = std::min<uint64_t>(lastByte, data.size() - 1);
  uint64_t position = bitOffset;
  const auto nextBit = [&](uint32_t& bit) {
    if (position / 8 > last) return false;
    bit = data[position / 8] >> (7 - position % 8) & 1;
    ++position;
    return true;
  };

  uint32_t zeros = 0;
  for (uint32_t bit = 0;;) {
    if (!nextBit(bit)) return -1;
    if (bit == 1) break;
    if (++zeros > kMaxLeadingZeros) return -1;
  }
  for (uint32_t i = 0, bit = 0; i < zeros; ++i) {
    if (!nextBit(bit)) return -1;
    suffix = suffix << 1 | bit;
  }
  return static_cast<int32_t>(2 * zeros + 1);
}

namespace {

// The slice-header readers look only at the first fields, which lie within 11 bytes.
constexpr uint32_t kSliceHeaderLastByte = 10;

}  // namespace

int32_t ReadUeAtBitOffset(Bytes data, uint32_t bitOffset, uint32_t& value) {
  uint32_t suffix = 0;
  const int32_t length = ReadExpGolombCode(data, bitOffset, suffix, kSliceHeaderLastByte);
  value = length < 0 ? 0 : (1U << (length / 2)) - 1 + suffix;
  return length;
}

int32_t ReadSeAtBitOffset(Bytes data, uint32_t bitOffset, int32_t& value) {
  uint32_t suffix = 0;
  const int32_t length = ReadExpGolombCode(data, bitOffset, suffix, kSliceHeaderLastByte);
  if (length < 0) {
    value = 0;
    return length;
  }
  // codeNum + 1; even numbers are the positive values.
  const uint64_t code = (uint64_t{1} << (length / 2)) + suffix;
  const auto half = static_cast<int64_t>(code / 2);
  value = static_cast<int32_t>(code % 2 == 0 ? half : -half);
  return length;
}

}  // namespace qx
