/*
 * Serves reads from one of the kept stretches when Find says that it covers the position, and
 * otherwise passes them to the stream, keeping the result if its size is in range. The position is
 * tracked here, since a hit advances it without moving the stream; ReadThrough brings the stream
 * back into step before it reads.
 */
#include "base/reread_cache.h"

#include <algorithm>
#include <cstring>

namespace qx {

uint32_t RereadCache::Read(void* buffer, uint32_t size) {
  if (Stretch* stretch = Find(size)) {
    const Bytes kept = Slice(stretch->data, m_position - stretch->start, size);
    std::memcpy(buffer, kept.data(), kept.size());
    stretch->lastUse = ++m_uses;
    m_position += kept.size();
    return static_cast<uint32_t>(kept.size());
  }
  if (size < kSmallestKept || size > kLargestKept) return ReadThrough(buffer, size);

  // The stretch used least recently takes the new one.
  Stretch& stretch = *std::ranges::min_element(m_stretches, {}, &Stretch::lastUse);
  // The old view points into the storage that is about to be reused. While it is empty, Find skips
  // this stretch.
  stretch.data = {};
  // Must come before ReadThrough, which advances m_position.
  stretch.start = m_position;
  const std::span<uint8_t> room = stretch.storage.Room(size);
  const uint32_t count = ReadThrough(room.data(), size);
  stretch.data = room.first(count);
  stretch.toEnd = count < size;
  stretch.lastUse = ++m_uses;
  std::memcpy(buffer, room.data(), count);
  return count;
}

Bytes RereadCache::Lend(uint64_t size) {
  Stretch* stretch = Find(size);
  return stretch ? Slice(stretch->data, m_position - stretch->start, size) : Bytes{};
}

RereadCache::Stretch* RereadCache::Find(uint64_t size) {
  for (Stretch& stretch : m_stretches) {
    if (stretch.data.empty() || m_position < stretch.start) continue;
    const uint64_t offset = m_position - stretch.start;
    // With 100000 bytes kept and an offset of 90000, a request for 10000 hits; one for 20000 hits
    // only if the stretch is marked toEnd.
    if (offset < stretch.data.size() && (size <= stretch.data.size() - offset || stretch.toEnd)) {
      return &stretch;
    }
  }
  return nullptr;
}

uint32_t RereadCache::ReadThrough(void* buffer, uint32_t size) {
  if (m_stream.GetPosition() != m_position &&
      (!m_stream.Seek(m_position) || m_stream.GetPosition() != m_position)) {
    return 0;
  }
  const uint32_t count = m_stream.Read(buffer, size);
  m_position += count;
  return count;
}

bool RereadCache::Seek(uint64_t position) {
  // The stream moves now, so that a move that it refuses leaves the position alone here too.
  if (!m_stream.Seek(position)) return false;
  // Takes the position that the stream reports, because its Seek can return true without having
  // moved.
  m_position = m_stream.GetPosition();
  return true;
}

uint64_t RereadCache::GetSize() {
  if (!m_size) m_size = m_stream.GetSize();
  return *m_size;
}

}  // namespace qx
