/*
 * Builds transport packets from the inside out: tables and PES headers become payloads, TsPacketOf
 * wraps a payload into 188 bytes, and Stream joins the packets. DirecTvStream collects its shorter
 * packets in the same way, while SyntheticStream asks a function for each packet as it is read and
 * stores none.
 */
#include "support/transport_builder.h"

#include <algorithm>

#include "support/bytes_builder.h"

namespace qx::test {

ByteVector TsPacketOf(uint32_t pid, bool unitStart, Bytes payload, uint8_t continuity) {
  payload = Head(payload, 184);
  ByteVector packet = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8 & 0x1F)),
                       static_cast<uint8_t>(pid), static_cast<uint8_t>(0x10 | (continuity & 15))};
  // Stuffing fills the gap to 188 bytes. A payload of 100 gives a field length of 83: the length
  // byte, the flags byte and 82 bytes of 0xFF, so 4 + 1 + 1 + 82 + 100 = 188. A payload of 183
  // gives length 0, which is the length byte alone.
  if (payload.size() < 184) {
    packet[3] |= 0x20;
    const size_t fieldLength = 183 - payload.size();
    packet.push_back(static_cast<uint8_t>(fieldLength));
    if (fieldLength > 0) {
      packet.push_back(0);  // No flags.
      packet.resize(packet.size() + fieldLength - 1, 0xFF);
    }
  }
  Append(packet, payload);
  return packet;
}

ByteVector PsiPayload(uint8_t tableId, uint16_t tableIdExtension, Bytes body, uint8_t version) {
  // Counts what follows the length field: 5 bytes from the extension to the last section number,
  // the body, and 4 for the CRC. A PAT of one program has a body of 4 and so a length of 13.
  const size_t length = 5 + body.size() + 4;
  return Join(U8(0), U8(tableId), U16(0xB000 | length), U16(tableIdExtension),
              U8(0xC1 | (version & 0x1F) << 1), U8(0), U8(0), body, U32(0));
}

ByteVector PatPayload(const std::vector<PatProgram>& programs, uint8_t version) {
  ByteVector body;
  for (const PatProgram& program : programs) {
    Append(body, Join(U16(program.m_nNumber), U16(0xE000 | program.m_nPmtPid)));
  }
  return PsiPayload(0x00, 1, body, version);
}

ByteVector PmtPayload(const std::vector<PmtStream>& streams, Bytes programInfo) {
  // The PCR PID is fixed at 0x100, whatever PIDs the streams have.
  ByteVector body = Join(U16(0xE000 | 0x100), U16(0xF000 | programInfo.size()), programInfo);
  for (const PmtStream& stream : streams) {
    Append(body, Join(U8(stream.m_nType), U16(0xE000 | stream.m_nPid),
                      U16(0xF000 | stream.m_descriptors.size()), stream.m_descriptors));
  }
  return PsiPayload(0x02, 1, body);
}

ByteVector Registration(Bytes formatIdentifier, Bytes more) {
  return Join(U8(0x05), U8(formatIdentifier.size() + more.size()), formatIdentifier, more);
}

ByteVector PtsField(int64_t pts, uint8_t prefix) {
  // The 33 bits are split 3, 15 and 15, each part followed by a marker bit of 1. With the default
  // prefix, 90000 becomes 21 00 05 BF 21.
  return {static_cast<uint8_t>(prefix << 4 | (pts >> 29 & 0x0E) | 1),
          static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>((pts >> 14 & 0xFE) | 1),
          static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>((pts << 1 & 0xFE) | 1)};
}

ByteVector PesOf(uint8_t streamId, int64_t pts, Bytes payload) {
  return Join(Hex("00 00 01"), U8(streamId), U16(0), Hex("80 80 05"), PtsField(pts), payload);
}

ByteVector Stream(const std::vector<ByteVector>& packets, uint32_t extra) {
  ByteVector stream;
  for (const ByteVector& packet : packets) {
    // Values of `extra` other than 4 and 16 add nothing.
    if (extra == 4) Append(stream, Fill(4, 0x11));
    Append(stream, packet);
    if (extra == 16) Append(stream, Fill(16, 0x22));
  }
  return stream;
}

DirecTvStream& DirecTvStream::Packet(uint32_t scid, bool start, Bytes payload, uint8_t type) {
  ByteVector packet = {
      static_cast<uint8_t>((m_bToggle ? 0x80 : 0) | (start ? 0x40 : 0) | 0x20 | (scid >> 8 & 0x0F)),
      static_cast<uint8_t>(scid), type};
  // Three header bytes and at most 127 of payload make 130; a shorter payload is padded with 0xFF.
  Append(packet, Head(payload, 127));
  packet.resize(130, 0xFF);
  Append(m_bytes, packet);
  m_bToggle = !m_bToggle;
  return *this;
}

DirecTvStream& DirecTvStream::Filler(int count) {
  for (int i = 0; i < count; ++i) Packet(0x7FF, false, {});
  return *this;
}

uint32_t SyntheticStream::Read(void* buffer, uint32_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size && m_nPosition < m_nSize) {
    const uint64_t index = m_nPosition / 188;
    // A packet is made anew for each read that touches it, so the maker must answer the same 188
    // bytes for the same index. The loop advances by what it copies and relies on a full packet to
    // get on.
    const ByteVector packet = m_maker(index);
    const Bytes piece = Slice(packet, m_nPosition % 188, size - done);
    std::ranges::copy(piece, out + done);
    done += static_cast<uint32_t>(piece.size());
    m_nPosition += piece.size();
  }
  return done;
}

}  // namespace qx::test
