// The payload of one NAL unit, loaded for a field-by-field read.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "esparse/bits/bit_fifo.h"

namespace qx {

/// The NAL unit without its emulation-prevention bytes, in a FIFO whose next bit is the first after
/// the NAL unit header. Reads past the end yield zero bits.
class NalPayload {
 public:
  NalPayload(Bytes nal, uint32_t headerBytes);

  CBitFifo& Bits() { return m_bits; }

  /// The NAL bytes used so far: the whole payload bytes read (the header included) plus the
  /// emulation-prevention bytes removed.
  size_t Consumed() const;

 private:
  NalPayload(ByteVector unescaped, size_t escapedLength, uint32_t headerBytes);

  size_t m_nLength;   // Of the unescaped unit.
  size_t m_nRemoved;  // Emulation-prevention bytes.
  CBitFifo m_bits;
};

}  // namespace qx
