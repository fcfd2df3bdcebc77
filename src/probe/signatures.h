// The tests from which the format probe builds its answer. Each answers a QXPROBEFORMAT code, or
// 0 for bytes it does not recognise.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/input_stream.h"
#include "probe/probe.h"

namespace qx {

/// A RIFF/CDXA file of raw CD sectors: VCD or SVCD by the first pack that two sectors in a row
/// begin with.
QXPROBEFORMAT ProbeCdxa(Bytes window);

/// Transport packets of 188, 192 or 204 bytes, nine in a row, one of them starting a PES packet.
QXPROBEFORMAT ProbeTransportStream(Bytes window);

/// Whether the first bytes of a window already decide ProbeTransportStream for all of it: they
/// hold the packet that starts a PES packet, where a scan of the whole window stops as well.
bool StartsAsTransportStream(Bytes prefix);

/// DirecTV's 130-byte packets, told by the alternating top bit of their first byte.
QXPROBEFORMAT ProbeDirecTvStream(Bytes window);

/// A bare MPEG-1/2, MPEG-4 Part 2, H.264 or HEVC video stream, from the start of the window.
QXPROBEFORMAT ProbeElementaryStream(Bytes window);

/// Walks the top-level boxes from the file's beginning; QXPROBEFORMAT_ISOBMFF_BOXES when it meets
/// "moov".
QXPROBEFORMAT ProbeIsoBoxes(InputStream& stream);

/// The DocType of the EBML header at the file's beginning: Matroska or WebM.
QXPROBEFORMAT ProbeEbmlDocType(InputStream& stream);

/// VCD, or plain MPEG-1, by the pack header at `position` in the file.
QXPROBEFORMAT ClassifyMpeg1ProgramStream(InputStream& stream, uint64_t position);

/// SVCD, MPEG-4 video, DVD-Video, DVD-VR or a plain MPEG-2 program stream: first by 2324-byte
/// packs from `position` on, then by the packets from the file's beginning.
QXPROBEFORMAT ClassifyMpeg2ProgramStream(InputStream& stream, uint64_t position);

}  // namespace qx
