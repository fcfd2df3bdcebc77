// A table of a box read where it lies: its big-endian records stay in the box's bytes and each is
// decoded when it is asked for, so that a table of a million samples costs no copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/bytes.h"

namespace qx {

/// `count` records of `Value`, one every `stride` bytes from the start of `bytes`, each decoded by
/// `Read` from the bytes at its place. The bytes must hold them all and outlive the table.
template <class Value, Value (*Read)(Bytes, uint64_t)>
class RecordTable {
 public:
  using value_type = Value;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    const_iterator() = default;
    const_iterator(const RecordTable* table, size_t index) : m_pTable(table), m_nIndex(index) {}
    Value operator*() const { return (*m_pTable)[m_nIndex]; }
    const_iterator& operator++() {
      ++m_nIndex;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_nIndex;
      return before;
    }
    bool operator==(const const_iterator& other) const { return m_nIndex == other.m_nIndex; }

   private:
    const RecordTable* m_pTable = nullptr;
    size_t m_nIndex = 0;
  };
  using iterator = const_iterator;

  RecordTable() = default;
  RecordTable(Bytes bytes, size_t count, size_t stride)
      : m_bytes(bytes), m_nCount(count), m_nStride(stride) {}

  size_t size() const { return m_nCount; }
  bool empty() const { return m_nCount == 0; }
  /// Record i, which must be below size().
  Value operator[](size_t i) const { return Read(m_bytes, uint64_t{i} * m_nStride); }
  /// The bytes from the first record on, and the distance from one record to the next.
  Bytes Data() const { return m_bytes; }
  size_t Stride() const { return m_nStride; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, m_nCount}; }

 private:
  Bytes m_bytes;
  size_t m_nCount = 0;
  size_t m_nStride = 0;
};

using U32Table = RecordTable<uint32_t, U32At>;
using U64Table = RecordTable<uint64_t, U64At>;

/// The first record at which the running sum of the records from the first on passes `bound`;
/// size() when none does. The records are read straight from the bytes, without a check each, since
/// a table with an entry per sample is long; records that the bytes do not hold count as none.
inline size_t FindRunningSumAbove(const U32Table& table, uint64_t bound) {
  const Bytes bytes = table.Data();
  const size_t stride = table.Stride();
  const size_t held = bytes.size() < 4 || stride == 0 ? 0 : (bytes.size() - 4) / stride + 1;
  const size_t count = table.size() < held ? table.size() : held;
  const uint8_t* record = bytes.data();
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i, record += stride) {
    uint32_t value;
    std::memcpy(&value, record, 4);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    sum += value;
    if (sum > bound) return i;
  }
  return table.size();
}

/// The sum of the records from `from` up to, not including, `to`, both held to the table's size.
inline uint64_t SumOf(const U32Table& table, size_t from = 0, size_t to = SIZE_MAX) {
  uint64_t sum = 0;
  for (size_t i = from, end = to < table.size() ? to : table.size(); i < end; ++i) sum += table[i];
  return sum;
}

}  // namespace qx
