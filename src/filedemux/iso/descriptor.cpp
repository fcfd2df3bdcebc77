/*
 * Cuts strings and descriptors out of byte spans, where ReadMp4Descriptor takes a tag byte, lets
 * ReadExpandableSize decode the size after it and copies the body only when it lies whole within
 * the span.
 */
#include "filedemux/iso/descriptor.h"

#include <algorithm>

namespace qx {

std::optional<std::string> CopyBoundedString(Bytes text) {
  const auto end = std::ranges::find(text, uint8_t{0});
  if (end == text.end()) return std::nullopt;
  return std::string(AsText(text.first(static_cast<size_t>(end - text.begin()))));
}

size_t FindBoundedSubstring(Bytes text, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return kNotFound;
  const auto found = std::ranges::search(text, AsBytes(pattern));
  return found.empty() ? kNotFound : static_cast<size_t>(found.begin() - text.begin());
}

int ReadExpandableSize(Bytes bytes, uint32_t* size) {
  uint32_t value = 0;
  int count = 0;
  while (count < 4 && static_cast<size_t>(count) < bytes.size()) {
    const uint8_t byte = bytes[static_cast<size_t>(count++)];
    // The bytes 0x81 0x00 give 1 << 7 | 0 = 128; a clear top bit ends the field.
    value = value << 7 | (byte & 0x7FU);
    if ((byte & 0x80) == 0) break;
  }
  if (size) *size = value;
  return count;
}

size_t ReadMp4Descriptor(Bytes bytes, Mp4DescriptorBuffer& out) {
  out.Reset();
  if (bytes.empty()) return 0;
  uint32_t size = 0;
  const size_t field = static_cast<size_t>(ReadExpandableSize(bytes.subspan(1), &size));
  if (field == 0 || !Holds(bytes, 1 + field, size)) return 0;
  out.m_nTag = bytes[0];
  out.m_data = ToVector(bytes.subspan(1 + field, size));
  // Counts the tag too: 05 02 and two body bytes answer 4.
  return 1 + field + size;
}

}  // namespace qx
