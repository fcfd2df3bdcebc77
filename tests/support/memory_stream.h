#pragma once

#include <algorithm>
#include <utility>

#include "base/input_stream.h"

namespace qx::test {

/// A file in memory, which counts what is read from it.
class MemoryStream : public InputStream {
 public:
  explicit MemoryStream(ByteVector data) : m_data(std::move(data)) {}

  uint32_t Read(void* buffer, uint32_t size) override {
    const Bytes piece = Slice(m_data, m_position, size);
    std::ranges::copy(piece, static_cast<uint8_t*>(buffer));
    m_position += piece.size();
    m_bytesRead += piece.size();
    return static_cast<uint32_t>(piece.size());
  }

  bool Seek(uint64_t position) override {
    if (position <= INT64_MAX) m_position = position;
    return true;
  }

  uint64_t GetSize() override { return m_data.size(); }
  std::string GetName() const override { return {}; }
  uint64_t GetPosition() const override { return m_position; }

  uint64_t BytesRead() const { return m_bytesRead; }

 private:
  ByteVector m_data;
  uint64_t m_position = 0;
  uint64_t m_bytesRead = 0;
};

}  // namespace qx::test
