// Pieces of Matroska track entries that more than one kind of track reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/stream_info.h"

namespace libebml {
class EbmlMaster;
}

namespace qx {

struct H264SpsInfo;
struct HevcSpsInfo;

/// ContentCompAlgo 3: the same leading bytes were removed from every frame.
inline constexpr uint32_t kHeaderStripping = 3;

/// The most characters of a track name that a record keeps.
inline constexpr size_t kMaxTrackNameLength = 256;

/// The header-stripping encodings of a ContentEncodings element, in file order.
std::vector<ContentEncodingInfo> ParseContentEncodings(const libebml::EbmlMaster& encodings);

/// Where the three Vorbis headers stand in a CodecPrivate (Xiph lacing, Matroska Codec
/// Specifications "A_VORBIS"). Nothing when the lacing runs past the data.
struct VorbisHeaders {
  uint64_t offset = 0;  // Of the identification header.
  uint64_t identification = 0;
  uint64_t comment = 0;
  uint64_t setup = 0;
};
std::optional<VorbisHeaders> ParseVorbisHeaderSizes(Bytes codecPrivate);

/// The colour that the VUI of an SPS states (ITU-T H.264 E.2.1, ITU-T H.265 E.2.1) over what the
/// track's Colour element said: the bit depth always, the range and the colour description only
/// where the VUI has them.
void TakeVuiColour(const H264SpsInfo& sps, StreamInfo& record);
void TakeVuiColour(const HevcSpsInfo& sps, StreamInfo& record);

}  // namespace qx
