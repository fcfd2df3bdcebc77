#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "base/bytes.h"

namespace qx {

/// Storage that is about to be filled, and so is not cleared first.
class ByteBuffer {
 public:
  /// Room for `size` bytes. What the buffer held is lost when it has to grow.
  std::span<uint8_t> Room(size_t size) {
    if (size > m_capacity) {
      PlacedBytes grown = MakePlacedBytes(size);
      if (!grown.data) throw std::bad_alloc();
      m_data = std::move(grown);
      m_capacity = size;
    }
    return {m_data.data, size};
  }

 private:
  PlacedBytes m_data;  // Placed so that reads at page multiples copy fast.
  size_t m_capacity = 0;
};

}  // namespace qx
