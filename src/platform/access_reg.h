#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace qx {

/// One open registry key, by ANSI names. What fails answers false or nothing, and leaves the
/// system's reason in LastError().
class AccessReg {
 public:
  AccessReg(HKEY root, const char* name);

  static bool CreateKey(HKEY root, const char* name);
  static bool DeleteKey(HKEY root, const char* name);

  bool IsOpen() const { return m_key != nullptr; }
  LSTATUS LastError() const { return m_lastError; }

  std::optional<std::string> EnumKey(DWORD index);
  std::optional<std::string> EnumValue(DWORD index);

  /// Answers how many bytes of `buffer` the value fills.
  std::optional<size_t> QueryValue(const char* name, std::span<uint8_t> buffer);
  std::optional<uint32_t> QueryDword(const char* name);
  /// A string of at most 2,500 bytes, split at ";".
  std::optional<std::vector<std::string>> QueryStringList(const char* name);

  bool SetValue(const char* name, DWORD type, std::span<const uint8_t> data);
  bool SetDword(const char* name, uint32_t value);
  bool SetString(const char* name, const std::string& text);
  bool DeleteValue(const char* name);

 private:
  bool Record(LSTATUS status) {
    m_lastError = status;
    return status == ERROR_SUCCESS;
  }

  UniqueKey m_key;
  LSTATUS m_lastError = ERROR_SUCCESS;
};

}  // namespace qx
