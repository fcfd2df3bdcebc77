// What the demultiplexers report of a DTS stream: the core frame header and, behind it or on its
// own, the DTS-HD extension substream (ETSI TS 102 114).
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "esparse/audio/audio_header.h"

namespace qx {

inline constexpr uint32_t kDtsCoreSync = 0x7FFE8001;
inline constexpr uint32_t kDtsCoreSyncSwapped = 0xFE7F0180;  // 16-bit little-endian words.
inline constexpr uint32_t kDtsSubstreamSync = 0x64582025;

/// The bytes of the core frame header that ParseDtsAudioHeader reads at fixed offsets.
inline constexpr size_t kDtsFixedHeaderSize = 10;

/// The first offset from `from` on where a core sync word stands, in either byte order, with at
/// least 11 bytes from it to the end; or kNotFound.
size_t FindDtsSync(Bytes data, size_t from = 0);

/// The first offset from `from` on where the extension substream sync word stands, or kNotFound.
size_t FindDtsSubstreamSync(Bytes data, size_t from = 0);

/// The layout code of ChannelLayout for a core AMODE (1/0 up to 3/2); 0 for AMODE values that
/// have no such code (the arrangements with front-centre pairs or more than five channels).
uint32_t DtsLayoutCode(uint32_t amode);

/// `data` starts at a core sync word (7F FE 80 01, or 01 80 FE 7F for a stream in byte-swapped
/// words) and holds as much of the stream as the caller has: one frame, the beginning of one, or
/// more. Fills, in `info`, the rate, byte rate and frame bytes from the fixed header fields (always
/// there once kDtsFixedHeaderSize bytes are) and the channel count and source bits from the full
/// analysis of the frame (0 when the core header is not valid or not all there): core channels,
/// XCh and XXCH extension channels, LFE, and the lossless asset's channel count where a DTS-HD
/// substream carries one. In `detail`: the layout from AMODE and LFF, m_bSwappedSync, and
/// m_bHdSubstream when an extension substream follows the core. `frameDuration` gets the frame
/// time in 100-ns units. False only for fewer than 4 bytes or a sync word that is not there.
bool ParseDtsAudioHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                         uint32_t& frameDuration);

/// `data` starts at an extension substream sync word (a DTS-HD stream without a core). Fills the
/// channel count of its assets in `info` (the last asset read decides); the other fields and the
/// detail stay cleared. False when the header, or an asset descriptor, does not fit in `data`.
bool ParseDtsHdSubstreamHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail);

/// From the first core sync word in `data` (FindDtsSync), the frame time in 100-ns units. False
/// when there is none, or the duration would be 0.
bool GetDtsFrameDuration(Bytes data, uint32_t& duration);

}  // namespace qx
