#include "esparse/systems/picture_type.h"

#include "esparse/bits/exp_golomb.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"

namespace qx {
namespace {

constexpr size_t kUeWindow = 11;          // The bytes within which ReadUeAtBitOffset reads.
constexpr uint32_t kHeaderStripping = 3;  // Matroska ContentCompAlgo.

// ITU-T H.264 Table 7-6: slice_type, 0 to 9.
PictureType SliceTypePicture(uint32_t sliceType) {
  switch (sliceType) {
    case 0:
    case 3:
    case 5:
    case 8: return kPictureP;  // P, SP
    case 1:
    case 6: return kPictureB;
    case 2:
    case 4:
    case 7:
    case 9: return kPictureI;  // I, SI
    default: return kPictureUndecided;
  }
}

// first_mb_in_slice and slice_type of the slice header that starts at `header` (the byte after the
// NAL unit header); undecided unless the slice starts its picture and both codes lie within their
// window.
PictureType H264SliceHeaderPicture(Bytes data, size_t header) {
  if (!Holds(data, header, kUeWindow)) return kPictureUndecided;
  uint32_t firstMb = 0;
  const int32_t length = ReadUeAtBitOffset(data.subspan(header, kUeWindow), 0, firstMb);
  if (length < 0 || firstMb != 0) return kPictureUndecided;
  const size_t typeByte = header + static_cast<size_t>(length) / 8;
  if (!Holds(data, typeByte, kUeWindow)) return kPictureUndecided;
  uint32_t sliceType = 0;
  if (ReadUeAtBitOffset(data.subspan(typeByte, kUeWindow), static_cast<uint32_t>(length) % 8,
                        sliceType) < 0) {
    return kPictureUndecided;
  }
  return SliceTypePicture(sliceType);
}

PictureType H264NalPicture(Bytes data, size_t nal) {
  switch (H264NalTypeOf(U8At(data, nal))) {
    case kH264NalIdrSlice: return kPictureKey;
    case kH264NalSlice: return H264SliceHeaderPicture(data, nal + 1);
    default: return kPictureUndecided;
  }
}

// ITU-T H.265 Table 7-1: sub-layer non-reference pictures have even types below 10, reference
// pictures odd ones, and 16 to 21 are IRAP pictures.
PictureType HevcNalPicture(uint8_t header) {
  const uint8_t type = HevcNalTypeOf(header);
  if (type <= 9) return type % 2 == 0 ? kPictureB : kPictureP;
  if (type >= 16 && type <= 21) return kPictureKey;
  return kPictureUndecided;
}

// ISO/IEC 13818-2 6.2.3: picture_coding_type 1 I, 2 P, 3 B, in the picture header at `at`.
PictureType PictureCodingType(Bytes data, size_t at) {
  switch (U8At(data, at + 5) >> 3 & 7) {
    case 1: return kPictureI;
    case 2: return kPictureP;
    case 3: return kPictureB;
    default: return kPictureUndecided;
  }
}

PictureType MpegFramePicture(Bytes frame, uint32_t* temporalReference) {
  for (size_t at = FindStartCodeOf(kPictureStartCode, frame); at != kNotFound;
       at = FindStartCodeOf(kPictureStartCode, frame, at + 3)) {
    const PictureType type = PictureCodingType(frame, at);
    if (type == kPictureI && temporalReference) {
      uint32_t reference = 0;
      if (!FindMpegTemporalReference(frame.subspan(at), reference)) continue;
      *temporalReference = reference;
    }
    if (type != kPictureUndecided) return type;
  }
  return kPictureUndecided;
}

PictureType LengthPrefixedPicture(QXCODEC codec, Bytes frame, size_t lengthSize) {
  for (size_t at = 0; at + lengthSize < frame.size();) {
    const uint64_t length = BigEndianAt(frame, at, lengthSize);
    if (length == 0 || length > frame.size() - at - lengthSize) break;
    const size_t nal = at + lengthSize;
    const PictureType type =
        codec == QXVIDEOCODEC_H264 ? H264NalPicture(frame, nal) : HevcNalPicture(frame[nal]);
    if (type != kPictureUndecided) return type;
    at = nal + length;
  }
  return kPictureUndecided;
}

// H.264 with start codes: only four-byte ones (00 00 00 01) begin a NAL unit here, and the SPS and
// PPS before the first slice can be kept for a track that has none yet.
PictureType H264StartCodePicture(Bytes frame, StreamInfo& track, bool collect) {
  static constexpr uint8_t kLongStartCode[] = {0, 0, 0, 1};
  constexpr size_t kMaxCollected = 511;
  size_t previous = kNotFound;
  for (size_t at = FindBytes(frame, kLongStartCode); at != kNotFound;
       at = FindBytes(frame, kLongStartCode, at + 1)) {
    if (collect && previous != kNotFound && at - previous <= kMaxCollected) {
      const Bytes unit = frame.subspan(previous, at - previous);
      const uint8_t type = H264NalTypeOf(U8At(unit, 4));
      if (type == kH264NalSps && track.m_aSequenceHeader.empty())
        track.m_aSequenceHeader.Assign(unit);
      if (type == kH264NalPps && track.m_aPictureHeader.empty())
        track.m_aPictureHeader.Assign(unit);
    }
    const uint8_t type = H264NalTypeOf(U8At(frame, at + 4));
    if (type == kH264NalSlice || type == kH264NalIdrSlice) collect = false;
    previous = at;
    const PictureType picture = H264NalPicture(frame, at + 4);
    if (picture != kPictureUndecided) return picture;
  }
  return kPictureUndecided;
}

PictureType HevcStartCodePicture(Bytes frame) {
  for (size_t at = FindStartCode(frame); at != kNotFound; at = FindStartCode(frame, at + 3)) {
    const PictureType type = HevcNalPicture(frame[at + 3]);
    if (type != kPictureUndecided) return type;
  }
  return kPictureUndecided;
}

}  // namespace

PictureType GetTsPictureType(Bytes data, int32_t streamType) {
  if (data.size() < 4) return kPictureUndecided;
  if (!ClassifiesTsPictures(streamType)) return kPictureUndecided;
  if (streamType == kStreamTypeMpeg2Video) return MpegFramePicture(data, nullptr);
  for (size_t at = FindStartCode(data); at != kNotFound; at = FindStartCode(data, at + 1)) {
    const PictureType type = H264NalPicture(data, at + 3);
    if (type != kPictureUndecided) return type;
  }
  return kPictureUndecided;
}

PictureType GetMatroskaFrameType(QXCODEC codec, Bytes frame, StreamInfo& track,
                                 uint32_t* temporalReference, bool collectParameterSets,
                                 bool noPrefix) {
  if (temporalReference) *temporalReference = 0;
  const bool mpeg = codec == QXVIDEOCODEC_MPEG1 || codec == QXVIDEOCODEC_MPEG2;
  if ((!mpeg && codec != QXVIDEOCODEC_H264 && codec != QXVIDEOCODEC_HEVC) || frame.empty()) {
    return kPictureUndecided;
  }
  const bool collect = collectParameterSets && track.m_nCodec == QXVIDEOCODEC_H264 &&
                       track.m_aSequenceHeader.empty();

  // Matroska header stripping: the bytes removed from every frame are put back first.
  ByteVector restored;
  if (!noPrefix && !track.m_lstEntries.empty()) {
    const ContentEncodingInfo& encoding = track.m_lstEntries.front();
    if (encoding.m_nCompAlgo == kHeaderStripping && !encoding.m_settings.empty()) {
      restored = encoding.m_settings;
      Append(restored, frame);
      frame = restored;
    }
  }

  const size_t lengthSize = mpeg ? 4 : track.m_nNalLengthSize;
  if (frame.size() <= lengthSize) return kPictureUndecided;
  if (mpeg) return MpegFramePicture(frame, temporalReference);
  if (lengthSize > 0) return LengthPrefixedPicture(codec, frame, lengthSize);
  if (codec == QXVIDEOCODEC_HEVC) return HevcStartCodePicture(frame);
  return frame.size() < 5 ? kPictureUndecided : H264StartCodePicture(frame, track, collect);
}

}  // namespace qx
