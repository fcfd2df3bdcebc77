// Result records that come from one StreamInfo field group each, as plain functions.
#pragma once

#include "base/stream_info.h"
#include "qx/records.h"

namespace qx {

/// The speakers of an AC-3, E-AC-3, DTS, DTS-HD or TrueHD stream.
ChannelLayout MakeChannelLayout(const StreamInfo& audio);

/// The HDR record of a video's colour description. Answers whether the video is HDR10 (PQ with a
/// wide or unspecified gamut), the only kind that carries static metadata here.
bool MakeHdrInfo(const VideoColourInfo& colour, HdrInfo& hdr);

/// The headers of the reported video that the host's VideoHeaders record carries. The record
/// itself, 75 KiB that are mostly zeros, is written only when the host asks for it.
struct VideoHeaderParts {
  HeaderBytes m_sequence;
  HeaderBytes m_picture;
  HeaderBytes m_vps;
};

/// Writes the whole VideoHeaders record into the host's buffer: each part's bytes, zeros up to
/// its capacity, and its length.
void WriteVideoHeaders(const VideoHeaderParts& parts, void* record);

}  // namespace qx
