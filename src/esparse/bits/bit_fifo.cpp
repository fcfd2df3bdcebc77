/*
 * Stores bytes in a circular array and reads or writes them either in whole-byte blocks or bit by
 * bit. Two indices split the array into unread and free parts, and the byte calls, the bit calls
 * and the history copy move them through Advance, which handles the wrap. Each direction has a
 * one-byte holding area: the reader takes a whole byte from the array and hands out its bits,
 * while the writer gathers bits and stores the byte once it has eight. Bits gathered by the writer
 * are not readable until that byte is complete or FlushBits pads it.
 */
#include "esparse/bits/bit_fifo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "esparse/bits/start_code.h"

namespace qx {

CBitFifo::CBitFifo(uint32_t size) {
  // A FIFO whose storage cannot be had holds nothing: every read yields nothing and every write is
  // dropped.
  if (size >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return;
  // One slot stays unused so that equal indices can only mean empty; without it a full array would
  // look the same.
  m_data.reset(new (std::nothrow) uint8_t[size + 1]);
  if (m_data) m_nCapacity = static_cast<int32_t>(size + 1);
}

CBitFifo::~CBitFifo() = default;

void CBitFifo::Reset() {
  m_nWrite = m_nRead = 0;
  m_nWriterBits = m_nReaderBits = 0;
  m_nWriterByte = m_nReaderByte = 0;
}

bool CBitFifo::IsFull() const { return GetFreeBytes() == 0; }

// Adding the capacity keeps the difference from going negative after a wrap: with capacity 9, read
// index 7 and write index 2, (2 - 7 + 9) % 9 gives 4 bytes, in slots 7, 8, 0 and 1.
int32_t CBitFifo::GetReadableBytes() const {
  if (m_nCapacity == 0) return 0;
  return (m_nWrite - m_nRead + m_nCapacity) % m_nCapacity;
}

int32_t CBitFifo::GetFreeBytes() const {
  return m_nCapacity == 0 ? 0 : m_nCapacity - 1 - GetReadableBytes();
}

Bytes CBitFifo::ContiguousReadable() const {
  const int32_t end = m_nWrite >= m_nRead ? m_nWrite : m_nCapacity;
  return {m_data.get() + m_nRead, static_cast<size_t>(end - m_nRead)};
}

// One subtraction is enough because callers pass a count no larger than the capacity; a negative
// count is not handled.
void CBitFifo::Advance(int32_t& index, int32_t count) const {
  index += count;
  if (index >= m_nCapacity) index -= m_nCapacity;
}

int32_t CBitFifo::Write(Bytes data) {
  const auto count =
      static_cast<int32_t>(std::min<size_t>(data.size(), static_cast<size_t>(GetFreeBytes())));
  if (count == 0) return 0;
  // With a partial byte pending, the new bytes do not line up with the slots, so each has to be
  // shifted in behind the pending bits instead of block copied.
  if (m_nWriterBits != 0) {
    for (int32_t i = 0; i < count; ++i) WriteBits(data[static_cast<size_t>(i)], 8);
    return count;
  }
  // The block is copied in two parts: up to the end of the array, then the rest from slot 0. The
  // second part is empty when nothing wraps.
  const int32_t first = std::min(count, m_nCapacity - m_nWrite);
  std::memcpy(m_data.get() + m_nWrite, data.data(), static_cast<size_t>(first));
  std::memcpy(m_data.get(), data.data() + first, static_cast<size_t>(count - first));
  Advance(m_nWrite, count);
  return count;
}

int32_t CBitFifo::Read(uint8_t* destination, int32_t count) {
  count = std::clamp(count, 0, GetReadableBytes());
  if (count == 0) return 0;
  const int32_t first = std::min(count, m_nCapacity - m_nRead);
  std::memcpy(destination, m_data.get() + m_nRead, static_cast<size_t>(first));
  std::memcpy(destination + first, m_data.get(), static_cast<size_t>(count - first));
  Advance(m_nRead, count);
  return count;
}

int32_t CBitFifo::ReadAll(uint8_t* destination) { return Read(destination, GetReadableBytes()); }

int32_t CBitFifo::Peek(uint8_t* destination, uint32_t count) {
  const int32_t read = m_nRead;
  const int32_t copied =
      Read(destination, static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX)));
  // Read changes nothing but the read index, so restoring it undoes the whole read.
  m_nRead = read;
  return copied;
}

