// What the direct targets share: the input as a file in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "support/memory_stream.h"

namespace qx::fuzz {

inline Bytes AsBytes(const uint8_t* data, size_t size) { return {data, size}; }

inline test::MemoryStream AsStream(const uint8_t* data, size_t size) {
  return test::MemoryStream(ToVector(AsBytes(data, size)));
}

}  // namespace qx::fuzz
