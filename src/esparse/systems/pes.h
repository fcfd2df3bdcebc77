// Packet headers of MPEG-1 system streams (ISO/IEC 11172-1 2.4.3.3) and MPEG-2 PES packets
// (ISO/IEC 13818-1 2.4.3.6), and their 33-bit time stamps.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// The results of the packet and system header readers besides a packet length (at least 6).
inline constexpr uint64_t kPacketIncomplete = 0;  // The buffer does not yet hold the packet.
inline constexpr uint64_t kPacketInvalid = 4;     // The header is broken: skip it.

/// A time stamp field whose markers are wrong.
inline constexpr uint64_t kBadTimestamp = ~uint64_t{0};

/// What both packet-header readers find; they clear it first.
struct PesHeaderInfo {
  uint32_t m_nHeaderLength = 0;  // From the packet start code to the first payload byte.
  uint32_t m_nPacketLength = 0;  // 6 + PES_packet_length.
  bool m_bHasPts = false;
  uint64_t m_ptsPts = 0;  // 90 kHz, 33 bits; kBadTimestamp for a malformed MPEG-2 PTS field.

  /// The payload's bytes of `packet`, which the header was read from.
  Bytes Payload(Bytes packet) const {
    return Slice(packet, m_nHeaderLength, m_nPacketLength - uint64_t{m_nHeaderLength});
  }
};

/// An MPEG-1 packet at the start of `packet`: stuffing, STD buffer and time stamp fields. Returns
/// the packet length, kPacketIncomplete or kPacketInvalid.
uint64_t ParseMpeg1PacketHeader(Bytes packet, PesHeaderInfo& info);

/// An MPEG-2 PES packet at the start of `packet`. Streams without the optional header (program
/// stream map, padding, private stream 2, ECM, EMM, directory, DSM-CC, H.222.1 type E) have a
/// header of 6 bytes. Returns the packet length, kPacketIncomplete or kPacketInvalid, also when
/// the header would be longer than the packet.
uint64_t ParseMpeg2PesHeader(Bytes packet, PesHeaderInfo& info);

/// The optional PES header of a whole packet of `packetLength` bytes (the caller checked that
/// `packet` holds them): its marker bits, PTS_DTS_flags and the time stamp. False for a broken
/// header.
bool ReadPesOptionalHeader(Bytes packet, uint64_t packetLength, PesHeaderInfo& info);

/// Stream ids whose PES packets carry no optional header (ISO/IEC 13818-1 2.4.3.7): program
/// stream map, padding, private stream 2, ECM, EMM, DSM-CC, H.222.1 type E and the directory.
bool HasNoPesOptionalHeader(uint8_t streamId);

/// The 33-bit value of a 5-byte time stamp field (ISO/IEC 13818-1 2.4.3.7), its prefix and
/// marker bits unchecked: PTS[32..30] in bits 3-1 of byte 0, PTS[29..15] and PTS[14..0] in bytes
/// 1-2 and 3-4 above their marker bits. 0 for fewer than 5 bytes.
uint64_t PesTimestampValue(Bytes field);

/// One 5-byte PTS field ('0010' or '0011' before PTS[32..30]); a DTS field is not taken. False
/// for wrong marker bits or fewer than 5 bytes.
bool ReadPesTimestamp(Bytes field, uint64_t& value);

/// The period of the 33-bit time stamps, in 90 kHz ticks.
constexpr int64_t kTimeStampWrap = int64_t{1} << 33;

/// An end time stamp (90 kHz) that lies more than half the period below `start` has wrapped:
/// it is `end` + 2^33; any other is `end`.
int64_t UnwrapEndTimeStamp(int64_t start, int64_t end);

/// The PTS of an MPEG-2 PES packet (bytes 9 to 13), or -1.
int64_t ReadPesPts(Bytes packet);

}  // namespace qx
