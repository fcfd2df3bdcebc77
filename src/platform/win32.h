// The Win32 and COM calls that the module uses: the system's on Windows, our own elsewhere.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <objbase.h>
#include <olectl.h>
#include <shlwapi.h>
#include <sys/stat.h>
#else
#include "platform/posix/win32_api.h"
#endif

#include "qx/com.h"
