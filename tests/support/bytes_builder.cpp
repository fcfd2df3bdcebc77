/*
 * Turns numbers, hex text and bit fields into byte vectors for hand-made streams.
 */
#include "support/bytes_builder.h"

#include <bit>
#include <string>

namespace qx::test {

ByteVector LittleEndian(uint64_t value, size_t size) {
  ByteVector bytes;
  // Gives exactly `size` bytes: higher bytes of the value are dropped, and missing ones become 0.
  for (; bytes.size() < size; value >>= 8) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

ByteVector BigEndian(uint64_t value, size_t size) {
  const ByteVector bytes = LittleEndian(value, size);
  return {bytes.rbegin(), bytes.rend()};
}

ByteVector Hex(std::string_view digits) {
  std::string packed(digits);
  std::erase(packed, ' ');
  ByteVector bytes;
  for (size_t at = 0; at < packed.size(); at += 2) {
    // An odd last digit makes a byte of its own, and std::stoi throws if no hex digit leads the
    // pair.
    bytes.push_back(static_cast<uint8_t>(std::stoi(packed.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}

ByteVector Repeat(Bytes piece, size_t count) {
  ByteVector bytes;
  while (count-- > 0) Append(bytes, piece);
  return bytes;
}

BitWriter& BitWriter::Bits(uint64_t value, int count) {
  for (; count-- > 0; ++m_bitCount) {
    if (m_bitCount % 8 == 0) m_bytes.push_back(0);
    // Shifting by 64 or more is undefined, so wider fields get leading zeros.
    if (count < 64 && (value >> count & 1)) {
      m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bitCount % 8);
    }
  }
  return *this;
}

BitWriter& BitWriter::Ue(uint32_t value) {
  // 3 becomes 4, binary 100, in 5 bits: 00100. 64 bits hold the sum for 0xFFFFFFFF, whose code is
  // 65 bits long.
  const uint64_t code = uint64_t{value} + 1;
  return Bits(code, 2 * static_cast<int>(std::bit_width(code)) - 1);
}

}  // namespace qx::test
