/*
 * Unescapes a NAL unit into a bit FIFO, skips its header, and derives the bytes used from the bits
 * still unread.
 */
#include "esparse/video/rbsp.h"

#include <algorithm>

#include "esparse/video/nal.h"

namespace qx {
namespace {

uint32_t FifoSizeFor(size_t length) {
  // The cap keeps the cast from wrapping.
  return static_cast<uint32_t>(std::min<size_t>(length + 1, UINT32_MAX - 1));
}

}  // namespace

NalPayload::NalPayload(Bytes nal, uint32_t headerBytes)
    : NalPayload(UnescapeNal(nal), nal.size(), headerBytes) {}

NalPayload::NalPayload(ByteVector unescaped, size_t escapedLength, uint32_t headerBytes)
    : m_nLength(unescaped.size()),
      m_nRemoved(escapedLength - unescaped.size()),
      m_bits(FifoSizeFor(unescaped.size())) {
  m_bits.Write(unescaped);
  m_bits.ReadBits(static_cast<int32_t>(8 * headerBytes));
}

size_t NalPayload::Consumed() const {
  const size_t bitsLeft = static_cast<size_t>(m_bits.GetReadableBits());
  // With 10 unescaped bytes, 1 removed and 59 bits left, (80 - 59) / 8 + 1 gives 3.
  return (8 * m_nLength - bitsLeft) / 8 + m_nRemoved;
}

}  // namespace qx
