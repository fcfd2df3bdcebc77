// Views of file bytes, and the accessors that cannot leave them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace qx {

using Bytes = std::span<const uint8_t>;
using ByteVector = std::vector<uint8_t>;

/// What the searches answer when there is no match. It lies beyond the end of any view.
inline constexpr size_t kNotFound = SIZE_MAX;

/// The first `size` bytes, or all if there are fewer.
constexpr Bytes Head(Bytes data, uint64_t size) {
  return data.first(std::min<uint64_t>(size, data.size()));
}

/// The bytes from `offset` on; none if it lies beyond the end.
constexpr Bytes Tail(Bytes data, uint64_t offset) {
  return data.subspan(std::min<uint64_t>(offset, data.size()));
}

constexpr Bytes Slice(Bytes data, uint64_t offset, uint64_t size) {
  return Head(Tail(data, offset), size);
}

constexpr bool Holds(Bytes data, uint64_t offset, uint64_t size) {
  return offset <= data.size() && size <= data.size() - offset;
}

/// The big-endian number in the `size` bytes at `offset`; 0 unless all of them are there.
constexpr uint64_t BigEndianAt(Bytes data, uint64_t offset, size_t size) {
  if (!Holds(data, offset, size)) return 0;
  const uint8_t* bytes = data.data() + offset;
  uint64_t value = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}

constexpr uint8_t U8At(Bytes data, uint64_t offset) {
  return offset < data.size() ? data[offset] : 0;
}
constexpr uint16_t U16At(Bytes data, uint64_t offset) {
  return static_cast<uint16_t>(BigEndianAt(data, offset, 2));
}
constexpr uint32_t U24At(Bytes data, uint64_t offset) {
  return static_cast<uint32_t>(BigEndianAt(data, offset, 3));
}
constexpr uint32_t U32At(Bytes data, uint64_t offset) {
  return static_cast<uint32_t>(BigEndianAt(data, offset, 4));
}
constexpr uint64_t U64At(Bytes data, uint64_t offset) { return BigEndianAt(data, offset, 8); }

/// Four characters as the number that U32At reads from them.
consteval uint32_t FourCC(const char (&text)[5]) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(text[i]);
  return value;
}

constexpr bool StartsWith(Bytes data, Bytes prefix) {
  return std::ranges::equal(Head(data, prefix.size()), prefix);
}

inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

inline ByteVector ToVector(Bytes data) { return {data.begin(), data.end()}; }

inline void Append(ByteVector& target, Bytes data) {
  target.insert(target.end(), data.begin(), data.end());
}

/// The string moves that memcpy and the kernel's copies to user memory take for large blocks run
/// many times slower on some x86-64 processors when the destination lies 1 to 31 bytes past the
/// source, counted modulo the 4 KiB page: whether a copy from `source` to `target` is such a one.
constexpr bool IsSlowStringMove(uintptr_t target, uintptr_t source, size_t size) {
  constexpr size_t kLeastStringMove = 4096;
  const uintptr_t distance = (target - source) % 4096;
  return size >= kLeastStringMove && distance >= 1 && distance <= 31;
}

/// memcpy of `size` bytes that do not overlap, with vector moves where a string move is slow.
void CopyBytes(uint8_t* target, const uint8_t* source, size_t size);

/// A block of bytes, not cleared, whose first byte stands 64 bytes into a page: a read into it from
/// a page multiple of a file, and a copy between two such blocks, then meet no slow string move.
struct PlacedBytes {
  std::unique_ptr<uint8_t[]> storage;
  uint8_t* data = nullptr;  // Null when there was no memory.
};
inline PlacedBytes MakePlacedBytes(size_t size) {
  constexpr size_t kPage = 4096;
  constexpr size_t kIntoPage = 64;
  if (size > SIZE_MAX - kPage) return {};
  PlacedBytes block{std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size + kPage - 1])};
  if (!block.storage) return {};
  const auto address = reinterpret_cast<uintptr_t>(block.storage.get());
  block.data = block.storage.get() + (kIntoPage - address % kPage + kPage) % kPage;
  return block;
}

/// The first offset from `from` on at which `pattern` stands, or kNotFound. It runs at the speed of
/// memchr as long as the pattern's last byte is rare, and its last two bytes a rarer pair; the
/// pattern has at least two.
size_t FindBytes(Bytes data, Bytes pattern, size_t from = 0);

}  // namespace qx
