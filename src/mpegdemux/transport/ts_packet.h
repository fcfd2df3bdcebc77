// Transport packets of ISO/IEC 13818-1 (2.4.3), of 188 bytes with an optional 4-byte prefix
// (192-byte packets) or 16-byte suffix (204-byte packets).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "base/bytes.h"

namespace qx::ts {

inline constexpr size_t kPacketSize = 188;
inline constexpr uint8_t kSyncByte = 0x47;
inline constexpr uint32_t kPatPid = 0;
inline constexpr uint32_t kNullPid = 0x1FFF;

/// Where the packets of a buffer start, and what stands between two of them.
struct PacketLayout {
  size_t m_nOffset = 0;   // Of the first sync byte.
  uint32_t m_nExtra = 0;  // 0, 4 or 16.

  uint32_t Stride() const { return kPacketSize + m_nExtra; }
};

/// The first position at which six sync bytes stand one stride apart, for the strides 188, 192 and
/// 204 tried in this order; positions are examined while they are below size - 1632.
std::optional<PacketLayout> FindPacketLayout(Bytes data);

/// The header fields of one packet; `bytes` holds at least 188 bytes.
class TsPacket {
 public:
  explicit TsPacket(Bytes bytes) : m_bytes(bytes.first(kPacketSize)) {}

  uint32_t Pid() const { return (m_bytes[1] & 0x1FU) << 8 | m_bytes[2]; }
  bool TransportError() const { return (m_bytes[1] & 0x80) != 0; }
  bool UnitStart() const { return (m_bytes[1] & 0x40) != 0; }
  /// adaptation_field_control: 1 payload only, 2 adaptation field only, 3 both.
  uint32_t AdaptationControl() const { return (m_bytes[3] >> 4) & 3U; }
  bool HasPayload() const { return (AdaptationControl() & 1) != 0; }
  /// The offset of the payload: 4, or 5 + adaptation_field_length. May exceed the packet.
  uint32_t PayloadOffset() const { return AdaptationControl() == 3 ? 5U + m_bytes[4] : 4U; }
  /// The payload, empty when the packet carries none.
  Bytes Payload() const { return HasPayload() ? Tail(m_bytes, PayloadOffset()) : Bytes{}; }

  Bytes View() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

/// Bytes that are all held already, seen as a read (as a PartialRead is one).
struct HeldBytes {
  Bytes m_bytes;
  size_t Size() const { return m_bytes.size(); }
  Bytes Hold(size_t /*count*/) const { return m_bytes; }
  Bytes HoldAll() const { return m_bytes; }
};

/// Calls `visit(TsPacket, offset)` for every packet of `read` from `from` on, until it returns
/// false: a byte other than the sync byte moves one byte on, a packet moves `stride` on, while
/// `minimum` bytes (a packet's at least) remain. The read holds its bytes only as far as the walk
/// has come; one that comes short ends the walk.
template <class Read, class Visit>
void ForEachHeldPacket(Read& read, size_t from, uint32_t stride, size_t minimum, Visit&& visit) {
  for (size_t at = from; at + minimum <= read.Size();) {
    const Bytes held = read.Hold(at + minimum);
    if (held.size() < at + minimum) return;
    if (held[at] != kSyncByte) {
      ++at;
      continue;
    }
    if (!visit(TsPacket(held.subspan(at)), at)) return;
    at += stride;
  }
}

/// ForEachHeldPacket over the bytes of `data`.
template <class Visit>
void ForEachPacket(Bytes data, size_t from, uint32_t stride, size_t minimum, Visit&& visit) {
  HeldBytes whole{data};
  ForEachHeldPacket(whole, from, stride, minimum, std::forward<Visit>(visit));
}

/// The length of the PES header at `pes` (its packet start code): 6 for the ids without an
/// optional header, else 9 + PES_header_data_length (9 when the bytes end before that field);
/// 0 when there are fewer than 6 bytes or no 00 00 01 prefix stands in the first size - 4 bytes.
uint32_t GetPesHeaderLength(Bytes pes);

/// The elementary-stream bytes of a packet of a selected stream: for a PES start the bytes after
/// the PES header, otherwise the whole payload. Empty for a packet without payload or a PES start
/// without a packet start code.
Bytes ElementaryPayload(const TsPacket& packet);

/// Where the PES payload of a packet starts: after the PES header for a PES start, after the
/// adaptation field otherwise. Null for bytes without the sync byte, a packet without payload or
/// a bad PES start.
struct PesPayloadLocation {
  bool m_bPesStart = false;
  uint32_t m_nOffset = 0;
};
std::optional<PesPayloadLocation> LocatePesPayload(const TsPacket& packet);

/// The 5-byte PTS field of the PES header that starts in this packet, when it has one: no
/// transport error, a payload, a packet start code, an id with an optional header and the PTS flag.
std::optional<Bytes> PacketPtsField(const TsPacket& packet);

/// The PTS (90 kHz) of that field, when its marker bits are set; else kNoPacketPts.
inline constexpr int64_t kNoPacketPts = -1;
int64_t PacketPtsOrNone(const TsPacket& packet);

/// The same as an optional. It is made where it is used: an empty std::optional<int64_t> that a
/// called function returns is built in memory and read back at once, a stall for every packet.
inline std::optional<int64_t> PacketPts(const TsPacket& packet) {
  const int64_t pts = PacketPtsOrNone(packet);
  return pts != kNoPacketPts ? std::optional<int64_t>(pts) : std::nullopt;
}

/// The 5-byte PTS field of ISO/IEC 13818-1 2.4.3.7: its three marker bits must be set.
std::optional<int64_t> DecodePtsField(Bytes field);

}  // namespace qx::ts
