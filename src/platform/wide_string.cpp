/*
 * Converts paths and GUIDs through fixed stack buffers, which is what limits a path's length.
 */
#include "platform/wide_string.h"

#include <iterator>

namespace qx {

// A path of 259 characters passes and one of 260 does not.
bool IsAcceptablePath(const WCHAR* path) {
  return path != nullptr && WideStringView(path).size() < MAX_PATH;
}

std::optional<WideString> ToWidePath(const char* path) {
  WCHAR wide[MAX_PATH];
  if (!path || MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return std::nullopt;
  return wide;
}

std::string ToAnsiPath(const WideString& path) {
  char ansi[MAX_PATH];
  if (WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr) == 0) {
    return {};
  }
  return ansi;
}

WideString FormatGuid(const GUID& guid) {
  // Holds 38 characters, with braces and hyphens, and the terminator.
  WCHAR text[39];
  StringFromGUID2(guid, text, std::ssize(text));
  return text;
}

}  // namespace qx
