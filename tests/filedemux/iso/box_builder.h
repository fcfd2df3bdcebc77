// Builders of ISO boxes for the tests.
#pragma once

#include <string_view>

#include "support/bytes_builder.h"

namespace qx::test {

/// A box of `type` whose size field covers the pieces.
template <class... Pieces>
ByteVector Box(std::string_view type, const Pieces&... pieces) {
  const ByteVector payload = Join(pieces...);
  return Join(U32(8 + payload.size()), Text(type), payload);
}

/// The version and flags of a full box.
inline ByteVector FullBox(uint8_t version = 0, uint32_t flags = 0) {
  return U32(uint32_t{version} << 24 | flags);
}

/// A track with a "tkhd", an "hdlr" of `handler` below "mdia", and the sample-table boxes given.
template <class... Tables>
ByteVector Track(uint32_t trackId, std::string_view handler, uint32_t timescale,
                 const Tables&... tables) {
  const ByteVector tkhd = Box("tkhd", FullBox(), U32(0), U32(0), U32(trackId), U32(0), U32(0),
                              Fill(16), U32(0x10000), U32(0), U32(0), U32(0), U32(0x10000), U32(0),
                              U32(0), U32(0), U32(0x40000000), U32(0), U32(0));
  const ByteVector mdhd = Box("mdhd", FullBox(), U32(0), U32(0), U32(timescale), U32(0), U32(0));
  const ByteVector hdlr = Box("hdlr", FullBox(), U32(0), Text(handler), Fill(12), Text("x"), U8(0));
  return Box("trak", tkhd, Box("mdia", mdhd, hdlr, Box("minf", Box("stbl", tables...))));
}

}  // namespace qx::test
