#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/byte_buffer.h"
#include "base/input_stream.h"

namespace qx {

/// A stream in front of another for passes that read the same stretches again, such as scans
/// that each start at the first Cluster: the last two large reads are kept, and a read that falls
/// inside one is served from memory. It lives for one parse, so nothing outlasts an Open; the
/// file's size is taken once.
class RereadCache final : public InputStream {
 public:
  explicit RereadCache(InputStream& stream) : m_stream(stream), m_position(stream.GetPosition()) {}

  uint32_t Read(void* buffer, uint32_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t GetSize() override;
  std::string GetName() const override { return m_stream.GetName(); }
  uint64_t GetPosition() const override { return m_position; }
  /// Also the bytes of a stretch that meets the end of the file, when `size` runs past it.
  Bytes Lend(uint64_t size) override;

 private:
  /// Reads of this size or more are kept; smaller ones go to the stream.
  static constexpr uint32_t kSmallestKept = 64 * 1024;
  /// And reads larger than this are not kept.
  static constexpr uint32_t kLargestKept = 4 * 1024 * 1024;

  struct Stretch {
    ByteBuffer storage;
    Bytes data;  // What the read that filled it got, at `start` in the file.
    uint64_t start = 0;
    bool toEnd = false;  // That read met the end of the file.
    uint64_t lastUse = 0;
  };

  /// The stretch that holds `size` bytes at the position, or all that the file has there.
  Stretch* Find(uint64_t size);
  uint32_t ReadThrough(void* buffer, uint32_t size);

  InputStream& m_stream;
  uint64_t m_position;
  std::optional<uint64_t> m_size;
  std::array<Stretch, 2> m_stretches;
  uint64_t m_uses = 0;
};

}  // namespace qx
