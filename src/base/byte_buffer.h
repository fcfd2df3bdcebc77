#pragma once

#include <algorithm>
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

  /// Room for `size` bytes whose first `keep` are those that the buffer held. It grows by half at
  /// least, so that growing step by step costs linear time.
  std::span<uint8_t> Grow(size_t size, size_t keep) {
    if (size > m_capacity) {
      const size_t capacity = std::max(size, m_capacity + m_capacity / 2);
      auto data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      std::copy_n(m_data.get(), std::min(keep, m_capacity), data.get());
      m_data = std::move(data);
      m_capacity = capacity;
    }
    return {m_data.get(), size};
  }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_capacity = 0;
};

}  // namespace qx
