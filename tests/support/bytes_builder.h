// Small builders for hand-made streams.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace qx::test {

ByteVector BigEndian(uint64_t value, size_t size);
ByteVector LittleEndian(uint64_t value, size_t size);

inline ByteVector U8(uint64_t value) { return BigEndian(value, 1); }
inline ByteVector U16(uint64_t value) { return BigEndian(value, 2); }
inline ByteVector U24(uint64_t value) { return BigEndian(value, 3); }
inline ByteVector U32(uint64_t value) { return BigEndian(value, 4); }
inline ByteVector U64(uint64_t value) { return BigEndian(value, 8); }
inline ByteVector Text(std::string_view text) { return ToVector(AsBytes(text)); }
inline ByteVector Fill(size_t size, uint8_t value = 0) { return ByteVector(size, value); }

/// Hex("00 00 01 BA"); spaces do not count.
ByteVector Hex(std::string_view digits);

ByteVector Repeat(Bytes piece, size_t count);

template <class... Pieces>
ByteVector Join(const Pieces&... pieces) {
  ByteVector joined;
  (Append(joined, pieces), ...);
  return joined;
}

/// Writes bit fields, most significant bit first; the last byte is filled with zeros.
class BitWriter {
 public:
  BitWriter& Bits(uint64_t value, int count);
  BitWriter& Flag(bool set) { return Bits(set, 1); }
  BitWriter& Ue(uint32_t value);
  BitWriter& Se(int32_t value) { return Ue(value > 0 ? 2 * value - 1 : -2 * value); }

  const ByteVector& Done() const { return m_bytes; }

 private:
  ByteVector m_bytes;
  size_t m_bitCount = 0;
};

}  // namespace qx::test
