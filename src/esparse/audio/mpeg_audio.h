// MPEG audio frame headers: ISO/IEC 11172-3, and the lower sampling frequencies of
// ISO/IEC 13818-3 (the ID bit clear).
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "esparse/audio/audio_header.h"

namespace qx {

inline constexpr size_t kMpegAudioHeaderSize = 4;

/// Byte 0 is 0xFF and the high nibble of byte 1 is 0xF (the 12-bit syncword).
bool IsMpegAudioSync(Bytes data);

/// The four header bytes are there, the sampling_frequency index is not 3, the layer is not 0
/// and bitrate_index is not 15. The sync itself is not examined.
bool IsValidMpegAudioHeader(Bytes header);

/// The sampling frequency in Hz: 44100, 48000 or 32000 with the ID bit set, 22050, 24000 or 16000
/// with it clear; index 3 (reserved) gives 44100. 0 when the header is shorter than 3 bytes.
uint32_t GetMpegAudioSampleRate(Bytes header);

/// The bit rate in bit/s of the header's layer, ID and bitrate_index; 0 for free format and for
/// the reserved values.
uint32_t GetMpegAudioBitRate(Bytes header);

/// The samples of one frame: 384 for Layer I, 1152 for Layer II and for Layer III with the ID
/// bit set, 576 for Layer III at the lower sampling frequencies; 0 for the reserved layer.
uint32_t GetMpegAudioSamplesPerFrame(Bytes header);

/// Fills channels, rate, byte rate and the frame bytes: the length of one frame without padding,
/// except 1 at 44100 Hz (where frames differ in length) and for free format. The detail gets
/// layer, mode, bit rate and the header bytes. False for a header that IsValidMpegAudioHeader
/// refuses; the records are then cleared.
bool ParseMpegAudioHeader(Bytes header, AudioHeaderInfo& info, AudioHeaderDetail& detail);

/// The bytes of the frame that `header` begins, its padding slot included (ISO/IEC 11172-3
/// 2.4.3.1, ISO/IEC 13818-3 2.4.3.1); 0 for an invalid header and for free format, whose length
/// the header does not tell.
uint32_t GetMpegAudioFrameLength(Bytes header);

/// True when `data` begins with an MPEG audio header that parses, and the next header begins
/// exactly its frame length later, parses too and repeats the fields that stay from frame to frame
/// (ID, layer, sampling frequency, and whether the audio is single-channel). False when
/// the bytes end before the next header and for free format (bitrate_index 0).
bool ConfirmMpegAudioHeader(Bytes data);

/// The time of the frame that starts `data` in 100-ns units: 1152 samples for Layers II and III
/// (576 for Layer III at the lower sampling frequencies), 384 for Layer I. False unless `data`
/// holds at least 32 bytes and begins with a sync and a valid layer and sampling frequency.
bool GetMpegAudioFrameDuration(Bytes data, uint32_t& duration);

}  // namespace qx
