// Most-significant-bit-first readers over a 32-bit window, used by the DTS parsers.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// The interface of the bit readers. Counts lie in 0 to 32, except that SkipBits takes any.
class CGetBits {
 public:
  virtual ~CGetBits() = default;
  virtual int32_t GetSignedBits(int32_t n) = 0;
  virtual uint32_t GetBits(int32_t n) = 0;
  virtual uint32_t ShowBits(int32_t n) = 0;
  /// Returns the bits left in the window afterwards.
  virtual int32_t SkipBits(int32_t n) = 0;
};

/// Reads a byte buffer through a 32-bit cache that is refilled four bytes at a time. Bytes past
/// the end of the buffer read as zero, and the reader remembers that it went there: a caller that
/// needs its fields to be real checks Overran() or keeps its reads within BitsLeftInData().
class CGetBits16 : public CGetBits {
 public:
  CGetBits16() = default;
  explicit CGetBits16(Bytes data) : m_data(data) {}

  int32_t GetSignedBits(int32_t n) override;
  uint32_t GetBits(int32_t n) override;
  uint32_t ShowBits(int32_t n) override;
  int32_t SkipBits(int32_t n) override;

  void SetData(Bytes data) { m_data = data; }
  Bytes Data() const { return m_data; }

  /// The next read starts at the first bit of byte `position`.
  void SeekToByte(uint64_t position) {
    m_nBytePos = position;
    m_nBitsLeft = 0;
  }

  /// The next read starts at bit `position` (counted from the first bit of the data).
  void SeekToBit(uint64_t position) {
    SeekToByte(position / 8);
    SkipBits(static_cast<int32_t>(position % 8));
  }

  /// The index of the byte that holds the next bit to read.
  uint64_t BytePosition() const { return BitPosition() / 8; }
  uint64_t BitPosition() const { return m_nBytePos * 8 - static_cast<uint64_t>(m_nBitsLeft); }
  /// The bits of the buffer that are still to be read; 0 once the reads have gone past its end.
  uint64_t BitsLeftInData() const;
  bool Overran() const { return BitPosition() > m_data.size() * 8; }

 protected:
  void Refill();

  uint32_t m_nCache = 0;    // The current window, most significant bit first.
  uint64_t m_nBytePos = 0;  // The next byte to load.
  int32_t m_nBitsLeft = 0;  // Unread bits at the low end of the window, 0 to 32.
  Bytes m_data;
};

/// A CGetBits16 with nothing added, for the plain header readers.
class BitReader : public CGetBits16 {
 public:
  using CGetBits16::CGetBits16;
};

}  // namespace qx
