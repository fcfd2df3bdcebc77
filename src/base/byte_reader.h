#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// Reads fields one after another, big-endian unless named otherwise. A read past the end yields
/// zero, leaves nothing to read and is remembered.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(Bytes data) : m_data(data) {}

  uint8_t U8() { return static_cast<uint8_t>(BigEndian(1)); }
  uint16_t U16() { return static_cast<uint16_t>(BigEndian(2)); }
  uint32_t U24() { return static_cast<uint32_t>(BigEndian(3)); }
  uint32_t U32() { return static_cast<uint32_t>(BigEndian(4)); }
  uint64_t U64() { return BigEndian(8); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  uint16_t U16Le() { return __builtin_bswap16(U16()); }
  uint32_t U32Le() { return __builtin_bswap32(U32()); }
  uint64_t U64Le() { return __builtin_bswap64(U64()); }

  /// A number of up to eight bytes.
  uint64_t BigEndian(size_t size) { return BigEndianAt(Take(size), 0, size); }

  /// The next `size` bytes, or as many as are left.
  Bytes Take(uint64_t size) {
    const Bytes taken = Head(Rest(), size);
    m_position += taken.size();
    m_overran |= taken.size() < size;
    return taken;
  }

  /// A reader limited to the next `size` bytes, which this one steps over.
  ByteReader Sub(uint64_t size) { return ByteReader(Take(size)); }
  void Skip(uint64_t size) { Take(size); }

  Bytes Rest() const { return m_data.subspan(m_position); }
  size_t Position() const { return m_position; }
  size_t Remaining() const { return m_data.size() - m_position; }
  bool Overran() const { return m_overran; }

 private:
  Bytes m_data;
  size_t m_position = 0;
  bool m_overran = false;
};

}  // namespace qx
