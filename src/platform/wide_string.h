#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace qx {

using WideString = std::basic_string<WCHAR>;
using WideStringView = std::basic_string_view<WCHAR>;

/// Whether `path` is there and fits into MAX_PATH characters with its terminator.
bool IsAcceptablePath(const WCHAR* path);

/// Converts from the ANSI code page. Nothing for a null path or one that is too long.
std::optional<WideString> ToWidePath(const char* path);

/// Converts to the ANSI code page. Empty when the result is too long.
std::string ToAnsiPath(const WideString& path);

/// "{815E109B-319E-...}", as the registry writes it.
WideString FormatGuid(const GUID& guid);

}  // namespace qx
