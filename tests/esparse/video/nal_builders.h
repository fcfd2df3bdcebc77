// Builders of NAL units and access units for the tests of the video parsers.
#pragma once

#include <initializer_list>

#include "esparse/video/nal.h"
#include "support/bytes_builder.h"
#include "support/files.h"

namespace qx::test {

/// The bits as an RBSP: the stop bit and zeros to the byte boundary follow them.
inline ByteVector Rbsp(BitWriter bits) { return bits.Flag(true).Done(); }

/// Inserts emulation_prevention_three_byte where two zero bytes precede a byte of 0 to 3.
inline ByteVector Escape(Bytes rbsp) {
  ByteVector escaped;
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros == 2 && byte <= 3) {
      escaped.push_back(3);
      zeros = 0;
    }
    escaped.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return escaped;
}

/// NAL units behind three-byte start codes.
inline ByteVector AnnexB(std::initializer_list<ByteVector> units) {
  ByteVector stream;
  for (const ByteVector& unit : units) Append(stream, Join(Hex("00 00 01"), unit));
  return stream;
}

/// The first NAL unit of `type` in a real stream, from its header on.
template <class TypeOf>
ByteVector FirstNal(Bytes stream, uint8_t type, TypeOf typeOf) {
  for (AnnexBNalReader reader(stream); const auto unit = reader.Next();) {
    if (!unit->m_nal.empty() && typeOf(unit->m_nal[0]) == type) return ToVector(unit->m_nal);
  }
  return {};
}

inline ByteVector FirstH264Nal(Bytes stream, uint8_t type) {
  return FirstNal(stream, type, H264NalTypeOf);
}
inline ByteVector FirstHevcNal(Bytes stream, uint8_t type) {
  return FirstNal(stream, type, HevcNalTypeOf);
}

}  // namespace qx::test
