// The audio header of DVD-Video LPCM in private stream 1.
#pragma once

#include "base/bytes.h"
#include "esparse/audio/audio_header.h"

namespace qx {

/// `data` starts at the substream id byte of the packet payload; the header ends at byte 6.
/// Fills 16, 20 or 24 bits, 48000 or 96000 Hz and 1 to 8 channels; the frame bytes are those of
/// one sample frame (channels x bits / 8, rounded down). False for a quantisation or sampling
/// frequency code that is reserved, or fewer than 6 bytes.
bool ParseLpcmAudioHeader(Bytes data, AudioHeaderInfo& info);

}  // namespace qx
