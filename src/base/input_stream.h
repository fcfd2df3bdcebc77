#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/bytes.h"

namespace QXMP {

/// The source of a file's bytes.
class InputStream {
 public:
  /// Reads at the position and advances it. The count is short at the end and after an error.
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;

  /// False only when no file is open. A move that fails, such as to a negative position, leaves the
  /// position alone.
  virtual bool Seek(uint64_t position) = 0;

  /// 0 when no file is open.
  virtual uint64_t GetSize() = 0;

  /// The path in the ANSI code page.
  virtual std::string GetName() const = 0;

  virtual ~InputStream() = default;

  virtual uint64_t GetPosition() const = 0;

  /// Fills `buffer` from the position on, and answers the part of it that was filled.
  qx::Bytes ReadInto(std::span<uint8_t> buffer) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
    return buffer.first(Read(buffer.data(), size));
  }

  /// As ReadInto, from `position` on; nothing when the stream cannot get there.
  qx::Bytes ReadAt(uint64_t position, std::span<uint8_t> buffer) {
    return Seek(position) && GetPosition() == position ? ReadInto(buffer) : qx::Bytes{};
  }
};

}  // namespace QXMP

namespace qx {
using QXMP::InputStream;
}
