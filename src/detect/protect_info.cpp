// IGetProtectInfo: fixed answers for any file that exists. The file is not read.
#include "detect/media_detect.h"
#include "platform/guarded.h"
#include "platform/wide_api.h"

namespace qx {
namespace {

// Both outputs are written only after every check has passed, so a null argument or a path with no
// file behind it gives E_INVALIDARG and leaves the caller's values as they were.
HRESULT Answer(const WCHAR* path, uint32_t* a, uint32_t* b, uint32_t valueA, uint32_t valueB) {
  if (!path || !a || !b || !WidePathFileExists(path)) return E_INVALIDARG;
  *a = valueA;
  *b = valueB;
  return S_OK;
}

// A path that ToWidePath cannot convert ends as E_INVALIDARG, the same answer as for a missing
// file. The converted string lives just until wide returns, so wide must not keep the pointer.
template <class Wide>
HRESULT FromAnsi(const char* path, Wide wide) {
  const std::optional<WideString> converted = ToWidePath(path);
  return converted ? wide(converted->c_str()) : E_INVALIDARG;
}

}  // namespace

HRESULT QXMediaDetect::GetProtectInfo(const WCHAR* path, uint32_t* a, uint32_t* b) {
  return Guarded([&] { return Answer(path, a, b, 0, 1); });
}

HRESULT QXMediaDetect::GetProtectInfo2(const WCHAR* path, uint32_t* a, uint32_t* b) {
  return Guarded([&] { return Answer(path, a, b, 0, 0); });
}

HRESULT QXMediaDetect::GetProtectInfoA(const char* path, uint32_t* a, uint32_t* b) {
  return Guarded([&] {
    return FromAnsi(path, [&](const WCHAR* wide) { return GetProtectInfo(wide, a, b); });
  });
}

HRESULT QXMediaDetect::GetProtectInfo2A(const char* path, uint32_t* a, uint32_t* b) {
  return Guarded([&] {
    return FromAnsi(path, [&](const WCHAR* wide) { return GetProtectInfo2(wide, a, b); });
  });
}

}  // namespace qx
