// AC-3 and E-AC-3 sync frames: ATSC A/52, sync information and bit stream information, and its
// Annex E for E-AC-3 (bsid 11 to 16).
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "esparse/audio/audio_header.h"

namespace qx {

/// The bytes that ParseAc3Header reads from a sync frame.
inline constexpr size_t kAc3HeaderSize = 8;

/// Whether 0B 77, or 77 0B (the stream in byte-swapped 16-bit words), stands at `offset`.
bool IsAc3Sync(Bytes data, size_t offset = 0);

/// The first offset from `from` on where an AC-3 sync stands with at least 11 bytes from it to the
/// end (room for the sync information and the start of the bit stream information), or kNotFound.
size_t FindAc3Sync(Bytes data, size_t from = 0);

/// Reads the header of the sync frame that starts `data`, in either byte order. Fills channels
/// (LFE included), rate, byte rate and the frame bytes (the bytes of 1536 samples at that byte
/// rate); the detail gets acmod, lfeon and bsid. `frameWords` (when not null) gets the frame size
/// in 16-bit words. E-AC-3 frames (bsid above 10) are read by their own syntax: frmsiz gives
/// their size and the byte rate follows from it and the number of audio blocks. The dependent
/// substreams that follow an independent one in `data` count too: their channels and byte rates
/// are added, and the detail gets the speaker positions of the whole program in m_dwChannelMask
/// (acmod and frameWords stay those of the first frame). False for a missing sync, a reserved
/// fscod or frmsizecod, or a header shorter than kAc3HeaderSize.
bool ParseAc3Header(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                    uint32_t* frameWords = nullptr);

/// How many bytes from the sync frame that starts `data` ParseAc3Header reads of its program: for
/// an E-AC-3 independent substream, its frame, the frames of the dependent substreams behind it as
/// far as `data` holds their headers, and the bit stream information of the next frame (up to
/// chanmap); kAc3HeaderSize for any other frame. ParseAc3Header has seen the whole program when
/// `data` holds this many bytes.
size_t Ac3ProgramExtent(Bytes data);

/// The channels of an acmod (A/52 Table 5.8), 1+1 counted as two and the LFE channel not counted.
uint32_t Ac3ChannelCount(uint32_t acmod);

/// The nominal rate in kbit/s of frmsizecod / 2, or of a "dac3" bit_rate_code (A/52 Table 5.18):
/// 32 for 0 up to 640 for 18; 0 for the codes above.
uint32_t Ac3NominalBitRate(uint32_t rateCode);

/// Whether a bsid marks E-AC-3 (A/52 Annex E: 11 to 16) rather than AC-3.
constexpr bool IsEac3Bsid(uint32_t bsid) { return bsid >= 11 && bsid <= 16; }

/// From the first sync frame in `data` (FindAc3Sync), the frame time in 100-ns units (1536
/// samples; for E-AC-3 the frame's own number of blocks) and, when `frameBytes` is not null,
/// the frame's size in bytes. False without a frame that ParseAc3Header accepts.
bool GetAc3FrameDuration(Bytes data, uint32_t& duration, uint32_t* frameBytes = nullptr);

}  // namespace qx
