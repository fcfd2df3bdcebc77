// Arithmetic that is defined for every value that a file can hold.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace qx {

/// Times are kept in units of 100 ns.
inline constexpr int64_t kRefTimePerSecond = 10'000'000;

/// A time or time stamp that is not known.
inline constexpr int64_t kNoTime = -1;

/// Rounds towards zero; values out of range become the nearest limit, and NaN becomes 0.
template <std::integral Integer>
constexpr Integer Truncate(double value) {
  using Limits = std::numeric_limits<Integer>;
  if (value != value) return 0;
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<Integer>(value);
}

/// `value` as an `Integer`; values out of its range become the nearest limit.
template <std::integral Integer, std::integral Value>
constexpr Integer SaturateCast(Value value) {
  using Limits = std::numeric_limits<Integer>;
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  return static_cast<Integer>(value);
}

namespace detail {
__extension__ using Int128 = __int128;

constexpr int64_t Saturate(Int128 value) {
  return static_cast<int64_t>(std::clamp<Int128>(value, INT64_MIN, INT64_MAX));
}
}  // namespace detail

constexpr int64_t SaturatingAdd(int64_t a, int64_t b) {
  return detail::Saturate(detail::Int128{a} + b);
}

constexpr int64_t SaturatingSub(int64_t a, int64_t b) {
  return detail::Saturate(detail::Int128{a} - b);
}

constexpr int64_t SaturatingMul(int64_t a, int64_t b) {
  return detail::Saturate(detail::Int128{a} * b);
}

/// value x factor / divisor, exact, rounded towards zero and saturated; 0 for a divisor of 0.
constexpr int64_t MulDiv64(int64_t value, int64_t factor, int64_t divisor) {
  return divisor == 0 ? 0 : detail::Saturate(detail::Int128{value} * factor / divisor);
}

/// An MPEG time stamp (90 kHz) in units of 100 ns.
constexpr int64_t PtsToRefTime(int64_t pts) { return MulDiv64(pts, 1000, 9); }

}  // namespace qx
