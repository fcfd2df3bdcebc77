#include "esparse/systems/system_header.h"

#include "esparse/systems/pes.h"

namespace qx {
namespace {

constexpr size_t kFixedFields = 12;  // Start code, header_length and the fields before the list.
constexpr size_t kStreamEntrySize = 3;

void Keep(uint32_t* id, uint8_t streamId) {
  if (id && *id == 0) *id = streamId;
}

}  // namespace

int32_t ParseMpegSystemHeader(Bytes data, uint32_t* videoId, uint32_t* audioId) {
  if (data.size() < 6) return kPacketIncomplete;
  const size_t length = 6 + size_t{U16At(data, 4)};
  if (length < kFixedFields) return kPacketInvalid;
  if (length > data.size()) return kPacketIncomplete;
  // The marker bits around rate_bound and after video_bound.
  if (!(data[6] & 0x80) || !(data[8] & 0x01) || !(data[10] & 0x20)) return kPacketInvalid;
  if ((length - kFixedFields) % kStreamEntrySize != 0) return kPacketInvalid;

  for (size_t at = kFixedFields; at < length; at += kStreamEntrySize) {
    const uint8_t streamId = data[at];
    if (streamId == 0xB8 || streamId == 0xB9) continue;  // All audio, or all video, streams.
    if (streamId < 0xBC) return kPacketInvalid;
    if (streamId >= 0xE0 && streamId <= 0xEF) Keep(videoId, streamId);
    if ((streamId >= 0xC0 && streamId <= 0xDF) || streamId == 0xBD) Keep(audioId, streamId);
  }
  return static_cast<int32_t>(length);
}

}  // namespace qx
