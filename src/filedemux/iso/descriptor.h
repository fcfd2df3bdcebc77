// Bounded strings and the descriptors of ISO/IEC 14496-1, as the box parsers need them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qx {

/// The NUL-terminated string at the start of `text`, without its NUL; none when no NUL lies within.
std::optional<std::string> CopyBoundedString(Bytes text);

/// The offset of the first match of `pattern` in `text`, or kNotFound.
size_t FindBoundedSubstring(Bytes text, std::string_view pattern);

/// ISO/IEC 14496-1 8.3.3 expandable size: at most four bytes of seven bits each. Answers the bytes
/// that the field took; 0 when `bytes` is empty.
int ReadExpandableSize(Bytes bytes, uint32_t* size);

/// One descriptor's tag and body.
struct Mp4DescriptorBuffer {
  int32_t m_nTag = -1;  // -1 when nothing was read.
  ByteVector m_data;

  void Reset() {
    m_nTag = -1;
    m_data.clear();
  }
};

/// Reads the descriptor at the start of `bytes`. Answers the bytes it took, 0 when it does not fit,
/// and then leaves `out` reset.
size_t ReadMp4Descriptor(Bytes bytes, Mp4DescriptorBuffer& out);

}  // namespace qx
