#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace qx::posix {

/// Malformed input becomes U+FFFD in both directions.
std::u16string ToUtf16(std::string_view text);
std::string ToUtf8(std::u16string_view text);

/// Copies `text` with a terminator and answers the characters written; 0 when they do not fit.
template <class Char>
int CopyText(const std::basic_string<Char>& text, Char* out, size_t capacity) {
  if (text.size() >= capacity) return 0;
  std::copy_n(text.c_str(), text.size() + 1, out);
  return static_cast<int>(text.size() + 1);
}

}  // namespace qx::posix
