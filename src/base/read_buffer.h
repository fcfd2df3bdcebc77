#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx {

/// A linear buffer that is filled at the back, chunk by chunk, and drained at the front. It holds
/// less than its capacity.
class CReadBuffer {
 public:
  /// Replaces the storage. False when there is no memory for it.
  bool Allocate(uint32_t capacity, uint32_t chunkSize);
  void Free() { *this = {}; }
  void Reset() { m_nReadPos = m_nWritePos = 0; }

  /// The room behind the data.
  std::span<uint8_t> GetWritePointer() {
    return {m_pData.get() + m_nWritePos, m_nCapacity - m_nWritePos};
  }

  /// Adds `size` bytes of the room to the data. Refused when that would fill the buffer.
  bool CommitWrite(size_t size);

  /// Reads the stream's next chunk and answers its size. A chunk that finds no room is dropped.
  size_t Fill(InputStream& stream);

  /// The unread data.
  Bytes GetReadPointer() const { return {m_pData.get() + m_nReadPos, m_nWritePos - m_nReadPos}; }

  /// Drops `size` bytes of the data, and moves the rest to the front when another chunk would not
  /// fit. Refused when there are fewer.
  bool Consume(size_t size);

 private:
  std::unique_ptr<uint8_t[]> m_pData;
  size_t m_nReadPos = 0;
  size_t m_nWritePos = 0;
  size_t m_nCapacity = 0;
  size_t m_nChunkSize = 0;
};

}  // namespace qx
