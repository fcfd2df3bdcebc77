// Builders of MPEG system streams: packs, system headers and packets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qx::test {

/// The five bytes of a PTS field (ISO/IEC 13818-1 2.4.3.7) with the given four-bit prefix.
ByteVector TimeStampField(uint64_t pts, uint8_t prefix = 2);

/// ISO/IEC 11172-1 pack header with the given system_clock_reference and mux_rate.
ByteVector Mpeg1Pack(uint64_t scr = 0, uint32_t muxRate = 3528);

/// ISO/IEC 13818-1 pack header, with `stuffing` bytes of 0xFF.
ByteVector Mpeg2Pack(uint64_t scrBase = 0, uint32_t scrExtension = 0, uint32_t muxRate = 25200,
                     uint8_t stuffing = 0);

/// A system header that lists `streams`.
ByteVector SystemHeader(std::initializer_list<uint8_t> streams);

/// An MPEG-1 packet, with a PTS field when `pts` is given.
ByteVector Mpeg1Packet(uint8_t streamId, std::optional<uint64_t> pts, Bytes payload);

/// An MPEG-2 PES packet, with a PTS field when `pts` is given.
ByteVector PesPacket(uint8_t streamId, std::optional<uint64_t> pts, Bytes payload);

/// An MPEG-1 Layer II frame header at 44.1 kHz of the given bit-rate index, and zeros to the
/// frame's length.
ByteVector MpegAudioFrame(uint32_t bitRateIndex = 8, bool padding = false);

/// Picture and group headers of MPEG video (ISO/IEC 13818-2 6.2.3).
ByteVector PictureHeader(uint32_t temporalReference, uint32_t codingType);
ByteVector GopHeader(bool closed);

/// A test name made of the letters and digits of a file name.
std::string FileTestName(std::string_view file);

}  // namespace qx::test
