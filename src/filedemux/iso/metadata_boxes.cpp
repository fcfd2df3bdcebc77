/*
 * Turns single MP4 metadata boxes into plain records, working only from the bytes passed in and
 * sharing no mutable state. Most parsers take a whole box, header included, and skip that header
 * themselves; ParseSphericalV1 takes bare XML instead. The spherical-video parser goes down two
 * levels, handing each "proj" child on to a second walk. Camera boxes are reached through
 * FindCameraBoxParser, which picks a parser by type. Unusable input gives nothing in some parsers
 * and a default-filled record in others, so callers must allow for both.
 */
#include "filedemux/iso/metadata_boxes.h"

#include <algorithm>
#include <string_view>

#include "base/byte_reader.h"
#include "filedemux/iso/descriptor.h"

namespace qx {
namespace {

constexpr size_t kBoxHeader = 8;

/// The payload of a plain box whose size fits the bytes given; empty otherwise.
std::optional<Bytes> PlainPayload(Bytes box, size_t minimumSize) {
  const uint32_t size = U32At(box, 0);
  // The minimum counts the 8 header bytes. Sizes 0 and 1, which ISO files use for "to the end" and
  // "64-bit size follows", fall below it and are refused.
  if (size > box.size() || size < std::max(minimumSize, kBoxHeader)) return std::nullopt;
  return box.subspan(kBoxHeader, size - kBoxHeader);
}

/// The payload of a full box, after version and flags.
Bytes FullPayload(Bytes box) { return Tail(box, kBoxHeader + 4); }

/// A decimal integer as atoi reads it: white space, a sign, then digits.
int32_t ReadDecimal(Bytes text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Clamping at each digit keeps the product within 64 bits however many digits follow. Since
    // the sign is applied afterwards, the lowest result is -2147483647.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool Begins(Bytes text, std::string_view prefix) { return StartsWith(text, AsBytes(prefix)); }

/// Walks the child boxes of an "sv3d" or "proj" payload.
template <class Visit>
void WalkChildren(Bytes payload, Visit visit) {
  // At least 9 bytes must remain, so a bare 8-byte box at the very end is not visited.
  while (payload.size() >= 9) {
    const uint32_t size = U32At(payload, 0);
    const uint32_t type = U32At(payload, 4);
    // The lower bound also guarantees progress: a size of 0 would repeat the same child forever.
    if (size < kBoxHeader || size > payload.size() || type == 0) return;
    visit(type, payload.first(size));
    payload = payload.subspan(size);
  }
}

std::optional<ProjectionBox> ParseProjectionBox(Bytes box) {
  ProjectionBox proj;
  WalkChildren(Tail(box, kBoxHeader), [&](uint32_t type, Bytes child) {
    ByteReader payload(FullPayload(child));
    switch (type) {
      case FourCC("prhd"):
        // A header too short for its three angles still counts as present, with angles of 0.
        proj.prhd.emplace();
        if (payload.Remaining() >= 12) {
          proj.prhd->pose_yaw_degrees = payload.I32();
          proj.prhd->pose_pitch_degrees = payload.I32();
          proj.prhd->pose_roll_degrees = payload.I32();
        }
        break;
      case FourCC("cbmp"): proj.kind = Mp4Projection::kCubeMap; break;
      case FourCC("equi"): proj.kind = Mp4Projection::kEquirectangular; break;
      case FourCC("mshp"):
      case FourCC("ytmp"):
        proj.kind = Mp4Projection::kMesh;
        // Cleared first so that a short mesh box does not keep the values of an earlier one.
        proj.mesh_crc = proj.mesh_encoding_four_cc = 0;
        if (payload.Remaining() >= 8) {
          proj.mesh_crc = payload.U32();
          proj.mesh_encoding_four_cc = payload.U32();
        }
        break;
      default: break;
    }
  });
  return proj;
}

std::unique_ptr<Mp4Box> ParseCameraInfo(Bytes box) {
  auto node = std::make_unique<CameraInfoBox>();
  const Bytes payload = Tail(box, kBoxHeader);
  // Takes every second word, at payload offsets 4, 12, 20 and 28.
  for (size_t i = 0; i < node->values.size(); ++i) node->values[i] = U32At(payload, 4 + 8 * i);
  return node;
}

std::unique_ptr<Mp4Box> ParseCameraBytes(Bytes box) {
  auto node = std::make_unique<CameraBytesBox>();
  const Bytes payload = Tail(box, kBoxHeader);
  const uint32_t type = U32At(box, 4);
  if (type == FourCC("OLYM")) {
    node->bytes = ToVector(Head(payload, 38));
  } else {
    node->value = U32At(payload, 0);
    // The literal is split because a hex escape runs on through hex digits and would swallow the
    // "f".
    node->bytes = ToVector(Slice(payload, 4,
                                 type == FourCC("\xA9"
                                                "fmt")
                                     ? 14
                                     : 49));
  }
  return node;
}

/// "thmb": a JPEG that starts with a quantisation table, after its length.
std::unique_ptr<Mp4Box> ParseThumbnail(Bytes box) {
  // Keeps the subtraction of 20 below from wrapping. The data starts at box byte 12, so a 100-byte
  // box may state a length of up to 80, ending at byte 92.
  if (box.size() < 20) return nullptr;
  auto node = std::make_unique<ThumbnailBox>();
  const Bytes payload = box.subspan(kBoxHeader);
  // Without this signature the result is an empty node, whereas a length that does not fit gives
  // null.
  if (U32At(payload, 4) != 0xFFD8FFDB) return node;
  node->length = U32At(payload, 0);
  if (box.size() - 20 < node->length) return nullptr;
  node->data = ToVector(payload.subspan(4, node->length));
  return node;
}

// The explicit length makes the closing NUL part of the match: 22 characters and the NUL.
constexpr std::string_view kOlympus("OLYMPUS DIGITAL CAMERA\0", 23);

/// "TAGS": a maker's tag block, in one of two layouts, each with a thumbnail inside.
std::unique_ptr<Mp4Box> ParseTags(Bytes box) {
  auto node = std::make_unique<ThumbnailBox>();
  const Bytes payload = Tail(box, kBoxHeader);
  const size_t size = box.size();
  if (size > 32 && Begins(payload, kOlympus)) {
    // 263 is the 8-byte header, 247 bytes of payload and the two little-endian words read next.
    if (size < 263) return nullptr;
    ByteReader fields(payload.subspan(247));
    node->length = fields.U32Le();
    // The stored offset counts from payload byte 235, so 100 means byte 335. The sum is 64-bit so
    // that a large offset cannot wrap past the bounds check.
    const uint64_t offset = 235 + uint64_t{fields.U32Le()};
    if (Holds(payload, offset, node->length)) {
      const Bytes thumbnail = payload.subspan(offset, node->length);
      // If the signature differs, the data stays empty but the stated length is kept.
      if (U32At(thumbnail, 0) == 0xFFD8FFDB) node->data = ToVector(thumbnail);
    } else {
      node->length = 0;
    }
    return node;
  }
  if (size > 40 && U32At(payload, 28) == FourCC("OLYM") && size >= 340) {
    // In this layout the length lies directly before the thumbnail, whose signature is not
    // checked.
    node->length = U32At(payload, 314);
    if (Holds(payload, 318, node->length)) {
      node->data = ToVector(payload.subspan(318, node->length));
    } else {
      node->length = 0;
    }
    return node;
  }
  return nullptr;
}

}  // namespace

Mp4SphericalRecord ParseSphericalV1(Bytes xml) {
  static constexpr std::string_view kPrefix = "<GSpherical:";
  Mp4SphericalRecord record;
  size_t position = 0;
  while (position + kPrefix.size() < xml.size()) {
    const size_t found = FindBoundedSubstring(xml.subspan(position), kPrefix);
    if (found == kNotFound) break;
    position += found + kPrefix.size();
    const Bytes rest = xml.subspan(position);
    // A match moves the position past the name, so value() must be called after tag() to see the
    // text that follows. The names include ">", so a tag with attributes does not match.
    const auto tag = [&](std::string_view name) {
      if (!Begins(rest, name)) return false;
      position += name.size();
      return true;
    };
    const auto value = [&] { return xml.subspan(position); };
    // Each tag is applied where it stands, a tag met twice twice: a value other than "true"
    // clears a flag, which a later "true" does not set again.
    if (tag("Spherical>")) {
      if (!Begins(value(), "true")) record.m_bSpherical = false;
    } else if (tag("Stitched>")) {
      if (!Begins(value(), "true")) record.m_bStitched = false;
    } else if (tag("ProjectionType>")) {
      if (!Begins(value(), "equirectangular")) record.m_nProjection = 0;
    } else if (tag("StereoMode>")) {
      // "mono" changes nothing: after "left-right" the mode stays 2. Unknown text resets it to 0.
      if (Begins(value(), "left-right")) {
        record.m_nStereoMode = 2;
      } else if (Begins(value(), "top-bottom")) {
        record.m_nStereoMode = 3;
      } else if (!Begins(value(), "mono")) {
        record.m_nStereoMode = 0;
      }
    } else if (tag("InitialViewHeadingDegrees>")) {
      record.m_nHeading = ReadDecimal(value());
    } else if (tag("InitialViewPitchDegrees>")) {
      record.m_nPitch = ReadDecimal(value());
    } else if (tag("InitialViewRollDegrees>")) {
      record.m_nRoll = ReadDecimal(value());
    }
  }
  return record;
}

std::optional<ColourBox> ParseColourBox(Bytes box) {
  ColourBox colr;
  const uint32_t size = U32At(box, 0);
  if (size > box.size()) return colr;
  const uint32_t kind = U32At(box, 8);
  // The size must match the kind exactly: 8 header bytes, 4 for the kind and three 16-bit fields
  // make 18, and "nclx" adds a byte whose top bit is the range flag. Anything else yields zeros,
  // not an empty optional.
  if ((size == 18 && kind == FourCC("nclc")) || (size == 19 && kind == FourCC("nclx"))) {
    colr.colour_primaries = U16At(box, 12);
    colr.transfer_characteristics = U16At(box, 14);
    colr.matrix_coefficients = U16At(box, 16);
    colr.full_range_flag = size == 19 && (box[18] & 0x80) != 0;
  }
  return colr;
}

// A box too short for its fields states no light levels or display: none rather than zeros.
std::optional<ContentLightLevelBox> ParseContentLightLevelBox(Bytes box) {
  const auto payload = PlainPayload(box, 12);
  if (!payload) return std::nullopt;
  ContentLightLevelBox clli;
  clli.max_content_light_level = U16At(*payload, 0);
  clli.max_pic_average_light_level = U16At(*payload, 2);
  return clli;
}

std::optional<MasteringDisplayBox> ParseMasteringDisplayBox(Bytes box) {
  // 32 is the header plus 24 bytes: four points of 4 bytes and two 32-bit luminances.
  const auto payload = PlainPayload(box, 32);
  if (!payload) return std::nullopt;
  MasteringDisplayBox mdcv;
  ByteReader fields(*payload);
  for (auto& primary : mdcv.display_primaries) {
    primary.x = fields.U16();
    primary.y = fields.U16();
  }
  mdcv.white_point.x = fields.U16();
  mdcv.white_point.y = fields.U16();
  mdcv.max_display_mastering_luminance = fields.U32();
  mdcv.min_display_mastering_luminance = fields.U32();
  return mdcv;
}

std::optional<StereoVideoBox> ParseStereoVideoBox(Bytes box) {
  return StereoVideoBox{U8At(FullPayload(box), 0)};
}

std::optional<SphericalVideoBox> ParseSphericalVideoBox(Bytes box) {
  SphericalVideoBox sv3d;
  WalkChildren(Tail(box, kBoxHeader), [&](uint32_t type, Bytes child) {
    if (type == FourCC("svhd")) sv3d.svhd = true;
    // The child goes on with its header, which ParseProjectionBox skips. A later "proj" replaces
    // an earlier one.
    if (type == FourCC("proj")) sv3d.proj = ParseProjectionBox(child);
  });
  return sv3d;
}

std::optional<SpatialAudioBox> ParseSpatialAudioBox(Bytes box) {
  SpatialAudioBox sa3d;
  ByteReader payload(Tail(box, kBoxHeader));
  // The fixed fields take 12 bytes. The version is a lone byte here, without the flags of a full
  // box.
  if (payload.Remaining() < 12) return sa3d;
  sa3d.version = payload.U8();
  sa3d.ambisonic_type = payload.U8();
  sa3d.ambisonic_order = payload.U32();
  sa3d.ambisonic_channel_ordering = payload.U8();
  sa3d.ambisonic_normalization = payload.U8();
  sa3d.num_channels = payload.U32();
  // Checked before the resize, so a huge stated count allocates nothing; dividing avoids the
  // overflow that multiplying the count by 4 could cause.
  if (sa3d.num_channels != 0 && payload.Remaining() / 4 >= sa3d.num_channels) {
    sa3d.channel_map.resize(sa3d.num_channels);
    for (uint32_t& channel : sa3d.channel_map) channel = payload.U32();
  }
  return sa3d;
}

Mp4BoxParser FindCameraBoxParser(uint32_t type) {
  switch (type) {
    case FourCC("INFO"): return ParseCameraInfo;
    // These types share one parser, which reads the type again from the box to choose the layout.
    case FourCC("OLYM"):
    case FourCC(
        "\xA9"
        "fmt"):
    case FourCC(
        "\xA9"
        "inf"):
      return ParseCameraBytes;
    case FourCC("thmb"): return ParseThumbnail;
    case FourCC("TAGS"): return ParseTags;
    default: return nullptr;
  }
}

}  // namespace qx
