// Colour, HDR, spherical-video, spatial-audio and camera boxes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filedemux/iso/box.h"

namespace qx {

/// "colr" of the nclx or nclc kind (ISO/IEC 14496-12 12.1.5); other kinds leave it 0.
struct ColourBox {
  uint16_t colour_primaries = 0;
  uint16_t transfer_characteristics = 0;
  uint16_t matrix_coefficients = 0;
  bool full_range_flag = false;
};

struct ContentLightLevelBox {  // "clli"
  uint16_t max_content_light_level = 0;
  uint16_t max_pic_average_light_level = 0;
};

struct MasteringDisplayBox {  // "mdcv"
  struct Point {
    uint16_t x = 0;
    uint16_t y = 0;
  };
  std::array<Point, 3> display_primaries{};  // In the box's order.
  Point white_point;
  uint32_t max_display_mastering_luminance = 0;
  uint32_t min_display_mastering_luminance = 0;
};

/// The Spherical Video V2 boxes. "st3d":
struct StereoVideoBox {
  uint8_t stereo_mode = 0;
};

enum class Mp4Projection : uint32_t { kNone = 0, kCubeMap = 1, kEquirectangular = 2, kMesh = 3 };

struct ProjectionHeaderBox {  // "prhd": 16.16 degrees.
  int32_t pose_yaw_degrees = 0;
  int32_t pose_pitch_degrees = 0;
  int32_t pose_roll_degrees = 0;
};

struct ProjectionBox {  // "proj"
  std::optional<ProjectionHeaderBox> prhd;
  Mp4Projection kind = Mp4Projection::kNone;  // Of the last projection box.
  uint32_t mesh_crc = 0;                      // "mshp"
  uint32_t mesh_encoding_four_cc = 0;
};

struct SphericalVideoBox {  // "sv3d"
  bool svhd = false;
  std::optional<ProjectionBox> proj;
};

/// The ambisonic layout of spatial audio ("SA3D").
struct SpatialAudioBox {
  uint8_t version = 0;
  uint8_t ambisonic_type = 0;
  uint32_t ambisonic_order = 0;
  uint8_t ambisonic_channel_ordering = 0;
  uint8_t ambisonic_normalization = 0;
  uint32_t num_channels = 0;
  std::vector<uint32_t> channel_map;  // Empty unless the box holds all num_channels entries.
};

/// The user type of the Spherical Video V1 "uuid" box.
inline constexpr std::array<uint8_t, 16> kSphericalV1UserType = {
    0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93, 0x88, 0x14, 0x58, 0x7A, 0x02, 0x52, 0x1F, 0xDD};

/// Reads the record from the XML of such a box.
Mp4SphericalRecord ParseSphericalV1(Bytes xml);

std::optional<ColourBox> ParseColourBox(Bytes box);
std::optional<ContentLightLevelBox> ParseContentLightLevelBox(Bytes box);
std::optional<MasteringDisplayBox> ParseMasteringDisplayBox(Bytes box);
std::optional<StereoVideoBox> ParseStereoVideoBox(Bytes box);
std::optional<SphericalVideoBox> ParseSphericalVideoBox(Bytes box);
std::optional<SpatialAudioBox> ParseSpatialAudioBox(Bytes box);

/// Camera makers' boxes in the user data.
struct CameraInfoBox : Mp4Box {  // "INFO"
  std::array<uint32_t, 4> values{};
};

struct CameraBytesBox : Mp4Box {  // "OLYM", "©fmt", "©inf": the payload's head as it stands.
  uint32_t value = 0;             // "©fmt", "©inf": the payload's first word.
  ByteVector bytes;               // "OLYM": payload bytes 0-37; "©fmt" 4-17; "©inf" 4-52.
};

struct ThumbnailBox : Mp4Box {  // "thmb", "TAGS": a JPEG thumbnail or tag block.
  uint32_t length = 0;          // As the box states it.
  ByteVector data;              // Empty when it could not be taken.
};

/// The parser of a camera box, or null for another type.
Mp4BoxParser FindCameraBoxParser(uint32_t type);

}  // namespace qx
