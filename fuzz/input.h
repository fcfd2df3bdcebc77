// What the direct targets share: the input as a file in memory, and exactly sized copies of the
// pieces that a parser is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "support/memory_stream.h"

namespace qx::fuzz {

inline Bytes AsBytes(const uint8_t* data, size_t size) { return {data, size}; }

inline test::MemoryStream AsStream(const uint8_t* data, size_t size) {
  return test::MemoryStream(ToVector(AsBytes(data, size)));
}

/// A piece of the input in a heap block of its own size: a parser that reads past the end of the
/// piece it was given reaches AddressSanitizer's red zone, where a view into the whole input would
/// read the bytes after it unnoticed.
class ExactCopy {
 public:
  explicit ExactCopy(Bytes piece)
      : m_data(std::make_unique_for_overwrite<uint8_t[]>(piece.size())), m_nSize(piece.size()) {
    if (m_nSize > 0) std::memcpy(m_data.get(), piece.data(), m_nSize);
  }

  Bytes View() const { return {m_data.get(), m_nSize}; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_nSize;
};

}  // namespace qx::fuzz
