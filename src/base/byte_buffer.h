#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace qx {

/// Storage that is about to be filled, and so is not cleared first.
class ByteBuffer {
 public:
  /// Room for `size` bytes. What the buffer held is lost when it has to grow.
  std::span<uint8_t> Room(size_t size) {
    if (size > m_capacity) {
      m_data = std::make_unique_for_overwrite<uint8_t[]>(size);
      m_capacity = size;
    }
    return {m_data.get(), size};
  }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_capacity = 0;
};

}  // namespace qx
