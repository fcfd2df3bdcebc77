#include "base/file_input_stream.h"

#include <new>
#include <span>
#include <utility>

#include "platform/wide_api.h"

namespace qx {

MSFileInputStream::MSFileInputStream(WideString path)
    : m_wstrName(std::move(path)),
      m_hFile(OwnHandle(WideCreateFile(m_wstrName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

uint32_t MSFileInputStream::Read(void* buffer, uint32_t size) {
  // The file's cached pages stand at the position's offset in their page: a read whose copy from
  // there would be slow goes through a buffer placed half a page away, then to its destination.
  if (!IsSlowStringMove(reinterpret_cast<uintptr_t>(buffer), m_nPosition, size)) {
    return ReadFromFile(buffer, size);
  }
  constexpr size_t kPage = 4096;
  std::span<uint8_t> room;
  try {
    room = m_bounce.Room(size_t{size} + kPage);
  } catch (const std::bad_alloc&) {
    return ReadFromFile(buffer, size);
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(room.data());
  const size_t shift = (m_nPosition + kPage / 2 - start) % kPage;
  const uint32_t count = ReadFromFile(room.data() + shift, size);
  CopyBytes(static_cast<uint8_t*>(buffer), room.data() + shift, count);
  return count;
}

uint32_t MSFileInputStream::ReadFromFile(void* buffer, uint32_t size) {
  DWORD count = 0;
  if (!m_hFile || !ReadFile(m_hFile.get(), buffer, size, &count, nullptr)) return 0;
  m_nPosition += count;
  return count;
}

bool MSFileInputStream::Seek(uint64_t position) {
  if (!m_hFile) return false;
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<int64_t>(position);
  if (position != m_nPosition && SetFilePointerEx(m_hFile.get(), distance, nullptr, FILE_BEGIN)) {
    m_nPosition = position;
  }
  return true;
}

uint64_t MSFileInputStream::GetSize() {
  LARGE_INTEGER size{};
  return m_hFile && GetFileSizeEx(m_hFile.get(), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

}  // namespace qx