int32_t CBitFifo::Skip(int32_t count) {
  count = std::clamp(count, 0, GetReadableBytes());
  Advance(m_nRead, count);
  return count;
}

// Two passes cover both pieces of a wrapped range: skipping all of the first brings the read index
// to slot 0, where the second begins.
int32_t CBitFifo::SkipToByte(uint8_t value) {
  int32_t passed = 0;
  for (int piece = 0; piece < 2 && GetReadableBytes() > 0; ++piece) {
    const Bytes readable = ContiguousReadable();
    const void* found = std::memchr(readable.data(), value, readable.size());
    const auto skipped = static_cast<int32_t>(
        found ? static_cast<const uint8_t*>(found) - readable.data() : readable.size());
    Advance(m_nRead, skipped);
    passed += skipped;
    if (found) break;
  }
  return passed;
}

int32_t CBitFifo::SkipToStartCode() {
  const int32_t readable = GetReadableBytes();
  const Bytes first = ContiguousReadable();
  const Bytes second(m_data.get(), static_cast<size_t>(readable) - first.size());
  const auto at = [&](size_t i) { return i < first.size() ? first[i] : second[i - first.size()]; };

  // A plain search in each piece and across the wrap between them.
  size_t found = FindBytes(first, kStartCodePrefix);
  // Starts at the last two bytes of the first piece, the only places from which a three-byte
  // prefix can reach into the second.
  for (size_t i = first.size() >= 2 ? first.size() - 2 : 0;
       found == kNotFound && i < first.size() && i + 2 < static_cast<size_t>(readable); ++i) {
    if (at(i) == 0 && at(i + 1) == 0 && at(i + 2) == 1) found = i;
  }
  if (found == kNotFound) {
    const size_t inSecond = FindBytes(second, kStartCodePrefix);
    if (inSecond != kNotFound) found = first.size() + inSecond;
  }
  if (found == kNotFound) {
    // Keep a 00 or 00 00 at the end: later bytes may complete it to a start code.
    found = static_cast<size_t>(readable);
    while (found > 0 && static_cast<size_t>(readable) - found < 2 && at(found - 1) == 0) --found;
  }
  Advance(m_nRead, static_cast<int32_t>(found));
  return static_cast<int32_t>(found);
}

uint32_t CBitFifo::ReadBits(int32_t count) {
  uint64_t result = 0;
  uint32_t remaining = static_cast<uint32_t>(std::clamp(count, 0, 32));
  while (remaining > 0 && !IsEmpty()) {
    if (m_nReaderBits == 0) {
      m_nReaderByte = m_data[static_cast<size_t>(m_nRead)];
      m_nReaderBits = 8;
      Advance(m_nRead, 1);
    }
    // Takes from the top of the held byte: 3 bits of 0xB4 give 5, leaving 0xA0 with 5 bits to go.
    const uint32_t taken = std::min(remaining, m_nReaderBits);
    result = result << taken | static_cast<uint32_t>(m_nReaderByte >> (8 - taken));
    m_nReaderByte = static_cast<uint8_t>(m_nReaderByte << taken);
    m_nReaderBits -= taken;
    remaining -= taken;
  }
  return static_cast<uint32_t>(result);
}

uint32_t CBitFifo::ShowBits(uint32_t count) {
  const int32_t read = m_nRead;
  const uint8_t byte = m_nReaderByte;
  const uint32_t bits = m_nReaderBits;
  const uint32_t value = ReadBits(static_cast<int32_t>(std::min<uint32_t>(count, 32)));
  m_nRead = read;
  m_nReaderByte = byte;
  m_nReaderBits = bits;
  return value;
}

// The bits 00101 have two leading zeros, so the result is 4 - 1 + 1 = 4. An empty FIFO yields zero
// bits, and the limit of 33 is what ends the loop then.
uint32_t CBitFifo::ReadUe() {
  int32_t zeros = 0;
  while (ReadBits(1) == 0) {
    if (++zeros == 33) {
      ReadBits(1);
      return 0;
    }
  }
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + ReadBits(zeros));
}

