/*
 * Checks UTF-8 text and converts it to UTF-16 through one shared decoder, so both agree on what is
 * malformed: the check stops there, the conversion substitutes and goes on.
 */
#include "filedemux/matroska/elements.h"

namespace qx::mkv {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

/// The code point at `i` (advanced past it), or kInvalid for a malformed sequence, of which one
/// byte is consumed. Overlong forms, surrogates and values beyond U+10FFFF are malformed.
char32_t DecodeUtf8(std::string_view utf8, size_t& i) {
  const auto lead = static_cast<uint8_t>(utf8[i]);
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms; this
  // also spares two-byte codes the range check below.
  const size_t length = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
  if (length == 0 || i + length > utf8.size()) {
    ++i;
    return kInvalid;
  }
  // The mask drops the length bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(utf8[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    code = code << 6 | (next & 0x3F);
  }
  const bool valid = (length != 3 || (code >= 0x800 && (code < 0xD800 || code > 0xDFFF))) &&
                     (length != 4 || (code >= 0x10000 && code <= 0x10FFFF));
  if (!valid) {
    ++i;
    return kInvalid;
  }
  i += length;
  return code;
}

}  // namespace

bool IsValidUtf8(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (DecodeUtf8(utf8, i) == kInvalid) return false;
  }
  return true;
}

std::u16string Utf16Of(std::string_view utf8) {
  std::u16string text;
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = DecodeUtf8(utf8, i);
    // One U+FFFD per consumed byte: a text ending in E2 82 gives two.
    if (code == kInvalid) code = 0xFFFD;
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which becomes D83D DE00.
      code -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
  }
  return text;
}

}  // namespace qx::mkv
