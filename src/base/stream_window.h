#pragma once

#include "base/byte_buffer.h"
#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx {

/// Random access to a stream for walks that look at small pieces: one read serves all the requests
/// that fall into it. It moves the stream's position.
class StreamWindow {
 public:
  /// A request that misses the window reads at least `readAhead` bytes.
  StreamWindow(InputStream& stream, size_t readAhead)
      : m_stream(stream), m_fileSize(stream.GetSize()), m_readAhead(readAhead) {}

  /// The `size` bytes at `position`, or as many as the file has. No more than that is allocated.
  /// The view is valid until the next call.
  Bytes At(uint64_t position, uint64_t size) {
    if (position >= m_fileSize) return {};
    size = std::min(size, m_fileSize - position);
    if (position < m_start || !Holds(m_loaded, position - m_start, size)) Load(position, size);
    return Slice(m_loaded, position - m_start, size);
  }

  uint64_t FileSize() const { return m_fileSize; }

 private:
  void Load(uint64_t position, uint64_t size) {
    const uint64_t wanted = std::min(std::max<uint64_t>(size, m_readAhead), m_fileSize - position);
    m_start = position;
    m_loaded = {};
    m_loaded = m_stream.ReadAt(position, m_buffer.Room(wanted));
  }

  InputStream& m_stream;
  uint64_t m_fileSize;
  size_t m_readAhead;
  ByteBuffer m_buffer;
  uint64_t m_start = 0;
  Bytes m_loaded;
};

}  // namespace qx
