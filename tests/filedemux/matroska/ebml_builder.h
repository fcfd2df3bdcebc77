// Hand-made EBML elements for the Matroska tests.
#pragma once

#include <string_view>

#include "support/bytes_builder.h"

namespace qx::test {

/// The EBML variable-size integer of `value` in `length` bytes (0: the shortest).
inline ByteVector Vint(uint64_t value, size_t length = 0) {
  if (length == 0) {
    length = 1;
    while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1) ++length;
  }
  ByteVector bytes = BigEndian(value, length);
  bytes[0] |= static_cast<uint8_t>(0x80 >> (length - 1));
  return bytes;
}

/// An element with its head: `id` in hex ("1A45DFA3").
template <class... Pieces>
ByteVector Element(std::string_view id, const Pieces&... payload) {
  const ByteVector data = Join(payload...);
  return Join(Hex(id), Vint(data.size()), data);
}

/// An element whose head claims `size` bytes of data, whatever follows.
inline ByteVector ElementClaiming(std::string_view id, uint64_t size, size_t sizeLength = 8) {
  return Join(Hex(id), Vint(size, sizeLength));
}

/// The unknown size (all ones) in eight bytes.
inline ByteVector UnknownSize() { return Hex("01FFFFFFFFFFFFFF"); }

inline ByteVector UInt(std::string_view id, uint64_t value, size_t size = 1) {
  return Element(id, BigEndian(value, size));
}

inline ByteVector EbmlHeader(std::string_view docType) {
  return Element("1A45DFA3", UInt("4286", 1), Element("4282", Text(docType)));
}

}  // namespace qx::test
