/*
 * Keeps a registry in the process's memory: one sorted map from full key names to their values,
 * guarded by one mutex. A handle holds only a name, so every call looks its key up again through
 * WithKey, and a handle to a deleted key gets ERROR_FILE_NOT_FOUND. The wide functions convert
 * names and strings to UTF-8 and then share the code of the narrow ones. Nothing is written to
 * disk.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/posix/text.h"
#include "platform/posix/win32_api.h"

using namespace qx::posix;

// An open key is its full name, which ends in a backslash.
struct RegistryHandle {
  std::string path;
};

namespace {

// Orders names without regard to case, so "clsid" and "CLSID" are the same key. A key's
// descendants share its name as a prefix and therefore follow it directly in the map.
struct IgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Names and strings are kept in UTF-8; the wide functions convert.
struct Value {
  DWORD type = 0;
  std::string data;
};
using Values = std::map<std::string, Value, IgnoringCase>;

// Must stay above g_keys, whose initializer reads this path.
RegistryHandle g_classesRoot{"HKCR\\"};
// Not recursive: an action run by WithKey must not call a function that takes the lock again.
std::mutex g_mutex;
std::map<std::string, Values, IgnoringCase> g_keys{{g_classesRoot.path, {}}};

std::string Name(const char* name) { return name ? name : ""; }
std::string Name(const WCHAR* name) { return name ? ToUtf8(name) : ""; }

// An empty name means the parent itself. The closing backslash keeps "HKCR\AB\" from passing for a
// descendant of "HKCR\A\".
std::string PathOf(HKEY parent, const std::string& name) {
  return name.empty() ? parent->path : parent->path + name + '\\';
}

bool IsWithin(const std::string& path, const std::string& ancestor) {
  return strncasecmp(path.c_str(), ancestor.c_str(), ancestor.size()) == 0;
}

// Runs `action` on the values of a key that exists, under the lock.
template <class Action>
LSTATUS WithKey(HKEY parent, const std::string& name, Action action) {
  if (!parent) return ERROR_INVALID_HANDLE;
  const std::lock_guard lock(g_mutex);
  const auto key = g_keys.find(PathOf(parent, name));
  if (key == g_keys.end()) return ERROR_FILE_NOT_FOUND;
  // The name is passed as a copy because the deleting actions erase the map entry that holds it
  // and go on comparing with it.
  return action(std::string(key->first), key->second);
}

LSTATUS CopyName(const std::string& name, char* out, DWORD capacity) {
  return CopyText(name, out, capacity) != 0 ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS QueryValue(HKEY key, const std::string& name, bool wide, DWORD* type, BYTE* data,
                   DWORD* size) {
  return WithKey(key, {}, [&](const std::string&, Values& values) {
    const auto found = values.find(name);
    if (found == values.end()) return ERROR_FILE_NOT_FOUND;
    // A copy, so that converting it for a wide caller leaves the stored UTF-8 alone.
    std::string bytes = found->second.data;
    if (wide && found->second.type == REG_SZ) {
      const std::u16string text = ToUtf16(bytes);
      // Sizes are in bytes: "abc" with its terminator is stored as 4 bytes and answered as 8 to a
      // wide caller.
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
    }
    if (type) *type = found->second.type;
    // Compared before `*size` is overwritten with the length needed. A caller may thus pass null
    // data to learn the size, or retry after ERROR_MORE_DATA with a larger buffer.
    const bool fits = bytes.size() <= *size;
    *size = static_cast<DWORD>(bytes.size());
    if (data && fits) std::ranges::copy(bytes, data);
    return data && !fits ? ERROR_MORE_DATA : ERROR_SUCCESS;
  });
}

LSTATUS SetValue(HKEY key, const std::string& name, Value value) {
  return WithKey(key, {}, [&](const std::string&, Values& values) {
    values[name] = std::move(value);
    return ERROR_SUCCESS;
  });
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;

LSTATUS RegCreateKeyExA(HKEY parent, const char* name, DWORD, char*, DWORD, DWORD, void*, HKEY* key,
                        DWORD*) {
  // Looks up the parent alone, since the new key need not exist yet.
  return WithKey(parent, {}, [&](const std::string&, Values&) {
    const std::string path = PathOf(parent, Name(name));
    // Cuts the path after each backslash: "HKCR\A\B\" adds "HKCR\", "HKCR\A\" and "HKCR\A\B\", so
    // a key's ancestors exist as well. try_emplace leaves the values of existing keys untouched.
    for (size_t end = 0; (end = path.find('\\', end)) != std::string::npos;) {
      g_keys.try_emplace(path.substr(0, ++end));
    }
    *key = new RegistryHandle{path};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExW(HKEY parent, const WCHAR* name, DWORD, WCHAR*, DWORD, DWORD, void*,
                        HKEY* key, DWORD*) {
  return RegCreateKeyExA(parent, Name(name).c_str(), 0, nullptr, 0, 0, nullptr, key, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY parent, const char* name, DWORD, DWORD, HKEY* key) {
  return WithKey(parent, Name(name), [&](const std::string& path, Values&) {
    *key = new RegistryHandle{path};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegOpenKeyExW(HKEY parent, const WCHAR* name, DWORD, DWORD, HKEY* key) {
  return RegOpenKeyExA(parent, Name(name).c_str(), 0, 0, key);
}

LSTATUS RegCloseKey(HKEY key) {
  // The root is a static object, not one made with new.
  if (key != HKEY_CLASSES_ROOT) delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY parent, const char* name) {
  return WithKey(parent, Name(name), [](const std::string& path, Values&) {
    // Since descendants sort right behind their key, looking at the next entry is enough to know
    // whether there are any. A key with subkeys is refused.
    const auto next = g_keys.upper_bound(path);
    if (next != g_keys.end() && IsWithin(next->first, path)) return ERROR_ACCESS_DENIED;
    g_keys.erase(path);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyW(HKEY parent, const WCHAR* name) {
  return RegDeleteKeyA(parent, Name(name).c_str());
}

LSTATUS RegDeleteTreeW(HKEY parent, const WCHAR* name) {
  return WithKey(parent, Name(name), [](const std::string& path, Values&) {
    // A key counts as within itself, so it goes together with everything below it.
    std::erase_if(g_keys, [&](const auto& key) { return IsWithin(key.first, path); });
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD capacity) {
  return WithKey(key, {}, [&](const std::string& path, Values&) {
    for (const auto& [other, values] : g_keys) {
      // A direct child has just one backslash after the parent's path, at its very end. For
      // "HKCR\A\", "HKCR\A\B\" qualifies and "HKCR\A\B\C\" does not; the key itself has none there
      // and drops out too.
      const bool isChild =
          IsWithin(other, path) && other.find('\\', path.size()) == other.size() - 1;
      // The index counts down only on children. It follows the sorted order, so creating or
      // deleting keys between calls shifts it.
      if (isChild && index-- == 0) {
        return CopyName(other.substr(path.size(), other.size() - path.size() - 1), name, capacity);
      }
    }
    return ERROR_NO_MORE_ITEMS;
  });
}

LSTATUS RegEnumKeyW(HKEY key, DWORD index, WCHAR* name, DWORD capacity) {
  // Wider than MAX_PATH because one character can take several bytes in UTF-8.
  char narrow[4 * MAX_PATH];
  const LSTATUS status = RegEnumKeyA(key, index, narrow, sizeof(narrow));
  if (status != ERROR_SUCCESS) return status;
  return CopyText(ToUtf16(narrow), name, capacity) != 0 ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* capacity, DWORD*, DWORD*, BYTE*,
                      DWORD*) {
  return WithKey(key, {}, [&](const std::string&, Values& values) {
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    // `capacity` is only read; the length of the name is not written back.
    return CopyName(std::next(values.begin(), index)->first, name, *capacity);
  });
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return QueryValue(key, Name(name), /*wide=*/false, type, data, size);
}

LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD*, DWORD* type, BYTE* data,
                         DWORD* size) {
  return QueryValue(key, Name(name), /*wide=*/true, type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
  return SetValue(key, Name(name), {type, {data, data + size}});
}

LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
  // Only REG_SZ data is text to convert; other types are stored byte for byte.
  if (type != REG_SZ) return RegSetValueExA(key, Name(name).c_str(), 0, type, data, size);
  // `size` is in bytes, the view's length in characters. A terminator that was counted is kept in
  // the stored text.
  const std::u16string_view text(reinterpret_cast<const WCHAR*>(data), size / sizeof(WCHAR));
  return SetValue(key, Name(name), {type, ToUtf8(text)});
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
  return WithKey(key, {}, [&](const std::string&, Values& values) {
    return values.erase(Name(name)) != 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}
