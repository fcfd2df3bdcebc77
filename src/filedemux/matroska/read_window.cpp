/*
 * Serves libebml's reads from one fixed buffer that is filled from a forward stream on demand. A
 * caller sets the file pointer and calls FillWindow, which works out how many bytes are missing
 * and has Load append them; read then copies them out and advances the pointer. Three offsets keep
 * their order throughout: m_readableFrom, then dataBufferTotalSize, then LoadedEnd(). Reads and
 * views stay between the first two, and bytes between the last two wait until a later Load makes
 * them valid.
 */
#include "filedemux/matroska/read_window.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qx {

MkvReadWindow::MkvReadWindow(uint64_t capacity) : libebml::MemIOCallback(capacity) {
  // The base leaves its sizes undefined when its allocation fails.
  m_capacity = mOk && dataBuffer != nullptr ? capacity : 0;
  dataBufferMemorySize = m_capacity;
  Restart();
}

uint32_t MkvReadWindow::read(void* buffer, size_t size) {
  const uint64_t end = ReadableEnd();
  if (dataBufferPos < m_readableFrom || dataBufferPos >= end || buffer == nullptr) return 0;
  // The last bound keeps the count within the 32-bit return value.
  const uint64_t count =
      std::min<uint64_t>({size, end - dataBufferPos, std::numeric_limits<uint32_t>::max()});
  std::memcpy(buffer, dataBuffer + dataBufferPos, count);
  dataBufferPos += count;
  return static_cast<uint32_t>(count);
}

void MkvReadWindow::setFilePointer(int64_t offset, libebml::seek_mode mode) {
  uint64_t base = 0;
  if (mode == libebml::seek_current) base = dataBufferPos;
  if (mode == libebml::seek_end) base = dataBufferTotalSize;
  // A position before the start stands at 0; one beyond the data is allowed and reads nothing.
  if (offset < 0) {
    // Negating the smallest int64_t would overflow, so its magnitude is written out.
    const uint64_t back = offset == std::numeric_limits<int64_t>::min()
                              ? uint64_t{1} << 63
                              : static_cast<uint64_t>(-offset);
    dataBufferPos = back > base ? 0 : base - back;
  } else {
    const auto forward = static_cast<uint64_t>(offset);
    // Saturates, because a wrapped sum would land back inside the loaded data.
    dataBufferPos = forward > UINT64_MAX - base ? UINT64_MAX : base + forward;
  }
}

size_t MkvReadWindow::write(const void* buffer, size_t size) {
  if (buffer == nullptr || dataBufferPos >= m_capacity) return 0;
  const uint64_t count = std::min<uint64_t>(size, m_capacity - dataBufferPos);
  std::memcpy(dataBuffer + dataBufferPos, buffer, count);
  dataBufferPos += count;
  dataBufferTotalSize = std::max(dataBufferTotalSize, dataBufferPos);
  return count;
}

void MkvReadWindow::Restart() {
  dataBufferPos = 0;
  dataBufferTotalSize = 0;
  m_readableFrom = 0;
  m_loadedEnd = 0;
}

void MkvReadWindow::SkipData(uint64_t end) {
  // Must come first: LoadedEnd() also looks at dataBufferTotalSize, which the next line replaces.
  // With 100 bytes valid, 300 loaded and `end` 200, the 100 bytes read ahead remain.
  m_loadedEnd = std::max(LoadedEnd(), end);
  dataBufferTotalSize = end;
  dataBufferPos = end;
  m_readableFrom = end;
}

Bytes MkvReadWindow::View(uint64_t offset, uint64_t size) const {
  const uint64_t end = ReadableEnd();
  if (offset < m_readableFrom || offset >= end) return {};
  return {dataBuffer + offset, static_cast<size_t>(std::min(size, end - offset))};
}

bool MkvReadWindow::Load(InputStream& stream, uint64_t size, uint64_t readAhead, uint64_t limit) {
  const uint64_t end = dataBufferTotalSize;
  if (end >= m_capacity) return false;
  size = std::min({size, m_capacity - end, uint64_t{UINT32_MAX}});
  const uint64_t loaded = LoadedEnd();
  if (loaded - end < size) {
    const uint64_t top = std::min(m_capacity, limit);
    const uint64_t room = top > loaded ? top - loaded : 0;
    // With 100 bytes valid, 150 loaded, `size` 200, `readAhead` 8192 and `limit` 1000, 150 bytes
    // are missing and 850 have room, so 850 are asked for; 200 become valid.
    const uint64_t wanted = std::max(end + size - loaded, std::min(readAhead, room));
    const auto ask =
        static_cast<uint32_t>(std::min({wanted, m_capacity - loaded, uint64_t{UINT32_MAX}}));
    m_loadedEnd = loaded + stream.Read(dataBuffer + loaded, ask);
  }
  const uint64_t added = std::min(LoadedEnd() - end, size);
  if (added == 0) return false;
  dataBufferTotalSize = end + added;
  return true;
}

bool FillWindow(MkvReadWindow& window, InputStream& stream, uint64_t bytesNeeded, uint64_t limit,
                uint64_t readAhead) {
  if (!window.Ready()) return false;
  const uint64_t position = window.getFilePointer();
  const uint64_t valid = window.ValidEnd();
  if (position <= valid && valid - position >= bytesNeeded) return true;
  limit = std::min(limit, window.Capacity());
  // Compared by subtraction, since position + bytesNeeded could wrap.
  if (position > limit || bytesNeeded > limit - position) return false;
  // Counted from the valid end, so a gap before the file pointer is loaded too: position 300,
  // valid end 200 and 50 bytes needed make 150.
  return window.Load(stream, position + bytesNeeded - valid, readAhead, limit);
}

}  // namespace qx
