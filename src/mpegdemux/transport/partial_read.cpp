#include "mpegdemux/transport/partial_read.h"

#include <algorithm>

namespace qx::ts {
namespace {

constexpr size_t kFirstStep = 32'768;

}  // namespace

PartialRead::PartialRead(InputStream& stream, std::span<uint8_t> room, size_t carried,
                         size_t largestStep)
    : m_stream(stream),
      m_room(room),
      m_nHeld(std::min(carried, room.size())),
      m_nStep(std::min(kFirstStep, largestStep)),
      m_nLargestStep(largestStep) {
  const uint64_t fileSize = stream.GetSize();
  const uint64_t position = stream.GetPosition();
  const uint64_t rest = position < fileSize ? fileSize - position : 0;
  m_nSize = m_nHeld + static_cast<size_t>(std::min<uint64_t>(room.size() - m_nHeld, rest));
}

void PartialRead::ReadOn(size_t count) {
  const size_t target = std::min(std::max(count, m_nHeld + m_nStep), m_nSize);
  if (target <= m_nHeld) return;
  const size_t asked = target - m_nHeld;
  const size_t got = m_stream.ReadInto(m_room.subspan(m_nHeld, asked)).size();
  m_nHeld += got;
  if (got < asked) m_nSize = m_nHeld;  // The file ends here after all.
  m_nStep = std::min(m_nStep * 2, m_nLargestStep);
}

std::optional<PacketLayout> FindPacketLayout(PartialRead& read) {
  // A layout found in the bytes held is the one the whole read gives: the search looks at each
  // position with the bytes up to 1,020 after it, and at positions below size - 1,632 only.
  for (Bytes held = read.Hold(1);; held = read.Hold(held.size() + 1)) {
    const std::optional<PacketLayout> layout = FindPacketLayout(held);
    if (layout || held.size() >= read.Size()) return layout;
  }
}

}  // namespace qx::ts
