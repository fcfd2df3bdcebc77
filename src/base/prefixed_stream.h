// A file whose first bytes were read already: they are served again from memory.
#pragma once

#include <algorithm>
#include <cstring>

#include "base/input_stream.h"

namespace qx {

/// Reads of the first bytes of `file` come from `head`, which must hold what the file holds there;
/// the rest come from `file`. The stream starts at position 0.
class PrefixedInputStream final : public InputStream {
 public:
  PrefixedInputStream(InputStream& file, Bytes head) : m_file(file), m_head(head) {}

  uint32_t Read(void* buffer, uint32_t size) override {
    uint32_t done = 0;
    if (m_position < m_head.size()) {
      done = static_cast<uint32_t>(std::min<uint64_t>(size, m_head.size() - m_position));
      CopyBytes(static_cast<uint8_t*>(buffer), m_head.data() + m_position, done);
      m_position += done;
      if (done == size) return done;
    }
    if (m_file.GetPosition() != m_position &&
        (!m_file.Seek(m_position) || m_file.GetPosition() != m_position)) {
      return done;
    }
    const uint32_t more = m_file.Read(static_cast<uint8_t*>(buffer) + done, size - done);
    m_position += more;
    return done + more;
  }

  bool Seek(uint64_t position) override {
    if (position < m_head.size()) {
      m_position = position;
      return true;
    }
    const bool sought = m_file.Seek(position);
    if (m_file.GetPosition() == position) m_position = position;
    return sought;
  }

  uint64_t GetSize() override { return m_file.GetSize(); }
  std::string GetName() const override { return m_file.GetName(); }
  uint64_t GetPosition() const override { return m_position; }

 private:
  InputStream& m_file;
  Bytes m_head;
  uint64_t m_position = 0;
};

}  // namespace qx
