// Append-only arrays of sample values, which the box writer fills.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace qx {

/// Doubles its storage as it grows, from 1,024 values on. A growth that fails leaves the array as
/// it was, and the caller sees that by the unchanged count.
template <class Value>
class GrowableArray {
 public:
  static constexpr Value kFirstCapacity = 1024;

  /// Answers the new count.
  Value Append(Value value) {
    if (m_nCount == m_nCapacity && !Grow()) return m_nCount;
    m_nLargest = m_nCount == 0 ? value : std::max(m_nLargest, value);
    m_pValues[m_nCount++] = value;
    return m_nCount;
  }

  Value Count() const { return m_nCount; }
  Value Capacity() const { return m_nCapacity; }
  Value Largest() const { return m_nLargest; }

  /// 0 outside the array.
  Value At(Value index) const { return index < m_nCount ? m_pValues[index] : 0; }

  /// The step from the value before; the first value itself at index 0.
  Value DeltaAt(Value index) const {
    if (index >= m_nCount) return 0;
    return index == 0 ? m_pValues[0] : m_pValues[index] - m_pValues[index - 1];
  }

  bool AllEqual() const {
    if (!m_pValues) return false;
    return std::all_of(m_pValues.get(), m_pValues.get() + m_nCount,
                       [&](Value value) { return value == m_pValues[0]; });
  }

  /// Keeps the storage.
  void Clear() { m_nCount = 0; }

  void Free() { *this = {}; }

 private:
  bool Grow() {
    const Value capacity = m_nCapacity == 0 ? kFirstCapacity : m_nCapacity * 2;
    if (capacity <= m_nCapacity) return false;
    std::unique_ptr<Value[]> values(new (std::nothrow) Value[capacity]);
    if (!values) return false;
    std::copy_n(m_pValues.get(), m_nCount, values.get());
    m_pValues = std::move(values);
    m_nCapacity = capacity;
    return true;
  }

  std::unique_ptr<Value[]> m_pValues;
  Value m_nCapacity = 0;
  Value m_nCount = 0;
  Value m_nLargest = 0;
};

using GrowableU32Array = GrowableArray<uint32_t>;
using GrowableU64Array = GrowableArray<uint64_t>;

}  // namespace qx
