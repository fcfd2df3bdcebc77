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

}  // namespace qx
