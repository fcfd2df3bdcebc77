// The coding type of the first picture in a frame of MPEG-2, H.264 or HEVC video, with which the
// transport-stream and Matroska demultiplexers find key pictures.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/codec_id.h"
#include "base/stream_info.h"

namespace qx {

enum PictureType : int32_t {
  kPictureUndecided = -1,
  kPictureI = 0,    // MPEG-2 I; H.264 I or SI slice.
  kPictureP = 1,    // Or an HEVC reference picture.
  kPictureB = 2,    // Or an HEVC non-reference picture.
  kPictureKey = 3,  // H.264 IDR, HEVC IRAP.
};

/// ISO/IEC 13818-1 stream types.
inline constexpr int32_t kStreamTypeMpeg2Video = 0x02;
inline constexpr int32_t kStreamTypeH264 = 0x1B;
inline constexpr int32_t kStreamTypeMvc = 0x20;
inline constexpr int32_t kStreamTypeHevc = 0x24;

/// The picture type of the first picture that `data` (start-code delimited) reveals: H.264 by its
/// IDR or first slice header (stream types 0x1B and 0x20), MPEG-2 by picture_coding_type (0x02).
PictureType GetTsPictureType(Bytes data, int32_t streamType);
/// Whether GetTsPictureType can tell any picture of this stream type.
constexpr bool ClassifiesTsPictures(int32_t streamType) {
  return streamType == kStreamTypeMpeg2Video || streamType == kStreamTypeH264 ||
         streamType == kStreamTypeMvc;
}

/// The picture type of a Matroska frame of MPEG-1/2 video, H.264 or HEVC, with NAL units prefixed
/// by their length (track.m_nNalLengthSize bytes) or by start codes (0). Unless `noPrefix` is set,
/// the header-stripping bytes of the track's first content encoding are put before the frame.
/// `temporalReference` (when not null) gets the temporal_reference of an MPEG I picture, or 0.
/// With `collectParameterSets`, an H.264 track whose sequence header is still empty gets the
/// first SPS and PPS of a start-code frame (start code included).
PictureType GetMatroskaFrameType(QXCODEC codec, Bytes frame, StreamInfo& track,
                                 uint32_t* temporalReference, bool collectParameterSets,
                                 bool noPrefix);

}  // namespace qx
