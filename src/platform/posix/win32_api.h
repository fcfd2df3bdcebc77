// The few Win32 and COM calls that the module uses, over POSIX. Each does what the module needs of
// it and no more; arguments that make no difference here have no names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx/com.h"

using BYTE = uint8_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LSTATUS = int32_t;
using HANDLE = void*;
using HMODULE = void*;
using HKEY = struct RegistryHandle*;

#define WINAPI
// C linkage keeps the exported name unmangled, and default visibility exports the function even
// from a build that hides its symbols.
#define STDAPI extern "C" [[gnu::visibility("default")]] HRESULT

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr int MAX_PATH = 260;

// The registry calls return these codes directly, so 0 is success there, whereas 0 from a BOOL
// function means failure.
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;

// Zero and negative values pass through, so success stays 0 and a value that is already a failed
// HRESULT is not changed again. A positive code keeps its low 16 bits below 0x8007:
// ERROR_ACCESS_DENIED, 5, becomes 0x80070005.
constexpr HRESULT HRESULT_FROM_WIN32(LSTATUS error) {
  return error <= 0 ? error : static_cast<HRESULT>(0x80070000U | static_cast<uint16_t>(error));
}

// Text. The ANSI code page is UTF-8, and the input is always NUL-terminated.

inline constexpr UINT CP_ACP = 0;

// `capacity` counts WCHARs with the terminator. A result of 0 means failure, which ToWidePath
// turns into an empty optional.
int MultiByteToWideChar(UINT, DWORD, const char* text, int, WCHAR* out, int capacity);
// `capacity` counts bytes here, so a path of fewer than MAX_PATH characters can still be too long:
// 100 characters of three UTF-8 bytes each need 301 bytes.
int WideCharToMultiByte(UINT, DWORD, const WCHAR* text, int, char* out, int capacity, const char*,
                        BOOL*);
int StringFromGUID2(const GUID& guid, WCHAR* out, int capacity);
void OutputDebugStringW(const WCHAR*);

// Files.

inline void* const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);  // NOLINT(*-int-to-ptr)
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_BEGIN = 0;

// Only the 64-bit member of the Win32 union exists here, so shared code cannot use LowPart or
// HighPart.
struct LARGE_INTEGER {
  int64_t QuadPart;
};

struct _stat64 {
  int64_t st_size;
};

// The size is split in two and must be joined as 64 bits: a file of 5 GiB has 1 in the high half
// and 0x40000000 in the low one.
struct WIN32_FIND_DATAW {
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  WCHAR cFileName[MAX_PATH];
};

// The share mode and attributes have no effect here. Failure is INVALID_HANDLE_VALUE, which a test
// for null does not catch.
HANDLE CreateFileA(const char* path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE);
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE);
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* count, void*);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* count, void*);
// The move method is unnamed, so the position always counts from the file's beginning, and the new
// position is not reported back.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER position, LARGE_INTEGER*, DWORD);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL CloseHandle(HANDLE handle);
BOOL PathFileExistsW(const WCHAR* path);
int _wstat64(const WCHAR* path, struct _stat64* status);
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE search);
// No capacity is passed, so `path` must have room for MAX_PATH characters.
UINT GetTempFileNameW(const WCHAR* folder, const WCHAR* prefix, UINT unique, WCHAR* path);

// The system and its modules.

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwPlatformId;
};

BOOL GetVersionExA(OSVERSIONINFOA* version);
// The flags are ignored, so they cannot choose here between a name and an address, or whether a
// reference is counted.
BOOL GetModuleHandleExW(DWORD, const WCHAR* address, HMODULE* module);
DWORD GetModuleFileNameW(HMODULE module, WCHAR* path, DWORD capacity);

// Threads. A wait has no time limit or none at all.

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// The creation flags are ignored, so a thread cannot be asked to start suspended. `start` may run
// and free `parameter` before this returns; after success the caller must not touch it. On failure
// the result is null and `parameter` is still the caller's.
HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* id);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);

// The registry, which lives in this module's memory.

extern const HKEY HKEY_CLASSES_ROOT;
// The open and create calls below leave the access parameter unnamed, so the rights asked for
// change nothing here.
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

LSTATUS RegCreateKeyExA(HKEY parent, const char* name, DWORD, char*, DWORD, DWORD, void*, HKEY* key,
                        DWORD*);
LSTATUS RegCreateKeyExW(HKEY parent, const WCHAR* name, DWORD, WCHAR*, DWORD, DWORD, void*,
                        HKEY* key, DWORD*);
LSTATUS RegOpenKeyExA(HKEY parent, const char* name, DWORD, DWORD, HKEY* key);
LSTATUS RegOpenKeyExW(HKEY parent, const WCHAR* name, DWORD, DWORD, HKEY* key);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegDeleteKeyA(HKEY parent, const char* name);
LSTATUS RegDeleteKeyW(HKEY parent, const WCHAR* name);
// Takes the subkeys along, which UnregisterServer needs because a class key contains
// InprocServer32.
LSTATUS RegDeleteTreeW(HKEY parent, const WCHAR* name);
LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD capacity);
LSTATUS RegEnumKeyW(HKEY key, DWORD index, WCHAR* name, DWORD capacity);
LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* capacity, DWORD*, DWORD*, BYTE*,
                      DWORD*);
// `size` counts bytes, also for wide text: it gives the room in `data` on entry and the size of
// the value on return.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD*, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueA(HKEY key, const char* name);

// COM: in-process servers of the registry above, without apartments.

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_SERVER = 0x15;
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

HRESULT CoInitialize(void*);
void CoUninitialize();
// The context is ignored, so CLSCTX_SERVER asks for no more than CLSCTX_INPROC_SERVER does.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object);
