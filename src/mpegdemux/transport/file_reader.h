// The reads of one transport-stream parse. Its phases look at overlapping stretches of a file (the
// first chunk, the head and tail windows of the time range, the bit-rate samples); a small file is
// held as far as it was read, so that no byte of it is read twice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx::ts {

class FileReader {
 public:
  /// Files up to this size are held; larger ones are read window by window.
  static constexpr uint64_t kHeldFileLimit = 32ULL * 1024 * 1024;
  /// The largest window that a parse reads from a larger file: a bit-rate sample.
  static constexpr size_t kWindowCapacity = 5'000'000;

  explicit FileReader(InputStream& stream);

  /// The `size` bytes from `position` on, fewer at the end of the file or where a read comes
  /// short. Null when the stream cannot get to a position that has to be read.
  std::optional<Bytes> Read(uint64_t position, size_t size);

  /// Room for `size` bytes at `position` (at most up to the end of the file), for a read that the
  /// caller makes from there; Keep then tells how many bytes it filled.
  std::span<uint8_t> RoomAt(uint64_t position, size_t size);
  void Keep(uint64_t position, size_t count);
  /// How many bytes from `position` on a held file holds already, in the room that RoomAt gives
  /// there; 0 for a file that is read window by window.
  size_t HeldAt(uint64_t position) const;

  uint64_t FileSize() const { return m_nFileSize; }
  InputStream& Stream() { return m_stream; }

 private:
  bool HoldsFile() const { return m_whole.data != nullptr; }
  size_t Clamp(uint64_t position, size_t size) const;
  std::optional<Bytes> ReadWindow(uint64_t position, size_t size);
  std::span<uint8_t> WindowAt(uint64_t position, size_t size);

  InputStream& m_stream;
  uint64_t m_nFileSize;
  PlacedBytes m_whole;  // The file at its own offsets, when it is held.
  std::vector<std::pair<uint64_t, uint64_t>> m_held;  // Ranges of it read so far, in order.
  // Otherwise the window read last: where it begins, and how much of it is held.
  ByteBuffer m_window;
  size_t m_nWindowRoom = 0;
  uint64_t m_nWindowStart = 0;
  size_t m_nWindowHeld = 0;
};

}  // namespace qx::ts