int32_t CBitFifo::ReadSe() {
  const uint32_t code = ReadUe();
  // Codes 1, 2, 3 become 1, -1, 2. The 64-bit sum keeps code 0xFFFFFFFF from wrapping to 0; its
  // magnitude of 2^31 is then clamped to INT32_MAX.
  const auto magnitude = static_cast<int64_t>((uint64_t{code} + 1) / 2);
  return static_cast<int32_t>(
      std::clamp<int64_t>(code % 2 == 1 ? magnitude : -magnitude, INT32_MIN, INT32_MAX));
}

bool CBitFifo::MoreRbspData() {
  // The stop bit is the last 1 of the payload: there is more data when the read position lies
  // before it.
  const int32_t readable = GetReadableBytes();
  for (int32_t i = readable - 1; i >= 0; --i) {
    int32_t index = m_nRead;
    Advance(index, i);
    const uint8_t byte = m_data[static_cast<size_t>(index)];
    if (byte == 0) continue;
    const uint32_t bitsAfterStop = static_cast<uint32_t>(std::countr_zero(byte));
    // A lone unread 0x80 gives 0 + 0 + 7 - 7 = 0, so only the stop bit is left; 0xA0 gives 2, so
    // there is more data.
    const uint64_t bitsBeforeStop =
        m_nReaderBits + 8 * static_cast<uint64_t>(i) + 7 - bitsAfterStop;
    return bitsBeforeStop > 0;
  }
  // Only the bits left in the current byte.
  if (m_nReaderBits == 0 || m_nReaderByte == 0) return false;
  // Bits already taken were shifted out, so the next bit is the top one; 0 means that it is the
  // stop bit itself.
  const uint32_t lastOne = 7 - static_cast<uint32_t>(std::countr_zero(m_nReaderByte));
  return lastOne > 0;
}

// Does not check for room: callers must do so first, or the write index could catch up with the
// read index and the FIFO would appear empty.
void CBitFifo::WriteByte(uint8_t value) {
  m_data[static_cast<size_t>(m_nWrite)] = value;
  Advance(m_nWrite, 1);
}

void CBitFifo::WriteBits(uint32_t value, int32_t count) {
  uint32_t remaining = static_cast<uint32_t>(std::clamp(count, 0, 32));
  while (remaining > 0 && !IsFull()) {
    if (m_nWriterBits == 0 && remaining >= 8) {
      WriteByte(static_cast<uint8_t>(value >> (remaining - 8)));
      remaining -= 8;
      continue;
    }
    // Writing the 12 bits 0xABC from a byte boundary stores 0xAB directly, then leaves 0xC0
    // pending with 4 bits used.
    const uint32_t taken = std::min(remaining, 8 - m_nWriterBits);
    const uint32_t bits = (value >> (remaining - taken)) & ((1U << taken) - 1);
    m_nWriterByte = static_cast<uint8_t>(m_nWriterByte | bits << (8 - m_nWriterBits - taken));
    m_nWriterBits += taken;
    remaining -= taken;
    if (m_nWriterBits == 8) {
      WriteByte(m_nWriterByte);
      m_nWriterByte = 0;
      m_nWriterBits = 0;
    }
  }
}

void CBitFifo::FlushBits() {
  if (m_nWriterBits != 0 && !IsFull()) WriteByte(m_nWriterByte);
  m_nWriterByte = 0;
  m_nWriterBits = 0;
}

int32_t CBitFifo::CopyFromHistory(int32_t distance, int32_t count) {
  // An array without storage has no readable bytes, so this test also keeps the modulo below from
  // dividing by zero.
  if (distance < 1 || distance > GetReadableBytes() || count < 1) return 0;
  count = std::min(count, GetFreeBytes());
  int32_t source = (m_nWrite - distance + m_nCapacity) % m_nCapacity;
  // A block copy would not do here: with distance 1 and a byte-aligned writer, each step reads the
  // byte that the previous one stored, repeating it `count` times.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t value = m_data[static_cast<size_t>(source)];
    if (m_nWriterBits == 0) {
      WriteByte(value);
    } else {
      WriteBits(value, 8);
    }
    Advance(source, 1);
  }
  return count;
}

}  // namespace qx
