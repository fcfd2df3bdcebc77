// Headers of MPEG-1 and MPEG-2 video (ISO/IEC 11172-2, ISO/IEC 13818-2) and the video object
// layer of MPEG-4 Part 2 (ISO/IEC 14496-2), read from a buffer that begins at the header's start
// code unless said otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "esparse/video/aspect.h"

namespace qx {

/// The sequence header of MPEG-1/2 video or the video object layer of MPEG-4 Part 2. Callers clear
/// it before a reader fills it; a field that a reader does not write keeps its value.
struct VideoHeaderInfo {
  uint32_t m_nProfile =
      0;  // MPEG-2: from the sequence extension, by the caller. The VOL reader sets 2.
  uint32_t m_nLevel = 0;  // Likewise; the VOL reader sets 1.
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nVbvSize = 0;        // Bytes.
  int64_t m_rtFrameDuration = 0;  // 100 ns.
  double m_fFrameRate = 0;
  uint32_t m_nFrameDuration = 0;  // Sequence header: 90-kHz ticks; VOL: 100 ns.
  uint32_t m_nBitRate = 0;        // bit/s; 0 for variable bit rate.
  uint32_t m_nAspectX = 0;
  uint32_t m_nAspectY = 0;
  /// Sequence header: its length, 12, 76 or 140 bytes. VOL: the offset of the first group of VOP
  /// or VOP start code after the VOL start code, counted from the buffer start; -1 when none.
  int32_t m_nHeaderLength = 0;
  std::array<uint8_t, 140> m_abyHeader{};  // Sequence header: a copy of it from the start code on.
};

/// How ReadMpegVideoSequenceHeader reads aspect_ratio_information.
enum MpegAspectMode : uint32_t {
  kMpegAspectFixed = 0,     // Always 4:3 (the probe).
  kMpegAspectPelRatio = 1,  // MPEG-1 pel aspect ratio: width : height x ratio.
  kMpegAspectDisplay = 2,   // MPEG-2 display aspect ratio.
};

/// Reads a sequence header (00 00 01 B3). A failed read may have written the header length, its
/// copy and the picture size; callers drop the record then.
bool ReadMpegVideoSequenceHeader(Bytes data, VideoHeaderInfo& out, uint32_t mode);

/// Reads the first video object layer (00 00 01 20 to 2F), which may stand anywhere in `data`.
bool ReadMpeg4VolHeader(Bytes data, VideoHeaderInfo& out);

/// The first group of pictures header (00 00 01 B8) in `data`: closed_gop and broken_link.
bool FindMpegGopHeader(Bytes data, uint8_t* closedGop, uint8_t* brokenLink);

/// The temporal_reference of the first picture header (00 00 01 00) in `data`; 0 when none.
bool FindMpegTemporalReference(Bytes data, uint32_t& temporalReference);

/// picture_structure as a field order from a picture coding extension: 1 top field (or a frame
/// with top_field_first), 2 bottom field (or a frame without), 0 reserved. Either output may be
/// null.
bool ReadMpeg2PictureStructure(Bytes data, uint32_t* structure, uint8_t* progressiveFrame);

/// repeat_first_field of a picture coding extension; 0 when `data` holds none.
uint32_t ReadMpeg2RepeatFirstField(Bytes data);

/// progressive_sequence of a sequence extension; `progressive` is 1 when `data` holds none.
bool ReadMpeg2ProgressiveSequence(Bytes data, uint8_t& progressive);

/// Whether a sequence display extension in `data` gives xvYCC (transfer_characteristics 11). Also
/// succeeds when none is found, with `flag` 0.
bool ReadMpeg2XvYccFlag(Bytes data, uint8_t& flag);

/// display_horizontal_size and display_vertical_size of the first sequence display extension in
/// `data`; they are written only when found whole.
bool ReadMpeg2DisplaySize(Bytes data, uint32_t& width, uint32_t& height);

/// What the first picture of one whole video PES packet (from its 00 00 01 Ex) says: whether it
/// begins a key picture (an I picture, or a GOP header), closed_gop, and the temporal_reference of
/// the last picture header after a GOP header.
bool ScanMpegVideoPes(Bytes packet, uint8_t& key, uint8_t& closedGop, uint32_t& temporalReference);

/// sequence_extension() of ISO/IEC 13818-2 6.2.2.3.
struct Mpeg2SequenceExtension {
  uint32_t profile = 0;  // The 3-bit profile identification of profile_and_level_indication.
  uint32_t level = 0;    // The 4-bit level identification.
  uint32_t progressive_sequence = 0;
  uint32_t chroma_format = 0;
  uint32_t horizontal_size_extension = 0;
  uint32_t vertical_size_extension = 0;
  uint32_t bit_rate_extension = 0;
  uint32_t vbv_buffer_size_extension = 0;
  uint32_t low_delay = 0;
  uint32_t frame_rate_extension_n = 0;
  uint32_t frame_rate_extension_d = 0;
};

/// frame_rate_code 1-8 of ISO/IEC 13818-2 Table 6-4: the frame time in 100 ns and the rate.
struct MpegFrameRate {
  int64_t m_rtDuration;
  double m_fRate;
};
/// nullopt for the forbidden code 0 and the reserved codes 9-15.
std::optional<MpegFrameRate> MpegFrameRateOf(uint32_t frameRateCode);

/// Reads a sequence extension (00 00 01 B5 with extension id 1) of at least 10 bytes.
std::optional<Mpeg2SequenceExtension> ParseMpeg2SequenceExtension(Bytes data);

/// The sequence header's picture size with the extension's high bits (6.3.5).
inline void ExtendPictureSize(VideoHeaderInfo& header, const Mpeg2SequenceExtension& extension) {
  header.m_nWidth += extension.horizontal_size_extension << 12;
  header.m_nHeight += extension.vertical_size_extension << 12;
}

/// video_object_layer() of ISO/IEC 14496-2 6.2.3, up to interlaced.
struct Mpeg4VideoObjectLayer {
  size_t m_nStartCodeOffset = 0;  // Of the VOL start code in the buffer read.
  uint32_t video_object_type_indication = 0;
  uint32_t video_object_layer_verid = 1;
  uint32_t aspect_ratio_info = 0;
  uint32_t par_width = 0;  // Only with aspect_ratio_info 15 (extended PAR).
  uint32_t par_height = 0;
  uint32_t chroma_format = 0;
  uint32_t low_delay = 0;
  bool vbv_parameters = false;
  uint32_t first_half_bit_rate = 0;
  uint32_t latter_half_bit_rate = 0;
  uint32_t first_half_vbv_buffer_size = 0;
  uint32_t latter_half_vbv_buffer_size = 0;
  uint32_t video_object_layer_shape = 0;  // 0 rectangular.
  uint32_t vop_time_increment_resolution = 0;
  bool fixed_vop_rate = false;
  uint32_t fixed_vop_time_increment = 0;
  bool rectangular = false;  // The size and interlaced below were read.
  uint32_t video_object_layer_width = 0;
  uint32_t video_object_layer_height = 0;
  uint32_t interlaced = 0;
};

/// Reads the first video object layer in `data` (its start code may stand anywhere).
std::optional<Mpeg4VideoObjectLayer> ParseMpeg4VideoObjectLayer(Bytes data);

/// bit_rate of the VOL's VBV parameters, in bit/s (units of 400 bit/s, 6.3.3); 2,000,000
/// without them.
uint32_t Mpeg4BitRate(const Mpeg4VideoObjectLayer& vol);

/// vop_time_increment_resolution / fixed_vop_time_increment of a fixed VOP rate; nullopt without
/// one. The rate is 0 for a resolution of 0.
std::optional<double> Mpeg4FixedVopRate(const Mpeg4VideoObjectLayer& vol);

/// The pixel aspect ratio of a VOL (Table 6-12, or par_width : par_height); nullopt for the
/// forbidden and reserved codes.
std::optional<Ratio> Mpeg4PixelAspectRatio(const Mpeg4VideoObjectLayer& vol);

}  // namespace qx
