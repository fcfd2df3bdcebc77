// A byte ring buffer with a bit reader and writer, most significant bit first.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"

namespace qx {

/// The parameter-set parsers load one NAL unit's payload into a CBitFifo and read it field by
/// field; the MPEG system decoders and the transport-stream demultiplexer use it as a byte queue.
///
/// A FIFO made for `size` bytes holds at most `size` unread bytes. The bit reader and the byte
/// reader share one read index: a byte read starts after a byte that the bit reader has begun, and
/// the bits left in that byte stay with the bit reader. Reading from an empty FIFO yields zero
/// bits; writing into a full one drops what does not fit.
class CBitFifo {
 public:
  explicit CBitFifo(uint32_t size);
  CBitFifo(const CBitFifo&) = delete;
  CBitFifo& operator=(const CBitFifo&) = delete;
  ~CBitFifo();

  /// Empties the FIFO and both bit states; the mark stays.
  void Reset();
  void Mark() { m_nMark = m_nRead; }
  void ReturnToMark() { m_nRead = m_nMark; }

  bool IsEmpty() const { return m_nRead == m_nWrite && m_nReaderBits == 0; }
  bool IsFull() const;
  int32_t GetReadableBytes() const;
  int32_t GetReadableBits() const {
    return static_cast<int32_t>(m_nReaderBits) + 8 * GetReadableBytes();
  }
  int32_t GetFreeBytes() const;

  /// The byte at the read index. The readable bytes may wrap: ContiguousReadable tells how many
  /// follow it in storage.
  uint8_t* GetReadPointer() { return m_data.get() + m_nRead; }
  /// The readable bytes from the read index up to the wrap (all of them when they do not wrap).
  Bytes ContiguousReadable() const;

  /// Appends as many of the bytes as there is room for and returns how many were taken.
  int32_t Write(Bytes data);
  int32_t Read(uint8_t* destination, int32_t count);
  int32_t ReadAll(uint8_t* destination);
  int32_t Peek(uint8_t* destination, uint32_t count);
  int32_t Skip(int32_t count);
  /// Passes bytes up to the first that equals `value`, which stays unread; returns the bytes
  /// passed.
  int32_t SkipToByte(uint8_t value);
  /// Passes bytes up to the first 00 00 01, which stays unread. A zero run at the end of the
  /// readable bytes stays too, as later bytes may complete a start code.
  int32_t SkipToStartCode();

  /// u(n) of ITU-T H.264 7.2, most significant bit first; 0 for n < 1. When the FIFO runs dry the
  /// bits gathered so far are returned, right-aligned.
  uint32_t ReadBits(int32_t count);
  uint32_t ShowBits(uint32_t count);
  bool ReadFlag() { return ReadBits(1) != 0; }
  /// ue(v) and se(v) of ITU-T H.264 9.1. At most 32 leading zero bits are decoded.
  uint32_t ReadUe();
  int32_t ReadSe();
  /// more_rbsp_data() of ITU-T H.264 7.2: whether anything but the stop bit and the zero bits
  /// after it is left, the stop bit being the last 1 of the readable bits.
  bool MoreRbspData();

  /// Appends the low `count` bits of `value`, most significant first; stops when the FIFO is full.
  void WriteBits(uint32_t value, int32_t count);
  /// Appends the writer's pending partial byte, its unwritten low bits zero. Dropped when the FIFO
  /// is full.
  void FlushBits();
  /// Appends `count` bytes that begin `distance` bytes before the write index, one by one, so a
  /// copy may repeat what it has just written. The source must lie among the readable bytes;
  /// returns the bytes appended (0 for a distance outside them), at most as many as there is room
  /// for.
  int32_t CopyFromHistory(int32_t distance, int32_t count);

 private:
  void Advance(int32_t& index, int32_t count) const;
  void WriteByte(uint8_t value);

  std::unique_ptr<uint8_t[]> m_data;
  int32_t m_nCapacity = 0;  // One more than the bytes the FIFO can hold.
  int32_t m_nWrite = 0;
  int32_t m_nRead = 0;
  uint32_t m_nWriterBits = 0;  // Bits already placed in m_nWriterByte.
  uint8_t m_nWriterByte = 0;
  uint8_t m_nReaderByte = 0;  // Shifted left as bits are taken.
  uint32_t m_nReaderBits = 0;
  int32_t m_nMark = 0;
};

}  // namespace qx
