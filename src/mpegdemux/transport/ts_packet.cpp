#include "mpegdemux/transport/ts_packet.h"

#include "esparse/bits/start_code.h"
#include "esparse/systems/pes.h"

namespace qx::ts {
namespace {

constexpr uint32_t kStrideExtras[] = {0, 4, 16};
constexpr int kSyncRun = 6;  // Packets that must line up.
constexpr size_t kLayoutSpan = 1632;

bool LinesUp(Bytes data, size_t at, uint32_t stride) {
  for (int k = 0; k < kSyncRun; ++k) {
    if (U8At(data, at + size_t{stride} * k) != kSyncByte) return false;
  }
  return true;
}

}  // namespace

std::optional<PacketLayout> FindPacketLayout(Bytes data) {
  if (data.size() <= kLayoutSpan) return std::nullopt;
  for (size_t at = 0; at < data.size() - kLayoutSpan; ++at) {
    if (data[at] != kSyncByte) continue;
    for (uint32_t extra : kStrideExtras) {
      if (LinesUp(data, at, kPacketSize + extra)) return PacketLayout{at, extra};
    }
  }
  return std::nullopt;
}

uint32_t GetPesHeaderLength(Bytes pes) {
  if (pes.size() < 6 || FindBytes(pes.first(pes.size() - 2), kStartCodePrefix) == kNotFound) {
    return 0;
  }
  // PES_header_data_length is byte 8: a header cut off before it is at least 9 bytes long.
  return HasNoPesOptionalHeader(pes[3]) ? 6U : 9U + U8At(pes, 8);
}

namespace {

// A PES packet begins 00 00 01 and a stream id of 0xBC or above.
bool IsPesStart(Bytes pes) { return U24At(pes, 0) == 1 && pes.size() >= 4 && pes[3] >= 0xBC; }

}  // namespace

std::optional<PesPayloadLocation> LocatePesPayload(const TsPacket& packet) {
  // The key-picture search steps by the packet size without looking for the sync byte: where it
  // is missing, the bytes are no packet.
  if (packet.View()[0] != kSyncByte) return std::nullopt;
  if (!packet.HasPayload() || packet.PayloadOffset() >= kPacketSize) return std::nullopt;
  const uint32_t start = packet.PayloadOffset();
  if (!packet.UnitStart()) return PesPayloadLocation{false, start};
  const Bytes pes = Tail(packet.View(), start);
  if (!IsPesStart(pes)) return std::nullopt;
  // A header whose length the packet does not show (fewer than 6 bytes) ends beyond it.
  const uint32_t header = GetPesHeaderLength(pes);
  return PesPayloadLocation{true,
                            start + (header > 0 ? header : static_cast<uint32_t>(pes.size()))};
}

Bytes ElementaryPayload(const TsPacket& packet) {
  const auto location = LocatePesPayload(packet);
  return location ? Tail(packet.View(), location->m_nOffset) : Bytes{};
}

std::optional<int64_t> DecodePtsField(Bytes field) {
  if (field.size() < 5 || (field[0] & field[2] & field[4] & 1) == 0) return std::nullopt;
  return static_cast<int64_t>(PesTimestampValue(field));
}

std::optional<Bytes> PacketPtsField(const TsPacket& packet) {
  if (packet.TransportError() || !packet.UnitStart() || !packet.HasPayload()) return std::nullopt;
  const Bytes pes = Tail(packet.View(), packet.PayloadOffset());
  if (U24At(pes, 0) != 1 || pes.size() < 14 || HasNoPesOptionalHeader(pes[3])) return std::nullopt;
  if ((pes[7] & 0x80) == 0) return std::nullopt;
  return pes.subspan(9, 5);
}

int64_t PacketPtsOrNone(const TsPacket& packet) {
  const std::optional<Bytes> field = PacketPtsField(packet);
  const std::optional<int64_t> pts = field ? DecodePtsField(*field) : std::nullopt;
  return pts.value_or(kNoPacketPts);
}

}  // namespace qx::ts
