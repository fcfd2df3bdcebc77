/*
 * Reads whole files into memory and makes temporary files, named from a random number per process
 * and a running counter.
 */
#include "support/files.h"

#include <atomic>
#include <fstream>
#include <random>
#include <string>

namespace qx::test {

Path TestsFolder() { return QX_TESTS_FOLDER; }

ByteVector LoadFile(const Path& path) {
  ByteVector content(std::filesystem::file_size(path));
  std::ifstream(path, std::ios::binary)
      .read(reinterpret_cast<char*>(content.data()), std::ssize(content));
  return content;
}

TempFile::TempFile(Bytes content, const Path& suffix) {
  // Both statics are initialised once even when threads race, and the atomic count gives each
  // object its own number.
  static const unsigned process = std::random_device()();
  static std::atomic<int> count = 0;
  m_path = std::filesystem::temp_directory_path() /
           ("qx-" + std::to_string(process) + '-' + std::to_string(++count));
  m_path += suffix;
  std::ofstream(m_path, std::ios::binary) << AsText(content);
}

TempFile::~TempFile() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

void TempFile::WriteAt(uint64_t position, Bytes content) const {
  // Opening for input as well as output keeps the existing content; output alone would truncate
  // it.
  std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(position)) << AsText(content);
}

}  // namespace qx::test
