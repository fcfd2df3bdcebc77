#include "esparse/systems/pes.h"

#include <optional>

#include "esparse/systems/start_codes.h"

namespace qx {
namespace {

constexpr size_t kPacketPrefixSize = 6;  // Start code and PES_packet_length.
constexpr size_t kTimestampSize = 5;

// 6 + PES_packet_length, when the buffer holds that much.
std::optional<uint64_t> WholePacketLength(Bytes packet) {
  if (packet.size() < kPacketPrefixSize) return std::nullopt;
  const uint64_t length = kPacketPrefixSize + U16At(packet, 4);
  if (length > packet.size()) return std::nullopt;
  return length;
}

}  // namespace

bool HasNoPesOptionalHeader(uint8_t streamId) {
  switch (streamId) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM_stream
    case 0xF1:  // EMM_stream
    case 0xF2:  // DSMCC_stream
    case 0xF8:  // ITU-T Rec. H.222.1 type E
    case 0xFF:  // program_stream_directory
      return true;
    default: return false;
  }
}

uint64_t PesTimestampValue(Bytes field) {
  if (field.size() < kTimestampSize) return 0;
  const uint64_t bits = BigEndianAt(field, 0, kTimestampSize);
  return (bits >> 33 & 0x7) << 30 | (bits >> 17 & 0x7FFF) << 15 | (bits >> 1 & 0x7FFF);
}

bool ReadPesTimestamp(Bytes field, uint64_t& value) {
  if (field.size() < kTimestampSize) return false;
  // '001x' (PTS alone or the PTS of PTS and DTS) before PTS[32..30], and the markers after
  // PTS[29..15] and PTS[14..0].
  if ((field[0] & 0xE0) != 0x20 || !(field[2] & 1) || !(field[4] & 1)) return false;
  value = PesTimestampValue(field);
  return true;
}

int64_t ReadPesPts(Bytes packet) {
  uint64_t pts = 0;
  return ReadPesTimestamp(Slice(packet, 9, kTimestampSize), pts) ? static_cast<int64_t>(pts) : -1;
}

uint64_t ParseMpeg1PacketHeader(Bytes packet, PesHeaderInfo& info) {
  info = {};
  const std::optional<uint64_t> whole = WholePacketLength(packet);
  if (!whole) return kPacketIncomplete;
  const uint64_t length = *whole;
  info.m_nPacketLength = static_cast<uint32_t>(length);
  if (packet[3] == kPrivateStream2) {
    info.m_nHeaderLength = kPacketPrefixSize;
    return length;
  }
  if (length <= kPacketPrefixSize) return kPacketInvalid;

  // ISO/IEC 11172-1 2.4.3.3: stuffing bytes, an optional STD buffer field, then '0000 1111' or
  // a PTS or PTS and DTS field.
  uint64_t at = kPacketPrefixSize;
  while (at < length) {
    const uint8_t byte = packet[at];
    if (byte == 0xFF) {
      ++at;
    } else if ((byte & 0xC0) == 0x40) {
      at += 2;
    } else if (byte & 0x80) {
      return kPacketInvalid;
    } else {
      break;
    }
  }
  if (at >= length) return kPacketInvalid;

  const uint8_t marker = packet[at];
  if (marker == 0x0F) {
    info.m_nHeaderLength = static_cast<uint32_t>(at + 1);
    return length;
  }
  const uint64_t fieldSize = (marker >> 4) == 0x2 ? 5 : (marker >> 4) == 0x3 ? 10 : 0;
  if (fieldSize == 0 || at + fieldSize > length) return kPacketInvalid;
  if (!ReadPesTimestamp(packet.subspan(at, kTimestampSize), info.m_ptsPts)) return kPacketInvalid;
  info.m_bHasPts = true;
  info.m_nHeaderLength = static_cast<uint32_t>(at + fieldSize);
  return length;
}

bool ReadPesOptionalHeader(Bytes packet, uint64_t packetLength, PesHeaderInfo& info) {
  const Bytes whole = Head(packet, packetLength);
  if (packetLength < 9 || whole.size() < 9 || (whole[6] & 0xC0) != 0x80) return false;
  const uint64_t headerLength = 9 + uint64_t{whole[8]};
  // A header that claims more bytes than the packet has leaves no payload to speak of.
  if (headerLength > packetLength) return false;

  // ISO/IEC 13818-1 2.4.3.6: PTS_DTS_flags.
  const uint32_t flags = whole[7] >> 6;
  if (flags == 2 && !(U8At(whole, 9) & 1)) return false;
  if (flags == 3) {
    if (headerLength < 10 || (U8At(whole, 9) >> 4) != 0x3) return false;
    for (uint64_t marker : {9, 11, 13, 14, 16, 18}) {
      if (!(U8At(whole, marker) & 1)) return false;
    }
  }
  info.m_nHeaderLength = static_cast<uint32_t>(headerLength);
  info.m_nPacketLength = static_cast<uint32_t>(packetLength);
  if (whole[7] & 0x80) {
    info.m_bHasPts = true;
    const int64_t pts = ReadPesPts(whole);
    info.m_ptsPts = pts < 0 ? kBadTimestamp : static_cast<uint64_t>(pts);
  }
  return true;
}

uint64_t ParseMpeg2PesHeader(Bytes packet, PesHeaderInfo& info) {
  info = {};
  const std::optional<uint64_t> whole = WholePacketLength(packet);
  if (!whole) return kPacketIncomplete;
  const uint64_t length = *whole;
  if (HasNoPesOptionalHeader(packet[3])) {
    info.m_nHeaderLength = kPacketPrefixSize;
    info.m_nPacketLength = static_cast<uint32_t>(length);
    return length;
  }
  return ReadPesOptionalHeader(packet, length, info) ? length : kPacketInvalid;
}

int64_t UnwrapEndTimeStamp(int64_t start, int64_t end) {
  return end < start - kTimeStampWrap / 2 ? end + kTimeStampWrap : end;
}

}  // namespace qx
