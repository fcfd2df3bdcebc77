#pragma once

#include <filesystem>
#include <string_view>

#include "base/bytes.h"
#include "platform/wide_string.h"

namespace qx::test {

using Path = std::filesystem::path;

/// The folder of the tests' sources.
Path TestsFolder();

/// A file of tests/media, such as "iso/h264.mp4".
inline Path MediaPath(std::string_view name) { return TestsFolder() / "media" / name; }

ByteVector LoadFile(const Path& path);
inline ByteVector LoadMedia(std::string_view name) { return LoadFile(MediaPath(name)); }

inline WideString Wide(const Path& path) { return path.string<WCHAR>(); }

/// A file that is removed with this object.
class TempFile {
 public:
  explicit TempFile(Bytes content = {}, const Path& suffix = {});
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  /// Writing beyond the end leaves a hole, which takes no space.
  void WriteAt(uint64_t position, Bytes content) const;

  const Path& path() const { return m_path; }

 private:
  Path m_path;
};

}  // namespace qx::test
