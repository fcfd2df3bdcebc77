#include "mpegdemux/transport/file_reader.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qx::ts {

FileReader::FileReader(InputStream& stream) : m_stream(stream), m_nFileSize(stream.GetSize()) {
  // Storage that is never written takes no memory: only the pages that a read fills are. Each
  // byte stands at the same place in its page wherever it is read from: the reads copy fast.
  if (m_nFileSize <= kHeldFileLimit) {
    m_whole = MakePlacedBytes(static_cast<size_t>(m_nFileSize));
    if (!m_whole.data) throw std::bad_alloc();
  }
}

size_t FileReader::Clamp(uint64_t position, size_t size) const {
  return position < m_nFileSize
             ? static_cast<size_t>(std::min<uint64_t>(size, m_nFileSize - position))
             : 0;
}

std::optional<Bytes> FileReader::Read(uint64_t position, size_t size) {
  size = Clamp(position, size);
  if (!HoldsFile()) return ReadWindow(position, size);
  if (size == 0) return Bytes{};
  // Read the gaps between the ranges held, from the first byte on, until one comes short.
  const uint64_t end = position + size;
  uint64_t at = position;
  while (at < end) {
    size_t i = 0;
    while (i < m_held.size() && m_held[i].second <= at) ++i;
    if (i < m_held.size() && m_held[i].first <= at) {
      at = m_held[i].second;
      continue;
    }
    const uint64_t gapEnd = i < m_held.size() ? std::min(end, m_held[i].first) : end;
    if (!m_stream.Seek(at)) return std::nullopt;
    const size_t asked = static_cast<size_t>(gapEnd - at);
    const size_t got = m_stream.ReadInto({m_whole.data + at, asked}).size();
    Keep(at, got);
    at += got;
    if (got < asked) break;
  }
  return Bytes(m_whole.data + position, static_cast<size_t>(std::min(at, end) - position));
}

std::optional<Bytes> FileReader::ReadWindow(uint64_t position, size_t size) {
  // A window that begins where the last one began reads only what that one did not hold.
  size_t held = 0;
  if (position == m_nWindowStart && size <= m_nWindowRoom) held = std::min(m_nWindowHeld, size);
  const std::span<uint8_t> room = WindowAt(position, size);
  if (held == size) {
    m_nWindowHeld = std::max(m_nWindowHeld, held);
    return room;
  }
  if (!m_stream.Seek(position + held)) return std::nullopt;
  m_nWindowHeld = held + m_stream.ReadInto(room.subspan(held)).size();
  return room.first(m_nWindowHeld);
}

std::span<uint8_t> FileReader::WindowAt(uint64_t position, size_t size) {
  // One buffer for every window: each new one would cost its pages' faults again.
  m_nWindowRoom = std::max({m_nWindowRoom, size, kWindowCapacity});
  m_nWindowStart = position;
  m_nWindowHeld = 0;
  return m_window.Room(m_nWindowRoom).first(size);
}

std::span<uint8_t> FileReader::RoomAt(uint64_t position, size_t size) {
  size = Clamp(position, size);
  if (!HoldsFile()) return WindowAt(position, size);
  return {m_whole.data + (position < m_nFileSize ? position : m_nFileSize), size};
}

size_t FileReader::HeldAt(uint64_t position) const {
  // A window's room is made anew for each read.
  if (!HoldsFile()) return 0;
  for (const auto& [first, end] : m_held) {
    if (first <= position && position < end) return static_cast<size_t>(end - position);
  }
  return 0;
}

void FileReader::Keep(uint64_t position, size_t count) {
  if (!HoldsFile()) {
    if (position == m_nWindowStart) m_nWindowHeld = count;
    return;
  }
  if (count == 0) return;
  const uint64_t end = position + count;
  // Insert in order, then merge what touches or overlaps.
  const auto at = std::ranges::lower_bound(m_held, std::pair{position, end});
  m_held.insert(at, {position, end});
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& range : m_held) {
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  m_held = std::move(merged);
}

}  // namespace qx::ts
