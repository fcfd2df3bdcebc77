// Hand-made EBML elements for the Matroska tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes_builder.h"

namespace qx::test {

/// The EBML variable-size integer of `value` in `length` bytes (0: the shortest).
inline ByteVector Vint(uint64_t value, size_t length = 0) {
  if (length == 0) {
    length = 1;
    while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1) ++length;
  }
  ByteVector bytes = BigEndian(value, length);
  bytes[0] |= static_cast<uint8_t>(0x80 >> (length - 1));
  return bytes;
}

/// An element with its head: `id` in hex ("1A45DFA3").
template <class... Pieces>
ByteVector Element(std::string_view id, const Pieces&... payload) {
  const ByteVector data = Join(payload...);
  return Join(Hex(id), Vint(data.size()), data);
}

/// An element whose head claims `size` bytes of data, whatever follows.
inline ByteVector ElementClaiming(std::string_view id, uint64_t size, size_t sizeLength = 8) {
  return Join(Hex(id), Vint(size, sizeLength));
}

/// The unknown size (all ones) in eight bytes.
inline ByteVector UnknownSize() { return Hex("01FFFFFFFFFFFFFF"); }

inline ByteVector UInt(std::string_view id, uint64_t value, size_t size = 1) {
  return Element(id, BigEndian(value, size));
}

inline ByteVector EbmlHeader(std::string_view docType) {
  return Element("1A45DFA3", UInt("4286", 1), Element("4282", Text(docType)));
}

}  // namespace qx::test

namespace qx::test {

inline ByteVector Float(std::string_view id, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return Element(id, U32(bits));
}

inline ByteVector Str(std::string_view id, std::string_view text) {
  return Element(id, Text(text));
}

/// A SimpleBlock of `track` at `time` ticks after its cluster's, with `size` bytes of payload.
inline ByteVector SimpleBlock(uint8_t track, int16_t time, size_t size, bool key = true) {
  return Element("A3", Vint(track), U16(static_cast<uint16_t>(time)), U8(key ? 0x80 : 0),
                 Fill(size, 0x11));
}

inline ByteVector Cluster(uint64_t time, const ByteVector& blocks) {
  return Element("1F43B675", UInt("E7", time, 4), blocks);
}

/// A track entry: number, type (1 video, 2 audio, 17 subtitles), codec and further children.
template <class... Children>
ByteVector TrackEntry(uint8_t number, uint8_t type, std::string_view codec,
                      const Children&... children) {
  return Element("AE", UInt("D7", number), UInt("83", type), Str("86", codec), children...);
}

/// A Matroska file: EBML header, then a Segment whose data is `head`, Cues with one cue point per
/// cluster at its time (in the order given) for `cueTrack` unless it is 0, and the clusters.
struct MkvFile {
  ByteVector head;  // Info, Tracks and the like, in the order of the file.
  std::vector<std::pair<uint64_t, ByteVector>> clusters;  // Time and blocks.
  uint8_t cueTrack = 0;
  std::string docType = "matroska";
  bool reverseCues = false;  // Cue points from the last cluster to the first.

  ByteVector Build() const {
    // Positions are written in four bytes, so the Cues have the same size whatever they hold.
    const auto cues = [&](uint64_t clustersAt) {
      std::vector<ByteVector> points;
      uint64_t position = clustersAt;
      for (const auto& [time, blocks] : clusters) {
        points.push_back(Element("BB", UInt("B3", time, 4),
                                 Element("B7", UInt("F7", cueTrack), UInt("F1", position, 4))));
        position += Cluster(time, blocks).size();
      }
      if (reverseCues) std::reverse(points.begin(), points.end());
      ByteVector all;
      for (const ByteVector& point : points) Append(all, point);
      return cueTrack != 0 ? Element("1C53BB6B", all) : ByteVector{};
    };
    ByteVector data = Join(head, cues(head.size() + cues(0).size()));
    for (const auto& [time, blocks] : clusters) Append(data, Cluster(time, blocks));
    return Join(EbmlHeader(docType), Element("18538067", data));
  }
};

inline ByteVector Info(uint64_t timecodeScale = 1'000'000, float duration = 0) {
  return Element("1549A966", UInt("2AD7B1", timecodeScale, 4),
                 duration > 0 ? Float("4489", duration) : ByteVector{});
}

}  // namespace qx::test
