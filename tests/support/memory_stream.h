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
    ++m_reads;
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
  uint64_t Reads() const { return m_reads; }

 private:
  ByteVector m_data;
  uint64_t m_position = 0;
  uint64_t m_bytesRead = 0;
  uint64_t m_reads = 0;
};

/// A file whose device fails at a byte: a read that reaches it stops there, and from then on
/// nothing more is read and no seek moves, as a disk or network share that went away.
class FailingStream : public MemoryStream {
 public:
  FailingStream(ByteVector data, uint64_t failingByte)
      : MemoryStream(std::move(data)), m_failingByte(failingByte) {}

  uint32_t Read(void* buffer, uint32_t size) override {
    if (m_failed) return 0;
    const uint64_t room = GetPosition() < m_failingByte ? m_failingByte - GetPosition() : 0;
    if (size <= room) return MemoryStream::Read(buffer, size);
    m_failed = true;
    return MemoryStream::Read(buffer, static_cast<uint32_t>(room));
  }

  bool Seek(uint64_t position) override { return m_failed || MemoryStream::Seek(position); }

  bool Failed() const { return m_failed; }

 private:
  uint64_t m_failingByte;
  bool m_failed = false;
};

}  // namespace qx::test
