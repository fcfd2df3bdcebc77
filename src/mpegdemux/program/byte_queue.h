// A bounded first-in first-out queue of bytes, read in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "esparse/bits/start_code.h"

namespace qx {

/// Holds at most its capacity; what does not fit is dropped. A view of the readable bytes stays
/// valid until the next Write.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity) : m_capacity(capacity) {}

  /// Appends as much of `data` as fits and answers that count.
  size_t Write(Bytes data) {
    const size_t taken = std::min(data.size(), m_capacity - Size());
    if (taken == 0) return 0;
    // The bytes read go once they outnumber those left, which then move to the front: each byte
    // moves about once, and the storage stays near the size of what is left.
    if (m_read > 0 && (m_read >= Size() || m_data.size() + taken > m_capacity)) {
      m_data.erase(m_data.begin(), m_data.begin() + static_cast<ptrdiff_t>(m_read));
      m_read = 0;
    }
    Append(m_data, data.first(taken));
    return taken;
  }

  Bytes Readable() const { return Tail(m_data, m_read); }
  size_t Size() const { return m_data.size() - m_read; }

  /// Takes up to `size` bytes off the front and answers them.
  Bytes Take(size_t size) {
    const Bytes taken = Head(Readable(), size);
    m_read += taken.size();
    return taken;
  }

  void Skip(size_t size) { Take(size); }

  /// Passes the bytes before the next 00 00 01, and answers their count. When none is there, the
  /// last bytes that a later write could complete to one stay.
  size_t SkipToStartCode() {
    return SkipToStartCodeWhere([](uint8_t) { return true; });
  }

  /// The same for the first 00 00 01 whose next byte `accept` takes: the prefixes of others are
  /// passed over. A prefix that the bytes end before its next byte is stopped at.
  template <class Accept>
  size_t SkipToStartCodeWhere(Accept accept) {
    const Bytes data = Readable();
    size_t found = FindStartCodeWhere(data, 0, accept);
    if (found == kNotFound) {
      found = data.size() - std::min<size_t>(data.size(), 2);
      while (found < data.size() && data[found] != 0) ++found;
    }
    m_read += found;
    return found;
  }

  /// Passes the bytes before the next `value`, and answers their count.
  size_t SkipToByte(uint8_t value) {
    const Bytes data = Readable();
    const void* found = data.empty() ? nullptr : std::memchr(data.data(), value, data.size());
    const size_t passed =
        found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data.data()) : data.size();
    m_read += passed;
    return passed;
  }

  size_t Mark() const { return m_read; }
  void ReturnToMark(size_t mark) { m_read = std::min(mark, m_data.size()); }

  /// Takes `data` as the whole content, without a copy, and leaves `data` empty.
  void Adopt(ByteVector& data) {
    m_data.swap(data);
    m_read = 0;
    data.clear();
  }

  void Clear() {
    m_data.clear();
    m_read = 0;
  }

 private:
  ByteVector m_data;
  size_t m_read = 0;
  size_t m_capacity;
};

}  // namespace qx
