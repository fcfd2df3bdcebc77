// A read of a stated size that is made only as far as its bytes are looked at: the walks of a
// transport stream often have their answer after a few packets of a 752,000-byte chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "base/input_stream.h"
#include "mpegdemux/transport/ts_packet.h"

namespace qx::ts {

class PartialRead {
 public:
  /// One read into `room` from the stream's position on, after the `carried` bytes that `room`
  /// holds already. It delivers as much as the file has, up to the size of `room`, in steps that
  /// double up to `largestStep`.
  PartialRead(InputStream& stream, std::span<uint8_t> room, size_t carried = 0,
              size_t largestStep = SIZE_MAX);

  /// What the whole read delivers: known from the file size, and less when a read comes short.
  size_t Size() const { return m_nSize; }
  Bytes Held() const { return Head(m_room, m_nHeld); }

  /// The bytes held once at least `count` of them are, or all that the read delivers; reads in
  /// growing steps, so that a walk to the end costs a few calls.
  Bytes Hold(size_t count) {
    if (count > m_nHeld) ReadOn(count);
    return Held();
  }
  Bytes HoldAll() { return Hold(m_nSize); }

 private:
  void ReadOn(size_t count);

  InputStream& m_stream;
  std::span<uint8_t> m_room;
  size_t m_nHeld = 0;
  size_t m_nSize = 0;
  size_t m_nStep;
  size_t m_nLargestStep;
};

/// FindPacketLayout on the whole read, reading only as far as the first packets that line up.
std::optional<PacketLayout> FindPacketLayout(PartialRead& read);

}  // namespace qx::ts
