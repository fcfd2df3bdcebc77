// The system calls that take a wide path or name. 64-bit Windows is always of the NT family, so
// each is its wide function, with that function's arguments and result.
#pragma once

#include "platform/win32.h"

namespace qx {

/// Whether the system is of the NT family. It is asked once.
bool IsNtPlatform();

using FileStatus = struct _stat64;

inline const auto WideCreateFile = CreateFileW;
inline const auto WidePathFileExists = PathFileExistsW;
inline const auto WideStat64 = _wstat64;
inline const auto WideFindFirstFile = FindFirstFileW;
inline const auto WideGetTempFileName = GetTempFileNameW;
inline const auto WideOutputDebugString = OutputDebugStringW;
inline const auto WideRegCreateKeyEx = RegCreateKeyExW;
inline const auto WideRegDeleteKey = RegDeleteKeyW;
inline const auto WideRegEnumKey = RegEnumKeyW;
inline const auto WideRegOpenKeyEx = RegOpenKeyExW;
inline const auto WideRegQueryValueEx = RegQueryValueExW;
inline const auto WideRegSetValueEx = RegSetValueExW;

}  // namespace qx
