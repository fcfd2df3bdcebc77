#include "probe/signatures.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/stream_window.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"

namespace qx {
namespace {

// The mux_rate field of an MPEG-1 pack header with its marker bits (bytes 9-11), at the rate of
// a Video CD: 3528 units of 50 bytes/s.
constexpr uint32_t kVcdMuxRateField = 0x801B91;

// A RIFF/CDXA file: 44 bytes of RIFF header, then raw 2352-byte sectors whose MPEG data begins
// after 24 bytes of sync, header and subheader.
constexpr size_t kRawSectorSize = 2352;
constexpr size_t kFirstSectorData = 68;
constexpr size_t kCdxaSectorsTested = 40;
constexpr size_t kCdxaMinimumSize = 50 * kRawSectorSize;

constexpr uint8_t kTsSyncByte = 0x47;
constexpr size_t kTsPacketSizes[] = {188, 192, 204};
constexpr size_t kTsPacketsInARow = 9;
constexpr size_t kTsLookAhead = 2040;  // Leaves room for the eight further packets of the test.

constexpr size_t kDirecTvPacketSize = 130;
constexpr size_t kDirecTvLookAhead = 1300;
constexpr size_t kDirecTvPacketsTested = 9;

bool IsPackAt(Bytes window, size_t position) {
  return IsStartCode(kPackStartCode, window, position);
}

bool HasTsSyncRun(Bytes window, size_t position) {
  return std::ranges::any_of(kTsPacketSizes, [&](size_t packetSize) {
    for (size_t k = 1; k < kTsPacketsInARow; ++k) {
      if (window[position + k * packetSize] != kTsSyncByte) return false;
    }
    return true;
  });
}

// Whether the packet at `packet` has 00 00 01 in its payload (ISO/IEC 13818-1 2.4.3.2).
enum class Payload { kNone, kStartCode, kNoStartCode };

Payload InspectTsPayload(Bytes packet) {
  const uint8_t adaptationFieldControl = packet[3] & 0x30;
  if (adaptationFieldControl == 0x00 || adaptationFieldControl == 0x20) return Payload::kNone;
  const size_t start = adaptationFieldControl == 0x10 ? 4 : 5 + size_t{packet[4]};
  constexpr size_t kLastPrefixStart = 185;
  if (start > kLastPrefixStart) return Payload::kNoStartCode;
  const Bytes payload = packet.subspan(start, kLastPrefixStart + 3 - start);
  return FindBytes(payload, kStartCodePrefix) != kNotFound ? Payload::kStartCode
                                                           : Payload::kNoStartCode;
}

// H.264 7.3.1: forbidden_zero_bit clear, and a sequence parameter set or access unit delimiter.
bool IsH264StreamStart(uint8_t nalHeader) {
  const uint8_t type = H264NalTypeOf(nalHeader);
  return (nalHeader & 0x80) == 0 && (type == kH264NalSps || type == kH264NalAud);
}

// video_object_start_code (00 00 01 00 to 1F) followed by a video_object_layer_start_code (20 to
// 2F), or the layer's start code alone.
bool IsMpeg4VideoObjectStart(Bytes window) {
  constexpr uint8_t kLastVideoObject = 0x1F;
  constexpr uint8_t kFirstLayer = 0x20;
  constexpr uint8_t kLastLayer = 0x2F;
  const auto isLayer = [&](size_t at) {
    return at + kStartCodeSize <= window.size() && window[at + 3] >= kFirstLayer &&
           window[at + 3] <= kLastLayer;
  };
  if (!StartsWith(window, kStartCodePrefix) || window.size() < kStartCodeSize) return false;
  if (window[3] <= kLastVideoObject) {
    const size_t next = FindStartCode(window, kStartCodeSize);
    return next != kNotFound && isLayer(next);
  }
  return isLayer(0);
}

}  // namespace

QXPROBEFORMAT ProbeCdxa(Bytes window) {
  if (window.size() < kCdxaMinimumSize || U32At(window, 0) != FourCC("RIFF") ||
      U32At(window, 8) != FourCC("CDXA") || U32At(window, 36) != FourCC("data")) {
    return QXPROBEFORMAT_UNKNOWN;
  }
  for (size_t sector = 0; sector < kCdxaSectorsTested; ++sector) {
    const size_t pack = kFirstSectorData + kRawSectorSize * sector;
    if (!IsPackAt(window, pack) || !IsPackAt(window, pack + kRawSectorSize)) continue;
    const uint8_t marker = window[pack + 4];
    if ((marker & 0xF0) == 0x20) {  // MPEG-1: decided by its mux rate.
      if (U24At(window, pack + 9) <= kVcdMuxRateField) return QXPROBEFORMAT_VCD;
    } else if ((marker & 0xC0) == 0x40) {
      return QXPROBEFORMAT_SVCD;
    }
  }
  return QXPROBEFORMAT_UNKNOWN;
}

namespace {

enum class TsScan { kStartCode, kRun, kNothing };

// The scan behind both transport-stream tests. Each position that it examines lies at least
// kTsLookAhead bytes before the window's end, and its tests read no further than that: a scan of
// the window's first bytes takes the same steps as one of the whole window, up to where it ends.
TsScan ScanTransportStream(Bytes window) {
  if (window.size() <= kTsLookAhead) return TsScan::kNothing;
  const size_t end = window.size() - kTsLookAhead;
  // Set by a packet that passes the sync test; a packet without payload carries it on to the
  // next position, which is then examined even though its own sync test fails.
  bool seen = false;
  for (size_t i = 0; i < end; ++i) {
    if (!seen) {
      // Only a sync byte can start a run: step to the next one at the speed of memchr.
      const void* sync = std::memchr(window.data() + i, kTsSyncByte, end - i);
      if (!sync) break;
      i = static_cast<const uint8_t*>(sync) - window.data();
    }
    if (window[i] == kTsSyncByte && HasTsSyncRun(window, i)) {
      seen = true;
    } else if (!seen) {
      continue;
    }
    const Bytes packet = window.subspan(i, kTsPacketSizes[0]);
    if ((packet[1] & 0x40) == 0) {  // payload_unit_start_indicator
      seen = false;
      continue;
    }
    switch (InspectTsPayload(packet)) {
      case Payload::kStartCode: return TsScan::kStartCode;
      case Payload::kNoStartCode: seen = false; break;
      case Payload::kNone: break;
    }
  }
  return seen ? TsScan::kRun : TsScan::kNothing;
}

}  // namespace

QXPROBEFORMAT ProbeTransportStream(Bytes window) {
  return ScanTransportStream(window) == TsScan::kNothing ? QXPROBEFORMAT_UNKNOWN
                                                         : QXPROBEFORMAT_MPEG2_TS;
}

bool StartsAsTransportStream(Bytes prefix) {
  return ScanTransportStream(prefix) == TsScan::kStartCode;
}

QXPROBEFORMAT ProbeDirecTvStream(Bytes window) {
  if (window.size() <= kDirecTvLookAhead) return QXPROBEFORMAT_UNKNOWN;
  const size_t end = window.size() - kDirecTvLookAhead;
  for (size_t i = 0; i < end; ++i) {
    bool top = window[i] & 0x80;
    bool alternates = true;
    for (size_t k = 1; k < kDirecTvPacketsTested && alternates; ++k) {
      const bool next = window[i + k * kDirecTvPacketSize] & 0x80;
      alternates = next != top;
      top = next;
    }
    if (alternates) return QXPROBEFORMAT_DIRECTV_TS;
  }
  return QXPROBEFORMAT_UNKNOWN;
}

QXPROBEFORMAT ProbeIsoBoxes(InputStream& stream) {
  constexpr size_t kBoxHeaderRead = 16;
  constexpr size_t kReadAhead = 4096;
  StreamWindow file(stream, kReadAhead);
  uint64_t position = 0;
  for (Bytes header = file.At(0, kBoxHeaderRead); !header.empty();
       header = file.At(position, kBoxHeaderRead)) {
    uint64_t size = U32At(header, 0);
    if (size == 1) size = U64At(header, 8);  // ISO/IEC 14496-12 4.2: largesize
    const uint32_t type = U32At(header, 4);
    // "moov" describes the tracks, with or without media data after it.
    if (type == FourCC("moov")) return QXPROBEFORMAT_ISOBMFF_BOXES;
    if (size == 0) break;
    // A size that wraps the position or leaves the file ends the walk.
    if (size > file.FileSize() - position) break;
    position += size;
  }
  return QXPROBEFORMAT_UNKNOWN;
}

QXPROBEFORMAT ProbeElementaryStream(Bytes window) {
  if (IsStartCode(kSequenceHeaderCode, window)) {
    VideoHeaderInfo header;
    if (!ReadMpegVideoSequenceHeader(window, header, kMpegAspectFixed)) {
      return QXPROBEFORMAT_UNKNOWN;
    }
    // ISO/IEC 13818-2 6.2.2.3: MPEG-2 has a sequence extension right after the sequence header.
    if (window.size() < 8) return QXPROBEFORMAT_UNKNOWN;
    const size_t next = FindStartCode(window, 4);
    return next != kNotFound && IsStartCode(kExtensionStartCode, window, next)
               ? QXPROBEFORMAT_MPEG2_VIDEO_ES
               : QXPROBEFORMAT_MPEG1_VIDEO_ES;
  }
  // An MPEG-4 Part 2 stream begins with its visual object sequence, or with a VOP.
  if (IsStartCode(kVisualObjectSequenceCode, window) || IsStartCode(kVopStartCode, window)) {
    VideoHeaderInfo header;
    return ReadMpeg4VolHeader(window, header) ? QXPROBEFORMAT_MPEG4_VIDEO_ES
                                              : QXPROBEFORMAT_UNKNOWN;
  }
  // Or, written without the headers of the sequence, with its video object or its video object
  // layer (ISO/IEC 14496-2 6.2.2); the codes are those of H.264 NAL headers too, so the layer must
  // follow and parse, and H.264 is tried otherwise.
  if (IsMpeg4VideoObjectStart(window)) {
    VideoHeaderInfo header;
    if (ReadMpeg4VolHeader(window, header)) return QXPROBEFORMAT_MPEG4_VIDEO_ES;
  }
  if (ProbeHevcElementaryStream(window)) return QXPROBEFORMAT_HEVC_ES;

  if (!StartsWith(window, std::array<uint8_t, 4>{0, 0, 0, 1}) &&
      !StartsWith(window, kStartCodePrefix)) {
    return QXPROBEFORMAT_UNKNOWN;
  }
  // SEI may precede the first sequence parameter set (H.264 7.4.1.2.3): leading SEI units are
  // passed over.
  AnnexBNalReader units(window);
  while (const auto unit = units.Next()) {
    if (unit->m_nal.empty()) break;
    const uint8_t header = unit->m_nal[0];
    if ((header & 0x80) == 0 && H264NalTypeOf(header) == kH264NalSei) continue;
    return IsH264StreamStart(header) ? QXPROBEFORMAT_H264_ES : QXPROBEFORMAT_UNKNOWN;
  }
  return QXPROBEFORMAT_UNKNOWN;
}

}  // namespace qx
