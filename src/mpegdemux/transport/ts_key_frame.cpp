// The time of the first key picture of the selected video from a byte offset on.
#include <algorithm>

#include "base/byte_buffer.h"
#include "esparse/systems/picture_type.h"
#include "mpegdemux/transport/partial_read.h"
#include "mpegdemux/transport/ts_demux.h"

namespace qx {
namespace {

constexpr uint32_t kReadSize = 752'000;
constexpr int kMaxReads = 10;
constexpr size_t kGatherCapacity = 2'424;
constexpr size_t kClassifySize = 2'048;

bool IsKeyPicture(PictureType type) { return type == kPictureI || type == kPictureKey; }

}  // namespace

std::optional<int64_t> TSDemux::FindKeyFramePts(InputStream& stream, int64_t offset) const {
  if (offset < 0 || !m_bVideoRecordMade || !m_selection || !m_selection->HasVideo()) {
    return std::nullopt;
  }
  const uint32_t pid = m_selection->m_nVideoId;
  const auto type = static_cast<int32_t>(m_selection->m_nVideoType);
  // No picture of another stream type (HEVC, say) is ever found: the search would read ten
  // chunks for nothing.
  if (!ClassifiesTsPictures(type)) return std::nullopt;
  stream.Seek(static_cast<uint64_t>(offset));
  const uint64_t fileSize = stream.GetSize();
  const auto start = static_cast<uint64_t>(offset);
  const size_t readSize =
      static_cast<size_t>(std::min<uint64_t>(kReadSize, fileSize > start ? fileSize - start : 0));
  ByteBuffer buffer;
  const std::span<uint8_t> room = buffer.Room(readSize);
  size_t carry = 0;
  ByteVector gathered;
  bool gathering = false;
  int64_t gatheredPts = 0;
  for (int read = 0; read < kMaxReads; ++read) {
    // Read as far as the search looks: the key picture is most often in the first packets.
    ts::PartialRead data(stream, room, carry);
    if (data.Hold(carry + 1).size() == carry) return std::nullopt;
    const std::optional<ts::PacketLayout> layout = ts::FindPacketLayout(data);
    if (!layout) return std::nullopt;
    size_t at = layout->m_nOffset;
    for (; at + ts::kPacketSize <= data.Size(); at += layout->Stride()) {
      const Bytes held = data.Hold(at + ts::kPacketSize);
      if (held.size() < at + ts::kPacketSize) break;  // The read came short.
      const ts::TsPacket packet(held.subspan(at));
      if (packet.Pid() != pid) continue;
      const auto location = ts::LocatePesPayload(packet);
      const size_t payloadOffset = location ? location->m_nOffset : 0;
      const bool payload = payloadOffset > 0 && payloadOffset < ts::kPacketSize;
      const std::optional<int64_t> pts =
          location && location->m_bPesStart ? ts::ReadPacketPts(packet.View(), pid, ts::kPacketSize)
                                            : std::nullopt;
      if (pts) {
        // A new PES packet: the one gathered so far is whole.
        if (gathering && IsKeyPicture(GetTsPictureType(gathered, type))) return gatheredPts;
        gathering = payload;
        gathered.clear();
        if (payload) {
          Append(gathered, Tail(packet.View(), payloadOffset));
          gatheredPts = *pts;
        }
      } else if (gathering && payload &&
                 gathered.size() + ts::kPacketSize - payloadOffset < kGatherCapacity) {
        Append(gathered, Tail(packet.View(), payloadOffset));
      }
      if (gathering && gathered.size() >= kClassifySize) {
        if (IsKeyPicture(GetTsPictureType(gathered, type))) return gatheredPts;
        gathering = false;
      }
    }
    // The bytes of a packet that the read cut off come first in the next one.
    const Bytes left = Tail(data.HoldAll(), at);
    std::ranges::copy(left, room.begin());
    carry = left.size();
  }
  return std::nullopt;
}

}  // namespace qx
