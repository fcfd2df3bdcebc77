// The memory window through which libebml and libmatroska read a Matroska file.
#pragma once

#include <ebml/MemIOCallback.h>

#include <cstdint>

#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx {

/// The window's size: the most of a file that one walk holds.
inline constexpr uint64_t kMkvWindowSize = 0xA00000;

/// A buffer of file bytes that the libraries read as their I/O object. Window offset k holds the
/// byte that the stream delivered k bytes after the window was (re)started; FillWindow loads it.
///
/// libebml's own memory callback copies a negative length when its file pointer stands past the
/// valid data, and grows without bound on writes. This one keeps every read and write inside what
/// was loaded, lets the file pointer stand anywhere (reads there deliver nothing), and never
/// throws.
class MkvReadWindow final : public libebml::MemIOCallback {
 public:
  explicit MkvReadWindow(uint64_t capacity = kMkvWindowSize);

  /// False when the buffer could not be allocated.
  bool Ready() const { return GetDataBuffer() != nullptr && m_capacity > 0; }
  uint64_t Capacity() const { return m_capacity; }

  uint32_t read(void* buffer, size_t size) override;
  void setFilePointer(int64_t offset, libebml::seek_mode mode = libebml::seek_beginning) override;
  void SetPosition(uint64_t position) { dataBufferPos = position; }
  size_t write(const void* buffer, size_t size) override;

  /// The number of bytes from offset 0 on that stand for file data (loaded or stepped over).
  uint64_t ValidEnd() const { return dataBufferTotalSize; }

  /// Makes the window empty; offset 0 stands for the stream's current position.
  void Restart();

  /// Declares the bytes up to `end` as passed over without loading them: the file pointer moves to
  /// `end`, and nothing before it can be read any longer. Bytes read ahead behind `end` stay, and
  /// the stream with them; when `end` lies beyond them, the caller moves the stream there.
  void SkipData(uint64_t end);

  /// Where the bytes read from the stream end, those read ahead of the valid ones included: the
  /// stream stands there.
  uint64_t LoadedEnd() const { return std::max(m_loadedEnd, dataBufferTotalSize); }

  /// The loaded bytes in [offset, offset + size), or fewer where the window holds fewer.
  Bytes View(uint64_t offset, uint64_t size) const;

  /// Appends `size` bytes to the valid ones, or fewer at the end of the stream: first those read
  /// ahead, then what the stream delivers, asked for at least `readAhead` bytes where the window
  /// has room below `limit`. False when no byte is added.
  bool Load(InputStream& stream, uint64_t size, uint64_t readAhead = 0,
            uint64_t limit = UINT64_MAX);

 private:
  uint64_t ReadableEnd() const { return std::min(dataBufferTotalSize, m_capacity); }

  uint64_t m_capacity = 0;
  uint64_t m_readableFrom = 0;  // Bytes before it were stepped over or never loaded.
  // Bytes read ahead stand behind the valid ones up to here. They are not valid until loaded: the
  // libraries see what the elements they read need, as without reading ahead.
  uint64_t m_loadedEnd = 0;
};

/// What the walks over the head of a file read at least when they read: the elements before the
/// first Cluster mostly fit, and a read costs far more than the bytes it brings.
inline constexpr uint64_t kMkvHeadReadAhead = 8192;

/// Makes sure that `bytesNeeded` bytes from the window's file pointer on are loaded, reading what
/// is missing from `stream`, which stands at the window's loaded end. A read asks for at least
/// `readAhead` bytes, where the limit leaves room; those beyond the bytes needed wait behind the
/// valid ones. The window never grows past `limit` (nor its capacity). A short read at the end of
/// the file still counts as success; a read of nothing does not.
bool FillWindow(MkvReadWindow& window, InputStream& stream, uint64_t bytesNeeded, uint64_t limit,
                uint64_t readAhead = 0);

}  // namespace qx
