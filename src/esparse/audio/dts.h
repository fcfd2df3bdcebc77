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

/// The size in bytes (FSIZE + 1) of the core frame that starts `data` at a core sync word, in
/// either byte order; 0 without the sync word or the 8 bytes that hold FSIZE.
uint32_t DtsCoreFrameSize(Bytes data);

/// `data` starts at a core sync word (7F FE 80 01, or 01 80 FE 7F for a stream in byte-swapped
/// words) and holds as much of the stream as the caller has: one frame, the beginning of one, or
/// more. Fills, in `info`, the rate, byte rate and frame bytes from the fixed header fields (always
/// there once kDtsFixedHeaderSize bytes are) and the channel count and source bits from the full
/// analysis of the frame (0 when the core header is not valid or not all there): core channels,
/// XCh and XXCH extension channels, LFE, and the lossless asset's channel count where a DTS-HD
/// substream carries one with its static fields. The rate is twice the core's with X96 (in the
/// core or the substream's asset). In `detail`: the layout from AMODE and LFF, the speaker
/// positions where they are known (the asset's loudspeaker mask, or the core's layout with its
/// XCh channel), m_bSwappedSync, and m_bHdSubstream when an extension substream follows the core.
/// `frameDuration` gets the frame time in 100-ns units. False only for fewer than 4 bytes or a
/// sync word that is not there.
bool ParseDtsAudioHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                         uint32_t& frameDuration);

/// `data` starts at an extension substream sync word (a DTS-HD stream without a core). Fills the
/// channel count in `info` from the first asset, the stream's main presentation (0 without the
/// static fields, which carry it); the other fields stay cleared. The detail gets the asset's
/// speaker positions in m_dwChannelMask, and the LFE channel with them, where the asset gives
/// its loudspeaker mask. False when the header, or an asset descriptor, does not fit in `data`.
bool ParseDtsHdSubstreamHeader(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail);

/// From the first core sync word in `data` (FindDtsSync), the frame time in 100-ns units. False
/// when there is none, or the duration would be 0.
bool GetDtsFrameDuration(Bytes data, uint32_t& duration);

}  // namespace qx
