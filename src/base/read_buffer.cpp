/*
 * Keeps the unread bytes between two offsets of one block: Fill appends a chunk from a stream, and
 * Consume drops bytes in front and makes room for the next Fill.
 */
#include "base/read_buffer.h"

#include <cstring>
#include <new>

namespace qx {

bool CReadBuffer::Allocate(uint32_t capacity, uint32_t chunkSize) {
  Free();
  m_pData.reset(new (std::nothrow) uint8_t[capacity]);
  if (!m_pData) return false;
  m_nCapacity = capacity;
  m_nChunkSize = chunkSize;
  return true;
}

bool CReadBuffer::CommitWrite(size_t size) {
  // With capacity 10 and write position 6, 3 bytes pass and 4 are refused.
  if (size >= m_nCapacity - m_nWritePos) return false;
  m_nWritePos += size;
  return true;
}

size_t CReadBuffer::Fill(InputStream& stream) {
  const std::span<uint8_t> room = GetWritePointer();
  const size_t size = stream.ReadInto(room.first(std::min(room.size(), m_nChunkSize))).size();
  CommitWrite(size);
  return size;
}

bool CReadBuffer::Consume(size_t size) {
  if (size > m_nWritePos - m_nReadPos) return false;
  m_nReadPos += size;
  if (m_nReadPos > 0 && m_nWritePos + m_nChunkSize >= m_nCapacity) {
    m_nWritePos -= m_nReadPos;
    // The ranges may overlap, and m_nWritePos already holds the unread count here.
    std::memmove(m_pData.get(), m_pData.get() + m_nReadPos, m_nWritePos);
    m_nReadPos = 0;
  }
  return true;
}

}  // namespace qx
