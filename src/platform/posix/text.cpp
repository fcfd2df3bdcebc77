/*
 * Converts between UTF-8 and UTF-16 one code point at a time and builds the Win32 text functions
 * on that. The two TakeCodePoint overloads decode and remove at least one unit from a non-empty
 * view, so the loops in ToUtf16 and ToUtf8 end on malformed input too. CopyText then checks the
 * room and adds the terminator.
 */
#include "platform/posix/text.h"

#include <bit>
#include <cstdio>

#include "platform/posix/win32_api.h"

namespace qx::posix {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kFirstSupplementary = 0x10000;

// The first code point that takes 2, 3 and 4 bytes, and the end of all (RFC 3629).
constexpr char32_t kUtf8Limits[] = {0x80, 0x800, 0x10000, 0x110000};

// Clearing the low 11 bits maps the whole range 0xD800 to 0xDFFF to 0xD800.
bool IsSurrogate(char32_t code) { return (code & ~0x7FFU) == kHighSurrogate; }

char32_t TakeCodePoint(std::string_view& text) {
  const auto lead = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  // The leading one bits of the first byte give the sequence's length. None means ASCII; a single
  // one marks a continuation byte, which cannot start a character.
  const int length = std::countl_one(lead);
  if (length == 0) return lead;
  if (length == 1 || length > 4) return kReplacement;
  // Keeps the lead byte's payload bits. For E2 82 AC the length is 3, and the code grows from 0x2
  // to 0x82 to 0x20AC.
  char32_t code = lead & (0x7FU >> length);
  for (int i = 1; i < length; ++i) {
    // The offending byte is not removed, so it is decoded as the next start: E2 41 gives U+FFFD
    // and then "A".
    if (text.empty() || (text.front() & 0xC0) != 0x80) return kReplacement;
    code = code << 6 | (text.front() & 0x3F);
    text.remove_prefix(1);
  }
  // Rejects codes written with more bytes than needed, such as C0 80 for 0, and those beyond
  // U+10FFFF.
  const bool shortest = code >= kUtf8Limits[length - 2] && code < kUtf8Limits[length - 1];
  return shortest && !IsSurrogate(code) ? code : kReplacement;
}

char32_t TakeCodePoint(std::u16string_view& text) {
  const char32_t first = text.front();
  text.remove_prefix(1);
  if (!IsSurrogate(first)) return first;
  // A low surrogate in front, or a high one without its partner, is replaced; the unit after it
  // stays for the next call.
  if (first >= kLowSurrogate || text.empty() || (text.front() & ~0x3FFU) != kLowSurrogate) {
    return kReplacement;
  }
  const char32_t second = text.front();
  text.remove_prefix(1);
  // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = U+1F600.
  return kFirstSupplementary + ((first - kHighSurrogate) << 10 | (second - kLowSurrogate));
}

}  // namespace

std::u16string ToUtf16(std::string_view text) {
  std::u16string wide;
  while (!text.empty()) {
    const char32_t code = TakeCodePoint(text);
    if (code < kFirstSupplementary) {
      wide += static_cast<char16_t>(code);
    } else {
      wide += static_cast<char16_t>(kHighSurrogate + ((code - kFirstSupplementary) >> 10));
      wide += static_cast<char16_t>(kLowSurrogate + (code & 0x3FF));
    }
  }
  return wide;
}

std::string ToUtf8(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  while (!text.empty()) {
    const char32_t code = TakeCodePoint(text);
    // Counts the bytes after the first. The decoder never yields a code of 0x110000 or more, so
    // the search stops within the table.
    int trailing = 0;
    while (code >= kUtf8Limits[trailing]) ++trailing;
    // The cast to char keeps the low byte only: for U+20AC `trailing` is 2, 0xFF80 >> 2 ends in
    // E0, and with the code's top bits the first byte is E2.
    const unsigned marker = trailing == 0 ? 0 : 0xFF80U >> trailing;
    narrow += static_cast<char>(marker | code >> (6 * trailing));
    while (trailing-- > 0) narrow += static_cast<char>(0x80 | (code >> (6 * trailing) & 0x3F));
  }
  return narrow;
}

}  // namespace qx::posix

using namespace qx::posix;

int MultiByteToWideChar(UINT, DWORD, const char* text, int, WCHAR* out, int capacity) {
  // The source length is ignored, so `text` must end in a zero. The answer counts the terminator.
  return CopyText(ToUtf16(text), out, static_cast<size_t>(capacity));
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* text, int, char* out, int capacity, const char*,
                        BOOL*) {
  return CopyText(ToUtf8(text), out, static_cast<size_t>(capacity));
}

int StringFromGUID2(const GUID& guid, WCHAR* out, int capacity) {
  // 38 characters, braces and hyphens included, and the terminator.
  char text[39];
  const uint8_t* tail = guid.Data4;
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4],
                tail[5], tail[6], tail[7]);
  return CopyText(ToUtf16(text), out, static_cast<size_t>(capacity));
}

// As on Windows without a debugger, the text goes nowhere.
void OutputDebugStringW(const WCHAR*) {}
