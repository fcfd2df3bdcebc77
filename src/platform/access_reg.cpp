/*
 * Wraps one registry key, opened by the constructor and closed with the object. Calls on that key
 * pass their status through Record, so LastError() describes the latest of them; the static key
 * functions have no object and record nothing. The typed getters and setters convert to and from
 * bytes and leave the transfer to QueryValue and SetValue.
 */
#include "platform/access_reg.h"

#include <algorithm>
#include <array>
#include <bit>

namespace qx {

AccessReg::AccessReg(HKEY root, const char* name) {
  HKEY key = nullptr;
  if (Record(RegOpenKeyExA(root, name, 0, KEY_ALL_ACCESS, &key))) m_key.reset(key);
}

bool AccessReg::CreateKey(HKEY root, const char* name) {
  HKEY key = nullptr;
  return RegCreateKeyExA(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
             ERROR_SUCCESS &&
         RegCloseKey(key) == ERROR_SUCCESS;
}

bool AccessReg::DeleteKey(HKEY root, const char* name) {
  return RegDeleteKeyA(root, name) == ERROR_SUCCESS;
}

// Callers count `index` up from 0 until nothing is answered; LastError() then tells the end of the
// list from a real failure.
std::optional<std::string> AccessReg::EnumKey(DWORD index) {
  char name[MAX_PATH];
  if (!Record(RegEnumKeyA(m_key.get(), index, name, MAX_PATH))) return std::nullopt;
  return name;
}

std::optional<std::string> AccessReg::EnumValue(DWORD index) {
  char name[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!Record(RegEnumValueA(m_key.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr))) {
    return std::nullopt;
  }
  return name;
}

std::optional<size_t> AccessReg::QueryValue(const char* name, std::span<uint8_t> buffer) {
  // Goes in as the room in the buffer and comes back as the value's length; a value that does not
  // fit is a failure, not a cut copy.
  auto size = static_cast<DWORD>(buffer.size());
  if (!Record(RegQueryValueExA(m_key.get(), name, nullptr, nullptr, buffer.data(), &size))) {
    return std::nullopt;
  }
  return size;
}

std::optional<uint32_t> AccessReg::QueryDword(const char* name) {
  // Zeroed first, so a value shorter than four bytes leaves the remaining bytes 0. The value's
  // type is not checked.
  std::array<uint8_t, sizeof(uint32_t)> bytes{};
  if (!QueryValue(name, bytes)) return std::nullopt;
  return std::bit_cast<uint32_t>(bytes);
}

std::optional<std::vector<std::string>> AccessReg::QueryStringList(const char* name) {
  std::array<uint8_t, 2500> text{};
  if (!QueryValue(name, text)) return std::nullopt;
  std::vector<std::string> items;
  const auto end = std::ranges::find(text, 0);
  for (auto item = text.begin(); item != end;) {
    const auto separator = std::find(item, end, ';');
    items.emplace_back(item, separator);
    // Stepping over the separator only when there is one keeps `item` from passing `end`. "a;;b;"
    // gives "a", "" and "b": an empty item in the middle counts, one after the last separator does
    // not.
    item = separator == end ? end : separator + 1;
  }
  return items;
}

bool AccessReg::SetValue(const char* name, DWORD type, std::span<const uint8_t> data) {
  return Record(
      RegSetValueExA(m_key.get(), name, 0, type, data.data(), static_cast<DWORD>(data.size())));
}

bool AccessReg::SetDword(const char* name, uint32_t value) {
  return SetValue(name, REG_DWORD, std::bit_cast<std::array<uint8_t, sizeof(value)>>(value));
}

bool AccessReg::SetString(const char* name, const std::string& text) {
  // The length includes the terminator, as the registry expects of a REG_SZ.
  return SetValue(name, REG_SZ, {reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1});
}

bool AccessReg::DeleteValue(const char* name) { return Record(RegDeleteValueA(m_key.get(), name)); }

}  // namespace qx
