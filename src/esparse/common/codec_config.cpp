#include "esparse/common/codec_config.h"

#include "esparse/bits/start_code.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/nal.h"

namespace qx {
namespace {

enum class Family { kNone, kMpeg2, kH264, kHevc };

// ISO/IEC 13818-1 Table 2-34, and 0x80 as the transport-stream demultiplexer passes it.
Family FamilyOf(int32_t streamType) {
  switch (streamType) {
    case 0x02:
    case 0x80: return Family::kMpeg2;
    case 0x1B:
    case 0x20: return Family::kH264;
    case 0x24:
    case 0x27: return Family::kHevc;
    default: return Family::kNone;
  }
}

// The byte after 00 00 01 tells the unit: the MPEG-2 start code value, or the H.264 or HEVC NAL
// unit header.
constexpr bool IsMpeg2Slice(uint8_t code) {
  return code >= kFirstSliceStartCode && code <= kLastSliceStartCode;
}

// Calls visit(offset, end) for each start code of the payload and the offset at which the next
// one begins (the end of the payload for the last); it stops when visit returns false.
template <class Visit>
void ForEachUnit(Bytes payload, Visit visit) {
  for (size_t at = FindStartCode(payload); at != kNotFound;) {
    const size_t next = FindStartCode(payload, at + 3);
    if (!visit(at, next == kNotFound ? payload.size() : next, next != kNotFound)) return;
    at = next;
  }
}

}  // namespace

bool HasSequenceHeader(Bytes payload, int32_t streamType) {
  const Family family = FamilyOf(streamType);
  bool found = false;
  ForEachUnit(payload, [&](size_t at, size_t, bool) {
    const uint8_t header = payload[at + 3];
    switch (family) {
      case Family::kMpeg2: found = header == kSequenceHeaderCode; break;
      case Family::kH264:
        found = H264NalTypeOf(header) == kH264NalSps || H264NalTypeOf(header) == kH264NalSubsetSps;
        break;
      case Family::kHevc: found = HevcNalTypeOf(header) == kHevcNalSps; break;
      case Family::kNone: return false;
    }
    return !found;
  });
  return found;
}

bool ExtractCodecConfiguration(Bytes payload, int32_t streamType, CodecConfiguration& out) {
  out = {};
  const Family family = FamilyOf(streamType);
  if (family == Family::kNone) return false;
  bool sliceSeen = false;
  ForEachUnit(payload, [&](size_t at, size_t end, bool complete) {
    const uint8_t header = payload[at + 3];
    if (family == Family::kMpeg2 && IsMpeg2Slice(header)) {
      sliceSeen = true;
      return false;
    }
    // The last unit of the payload may go on in the next one: it is not taken.
    if (!complete) return false;
    const Bytes unit = payload.subspan(at, end - at);
    switch (family) {
      case Family::kMpeg2: {
        // ISO/IEC 13818-2 Table 6-2: extension_start_code_identifier in the next nibble.
        const uint32_t extension = U8At(unit, 4) >> 4;
        if (header == kSequenceHeaderCode ||
            (header == kExtensionStartCode && (extension == 1 || extension == 2))) {
          out.m_sequence.Append(unit);
        } else if (header == kPictureStartCode ||
                   (header == kExtensionStartCode && extension == 8)) {
          out.m_picture.Append(unit);
        }
        break;
      }
      case Family::kH264: {
        const uint8_t type = H264NalTypeOf(header);
        if (type == kH264NalSps || type == kH264NalSubsetSps) out.m_sequence.Append(unit);
        if (type == kH264NalSubsetSps) out.m_bSubsetSps = true;
        if (type == kH264NalPps) out.m_picture.Append(unit);
        break;
      }
      case Family::kHevc: {
        const uint8_t type = HevcNalTypeOf(header);
        if (type == kHevcNalSps) out.m_sequence.Append(unit);
        if (type == kHevcNalPps) out.m_picture.Append(unit);
        break;
      }
      case Family::kNone: break;
    }
    return true;
  });
  const bool found =
      family == Family::kMpeg2 ? sliceSeen : !out.m_sequence.empty() && !out.m_picture.empty();
  if (!found) out = {};
  return found;
}

bool ExtractHevcVps(Bytes payload, int32_t streamType, HeaderBytes& out) {
  out = {};
  if (FamilyOf(streamType) != Family::kHevc) return false;
  ForEachUnit(payload, [&](size_t at, size_t end, bool complete) {
    if (complete && HevcNalTypeOf(payload[at + 3]) == kHevcNalVps) {
      out.Append(payload.subspan(at, end - at));
    }
    return true;
  });
  return !out.empty();
}

}  // namespace qx
