/*
 * Keeps the platform test's answer in a function-local static; a failed version query counts as
 * not NT.
 */
#include "platform/wide_api.h"

namespace qx {

bool IsNtPlatform() {
  static const bool isNt = [] {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }();
  return isNt;
}

}  // namespace qx
