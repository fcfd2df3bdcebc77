// Video track entries (RFC 9559, 5.1.4.1.28) with their decoder configurations.
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTrackVideo.h>

#include <algorithm>
#include <string_view>

#include "base/byte_reader.h"
#include "base/lookup.h"
#include "esparse/common/normalize.h"
#include "esparse/video/aspect.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "filedemux/iso/config_records.h"
#include "filedemux/matroska/elements.h"
#include "filedemux/matroska/mkv_demux.h"
#include "filedemux/matroska/tracks.h"

namespace qx {

using namespace libmatroska;
using namespace mkv;

namespace {

// One row of the codec table; ParseVideoTrack drops a track whose codec ID has no row.
struct VideoCodec {
  std::string_view id;
  QXCODEC codec;
};

// The Matroska codec IDs of video (Matroska Codec Specifications), matched whole.
constexpr VideoCodec kVideoCodecs[] = {
    {"V_MPEG1", QXVIDEOCODEC_MPEG1},
    {"V_MPEG2", QXVIDEOCODEC_MPEG2},
    {"V_MPEG4/ISO/ASP", QXVIDEOCODEC_MPEG4},
    {"V_MPEG4/ISO/AVC", QXVIDEOCODEC_H264},
    {"V_MS/VFW/FOURCC", QXVIDEOCODEC_VFW},
    {"V_MPEGH/ISO/HEVC", QXVIDEOCODEC_HEVC},
    {"V_VP9", QXVIDEOCODEC_VP9},
    {"V_AV1", QXVIDEOCODEC_AV1},
};

// NTSC's 29.97 frames per second, for a track that states no frame duration.
constexpr uint64_t kDefaultVideoFrameDuration = 33'366'666;

// Takes the place of the 16-bit length that precedes each NAL unit in a configuration record, so
// the header areas hold a plain byte stream with start codes.
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The subset SPS area holds two bytes more than the others.
constexpr size_t kMvcSubsetSpsCapacity = 25'602;

/// Appends a NAL unit with a four-byte start code, when it fits whole into the area.
bool StoreNal(HeaderBytes& area, Bytes nal, size_t capacity = HeaderBytes::kCapacity) {
  capacity = std::min(capacity, HeaderBytes::kCapacity);
  // All or nothing: a NAL unit of 10 bytes needs 14 free, and a refusal leaves the area as it was.
  // The false also ends the caller's list, so no later unit is stored after a skipped one.
  if (nal.size() + sizeof kStartCode > capacity - area.size()) return false;
  area.Append(kStartCode);
  area.Append(nal);
  return true;
}

/// A list of `count` entries, each a big-endian 16-bit length and a NAL unit (ISO/IEC 14496-15
/// 5.3.3.1 and 8.3.3.1). False when an entry runs past the data; `visit` answers whether to go on.
template <class Visit>
bool ReadNalList(ByteReader& reader, uint32_t count, Visit&& visit) {
  // A count of 0 succeeds without reading anything.
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t length = reader.U16();
    const Bytes nal = reader.Take(length);
    // One check covers the length and the payload, and it stands before `visit` so that a
    // truncated unit is never stored or parsed.
    if (reader.Overran()) return false;
    if (!visit(nal)) return false;
  }
  return true;
}

// Refines the record from one SPS. It relies on the picture size that ParseVideoElement took from
// the container, and an SPS that does not parse changes nothing. With several SPSs, the later ones
// overwrite what the earlier ones set.
void TakeH264Sps(Bytes nal, StreamInfo& record) {
  H264SpsInfo sps;
  if (!ParseH264Sps(sps, nal)) return;
  record.m_bProgressive = sps.frame_mbs_only_flag != 0;
  // Mode 1 stands for frames that switch between frame and field coding per macroblock, 2 for
  // other streams that may hold fields. A progressive SPS leaves the mode alone.
  if (!record.m_bProgressive) record.m_nInterlaceMode = sps.mb_adaptive_frame_field_flag ? 1 : 2;
  TakeVuiColour(sps, record);
  if (sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag) {
    const auto sar = H26xSampleAspectRatio(sps.aspect_ratio_idc, sps.sar_width, sps.sar_height);
    // A ratio with a zero term says nothing about the shape, so the container's display size
    // stands. Otherwise 1440x1080 with 4:3 samples describes 5760:3240, which is 16:9, and
    // replaces that size.
    if (sar && sar->x != 0 && sar->y != 0) {
      // The pair may exceed 32 bits; it is reduced to the display aspect later.
      const Ratio aspect = ReduceRatio(ScaleBySar(record.m_nWidth, record.m_nHeight, *sar));
      record.m_nAspectX = aspect.x;
      record.m_nAspectY = aspect.y;
    }
  }
}

/// An AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3.1), and an MVC extension behind it.
void TakeAvcConfig(Bytes config, StreamInfo& record) {
  // The reads below follow the record byte by byte, so the ones whose result is dropped are still
  // needed to reach the next field.
  ByteReader reader(config);
  reader.U8();  // configurationVersion.
  record.m_nProfile = H264ProfileCode(reader.U8());
  reader.U8();  // profile_compatibility.
  record.m_nLevel = reader.U8();
  // The two low bits hold the length size less one: 0xFF gives 4 bytes.
  record.m_nNalLengthSize = (reader.U8() & 3) + 1;
  // A record of fewer than five bytes ends here, before the parameter sets and also before the bit
  // depth fallback at the end.
  if (reader.Overran()) return;
  // The upper three bits are reserved: 0xE1 means one SPS.
  const uint32_t spsCount = reader.U8() & 31;
  const bool complete = ReadNalList(reader, spsCount, [&](Bytes nal) {
    // Storing comes first, so an SPS that finds no room does not describe the track either.
    if (!StoreNal(record.m_aSequenceHeader, nal)) return false;
    TakeH264Sps(nal, record);
    return true;
  });
  // After an SPS list that broke off, the reader does not stand at the PPS count, so the next byte
  // must not be taken for one.
  if (complete && reader.Remaining() > 0) {
    const uint32_t ppsCount = reader.U8();
    ReadNalList(reader, ppsCount,
                [&](Bytes nal) { return StoreNal(record.m_aPictureHeader, nal); });
  }
  // An 'mvcC' box may follow at an even distance (the layout of some muxers).
  const Bytes rest = reader.Rest();
  // The size test guards the unsigned subtraction, and the bound keeps the four type bytes at p +
  // 4 inside the data.
  for (size_t p = 0; rest.size() > 8 && p < rest.size() - 8; p += 2) {
    if (U32At(rest, p + 4) != FourCC("mvcC")) continue;
    record.m_bMvcInStream = true;
    // Skips the box's size and type (8 bytes) and the five leading bytes of its record, which has
    // the layout read above; the count of subset SPSs comes next.
    ByteReader mvc(Tail(rest, p + 13));
    const uint32_t subsetCount = mvc.U8() & 31;
    const bool subsetsRead = ReadNalList(mvc, subsetCount, [&](Bytes nal) {
      return StoreNal(record.m_aMvcSubsetSps, nal, kMvcSubsetSpsCapacity);
    });
    // As above, the PPS count can be found only when the whole subset list was read.
    if (subsetsRead && mvc.Remaining() > 0) {
      const uint32_t ppsCount = mvc.U8();
      ReadNalList(mvc, ppsCount, [&](Bytes nal) { return StoreNal(record.m_aMvcPps, nal); });
    }
    break;
  }
  // Still 0 when neither the Colour element nor a parsed SPS gave a depth; the profile code then
  // decides.
  if (record.m_colour.m_nBitDepth == 0) {
    record.m_bColourInfo = true;
    record.m_colour.m_nBitDepth = record.m_nProfile == 12 ? 10 : 8;
  }
}

/// The colour of an HEVC SPS; answers its general_tier_flag.
bool TakeHevcSps(Bytes nal, StreamInfo& record, bool& hdr) {
  HevcSpsInfo sps;
  // An SPS that does not parse counts as main tier and leaves both the record and `hdr` untouched.
  if (!ParseHevcSps(sps, nal)) return false;
  const HevcProfileTierLevel& general = sps.ptl.general;
  // Only a stream flagged interlaced and not progressive is taken as interlaced; with both flags
  // clear, or both set, it counts as progressive.
  record.m_bProgressive =
      general.progressive_source_flag != 0 || general.interlaced_source_flag == 0;
  record.m_nInterlaceMode = 0;
  const HevcSizeAndAspect size = GetHevcSpsSizeAndAspect(sps);
  // The SPS overrides the container here: the picture size and the aspect from PixelWidth,
  // DisplayWidth and their like are replaced.
  record.m_nWidth = size.m_nWidth;
  record.m_nHeight = size.m_nHeight;
  record.m_nAspectX = size.m_nAspectX;
  record.m_nAspectY = size.m_nAspectY;
  // Must precede the HDR test, which judges the merged colour: where the VUI has no colour
  // description, the one from the Colour element decides. Each parsed SPS sets `hdr` anew, so the
  // last one wins.
  TakeVuiColour(sps, record);
  hdr = record.m_colour.m_bColourDescription &&
        IsHdrColour(record.m_colour.m_nColourPrimaries, record.m_colour.m_nTransferCharacteristics);
  return general.tier_flag != 0;
}

// HEVC NAL unit types of ITU-T H.265 Table 7-1.
constexpr uint8_t kHevcVps = 32;
constexpr uint8_t kHevcSps = 33;
constexpr uint8_t kHevcPps = 34;
constexpr uint8_t kHevcPrefixSei = 39;
constexpr uint8_t kHevcSuffixSei = 40;

/// The two layouts of an HEVC CodecPrivate.
enum HevcConfigLayout {
  // Here the parameter sets come in typed arrays, and the profile and tier in the fixed part.
  kHevcDecoderConfigurationRecord = 1,  // ISO/IEC 14496-15 8.3.3.1.
  // Here they come as three plain lists, and the tier has to be taken from the SPS.
  kAvcStyleRecord = 2,                  // Some muxers' layout of an avcC record.
};

/// The avcC layout has its reserved bits where an HEVCDecoderConfigurationRecord has profile
/// fields.
HevcConfigLayout DetectHevcConfigLayout(Bytes config) {
  // In the avcC layout byte 4 is six set bits and the length size, byte 5 three set bits and a
  // count, such as 0xFF 0xE1. Data too short for the test goes to the other branch, whose own
  // length check handles it.
  return config.size() > 5 && (config[4] & 0xFC) == 0xFC && (config[5] & 0xE0) == 0xE0
             ? kAvcStyleRecord
             : kHevcDecoderConfigurationRecord;
}

/// False when the configuration holds an array of another kind: the track is not described.
bool TakeHevcConfig(Bytes config, StreamInfo& record, bool& hdr) {
  ByteReader reader(config);
  if (DetectHevcConfigLayout(config) == kAvcStyleRecord) {
    reader.U8();
    const uint8_t profile = reader.U8() & 31;
    reader.U8();
    record.m_nLevel = reader.U8();
    record.m_nNalLengthSize = (reader.U8() & 3) + 1;
    bool highTier = false;
    // The lists stand in the order VPS, SPS, PPS. The first two counts use five bits of their
    // byte, the PPS count the whole byte.
    ReadNalList(reader, reader.U8() & 31, [&](Bytes nal) { return StoreNal(record.m_aVps, nal); });
    ReadNalList(reader, reader.U8() & 31, [&](Bytes nal) {
      // One high-tier SPS is enough to make the track high tier.
      highTier |= TakeHevcSps(nal, record, hdr);
      return StoreNal(record.m_aSequenceHeader, nal);
    });
    ReadNalList(reader, reader.U8(),
                [&](Bytes nal) { return StoreNal(record.m_aPictureHeader, nal); });
    // Has to wait until the SPS list is read, since this layout states the tier nowhere else. A
    // profile without a code of its own is reported as Main.
    record.m_nProfile = HevcProfileCode(profile, highTier).value_or(kHevcMainProfileCode);
  } else {
    // The fixed part of the record: byte 1 holds tier and profile, 12 the level, 21 the length
    // size and 22 the number of arrays.
    const Bytes fixed = reader.Take(23);
    // Too short a record is not a reason to drop the track: it keeps what the container said.
    if (reader.Overran()) return true;
    // Bit 0x20 is the tier and the low five bits the profile: 0x22 is profile 2 in the high tier,
    // 0x02 the same profile in the main tier.
    record.m_nProfile =
        HevcProfileCode(fixed[1] & 31, (fixed[1] & 0x20) != 0).value_or(kHevcMainProfileCode);
    record.m_nLevel = fixed[12];
    record.m_nNalLengthSize = (fixed[21] & 3) + 1;
    // The area that the previous array went to. SEI messages have none of their own and are
    // appended there, so an SEI array that comes first has no area and rejects the track.
    HeaderBytes* last = nullptr;
    for (uint32_t array = 0; array < fixed[22]; ++array) {
      // The top bits are flags, not part of the type: 0xA1 is type 33, an SPS.
      const uint8_t type = reader.U8() & 63;
      const uint16_t count = reader.U16();
      // Truncated data ends the walk but keeps the arrays read so far, and the track is still
      // described.
      if (reader.Overran()) break;
      HeaderBytes* area = type == kHevcVps   ? &record.m_aVps
                          : type == kHevcSps ? &record.m_aSequenceHeader
                          : type == kHevcPps ? &record.m_aPictureHeader
                          : (type == kHevcPrefixSei || type == kHevcSuffixSei) ? last
                                                                               : nullptr;
      if (area == nullptr) return false;
      last = area;
      if (!ReadNalList(reader, count, [&](Bytes nal) {
            // Unlike in TakeAvcConfig, the SPS is evaluated before it is stored, so it counts even
            // when the area is full.
            if (type == kHevcSps) TakeHevcSps(nal, record, hdr);
            return StoreNal(*area, nal);
          })) {
        break;
      }
    }
  }
  // As for H.264, a guess from the profile code when no other source gave a depth.
  if (record.m_colour.m_nBitDepth == 0) {
    record.m_bColourInfo = true;
    record.m_colour.m_nBitDepth = record.m_nProfile == 5 || record.m_nProfile == 8 ? 10 : 8;
  }
  return true;
}

// Takes profile, level, tier and sample format from the configuration record; one that does not
// parse leaves the record alone. The bit depth found here replaces that of the Colour element.
void TakeAv1Config(Bytes config, StreamInfo& record) {
  Av1ConfigRecord av1;
  if (!ParseAv1Config(config, av1) || !av1.valid) return;
  // AV1 profile codes follow those of the other codecs: Main, High, Professional.
  if (av1.seq_profile <= 2) record.m_nProfile = 23 + av1.seq_profile;
  // Indexes run in fours per major level, starting at 2.0: index 13 gives 10 * (2 + 3) + 1 = 51,
  // level 5.1. From 24 on the formula no longer applies and the level stays unset.
  if (av1.seq_level_idx_0 < 24) {
    record.m_nLevel = 10 * (2 + av1.seq_level_idx_0 / 4) + av1.seq_level_idx_0 % 4;
  }
  record.m_bColourInfo = true;
  // The twelve-bit flag counts only together with high_bitdepth.
  record.m_colour.m_nBitDepth = !av1.high_bitdepth ? 8 : av1.twelve_bit ? 12 : 10;
  record.m_nTier = av1.seq_tier_0;
  // The codes are 3 for monochrome, 0 for 4:2:0, 1 for 4:2:2 and 2 for 4:4:4. Monochrome is tested
  // first because the subsampling flags do not tell it apart.
  record.m_nChromaFormat = av1.monochrome                                         ? 3
                           : av1.chroma_subsampling_x && av1.chroma_subsampling_y ? 0
                           : av1.chroma_subsampling_x                             ? 1
                                                                                  : 2;
}

// Converts to steps of 0.00002, as SMPTE ST 2086 metadata counts them: 0.3127 becomes 15635.
// Adding a half turns the truncation into rounding.
uint16_t ChromaticityOf(double value) {
  return static_cast<uint16_t>(Truncate<uint32_t>(static_cast<float>(value) * 50'000.0F + 0.5F));
}

// A coordinate missing from the file is reported as 0.
template <class X, class Y>
Chromaticity Chroma(const libebml::EbmlMaster& meta) {
  return {ChromaticityOf(FloatChild<X>(meta).value_or(0)),
          ChromaticityOf(FloatChild<Y>(meta).value_or(0))};
}

// Converts cd/m² to steps of 0.0001: 1000 becomes 10,000,000 and 0.005 becomes 50, rounded as
// above.
uint32_t LuminanceOf(double value) {
  return Truncate<uint32_t>(static_cast<float>(value) * 10'000.0F + 0.5F);
}

/// The Colour element (RFC 9559 5.1.4.1.28.16 and following).
void TakeColour(const libebml::EbmlMaster& colour, VideoColourInfo& out) {
  for (const libebml::EbmlElement* child : colour) {
    // Called only once IsA has matched an unsigned integer element; the cast would be invalid for
    // a master element such as the mastering metadata.
    const auto value = [&] { return static_cast<const libebml::EbmlUInteger&>(*child).GetValue(); };
    if (IsA<KaxVideoColourMatrix>(*child))
      out.m_nMatrixCoefficients = static_cast<uint32_t>(value());
    // A bit depth, a transfer function or primaries each mark the colour as described; a matrix or
    // a range alone does not.
    if (IsA<KaxVideoBitsPerChannel>(*child)) {
      out.m_nBitDepth = static_cast<uint32_t>(value());
      out.m_bColourDescription = true;
    }
    // Only the value 2 means full range; other values leave the flag as it is.
    if (IsA<KaxVideoColourRange>(*child) && value() == 2) out.m_bFullRange = true;
    if (IsA<KaxVideoColourTransferCharacter>(*child)) {
      out.m_nTransferCharacteristics = static_cast<uint32_t>(value());
      out.m_bColourDescription = true;
    }
    if (IsA<KaxVideoColourPrimaries>(*child)) {
      out.m_nColourPrimaries = static_cast<uint32_t>(value());
      out.m_bColourDescription = true;
    }
    // Either light level sets the shared flag, so one may be reported while the other was not in
    // the file.
    if (IsA<KaxVideoColourMaxCLL>(*child)) {
      out.m_hdr.m_nMaxCll = static_cast<uint16_t>(value());
      out.m_hdr.m_bContentLightLevel = true;
    }
    if (IsA<KaxVideoColourMaxFALL>(*child)) {
      out.m_hdr.m_nMaxFall = static_cast<uint16_t>(value());
      out.m_hdr.m_bContentLightLevel = true;
    }
    if (IsA<KaxVideoColourMasterMeta>(*child)) {
      const auto& meta = static_cast<const libebml::EbmlMaster&>(*child);
      HdrStaticMetadata& hdr = out.m_hdr;
      hdr.m_bMasteringDisplay = true;
      // Green, blue, red: the order of SMPTE ST 2086 and of the SEI message.
      hdr.m_aDisplayPrimaries = {Chroma<KaxVideoGChromaX, KaxVideoGChromaY>(meta),
                                 Chroma<KaxVideoBChromaX, KaxVideoBChromaY>(meta),
                                 Chroma<KaxVideoRChromaX, KaxVideoRChromaY>(meta)};
      hdr.m_whitePoint = Chroma<KaxVideoWhitePointChromaX, KaxVideoWhitePointChromaY>(meta);
      hdr.m_nMaxLuminance = LuminanceOf(FloatChild<KaxVideoLuminanceMax>(meta).value_or(0));
      hdr.m_nMinLuminance = LuminanceOf(FloatChild<KaxVideoLuminanceMin>(meta).value_or(0));
    }
  }
}

// A mode without a counterpart here, such as 2, keeps the previous answer.
QXSTEREOMODE StereoModeOf(uint64_t value, QXSTEREOMODE previous) {
  switch (value) {
    case 0: return QXSTEREOMODE_MONO;
    case 1: return QXSTEREOMODE_LEFT_RIGHT;
    case 3: return QXSTEREOMODE_TOP_BOTTOM;
    case 15: return QXSTEREOMODE_OTHER;
    default: return previous;
  }
}

template <class Sps>
void TakeVuiColourOf(const Sps& sps, StreamInfo& record) {
  const VideoColourInfo colour = ColourOfVui(sps);
  record.m_bColourInfo = true;
  record.m_colour.m_nBitDepth = colour.m_nBitDepth;
  if (sps.vui_parameters_present_flag && sps.video_signal_type_present_flag) {
    record.m_colour.m_bFullRange = colour.m_bFullRange;
  }
  // Taken over as a set, so primaries, transfer and matrix never mix the container's values with
  // those of the SPS.
  if (colour.m_bColourDescription) {
    record.m_colour.m_bColourDescription = true;
    record.m_colour.m_nColourPrimaries = colour.m_nColourPrimaries;
    record.m_colour.m_nTransferCharacteristics = colour.m_nTransferCharacteristics;
    record.m_colour.m_nMatrixCoefficients = colour.m_nMatrixCoefficients;
  }
}

}  // namespace

void TakeVuiColour(const H264SpsInfo& sps, StreamInfo& record) { TakeVuiColourOf(sps, record); }
void TakeVuiColour(const HevcSpsInfo& sps, StreamInfo& record) { TakeVuiColourOf(sps, record); }

// Walks the children in file order, so a repeated element overrides the earlier one.
// ParseVideoTrack runs it before the codec configuration, which builds on the size and colour set
// here.
void MKVDemux::ParseVideoElement(const libebml::EbmlMaster& video, StreamInfo& record) {
  QXSTEREOMODE stereo{};
  for (const libebml::EbmlElement* child : video) {
    const auto value = [&] { return static_cast<const libebml::EbmlUInteger&>(*child).GetValue(); };
    if (IsA<KaxVideoPixelWidth>(*child)) record.m_nWidth = static_cast<uint32_t>(value());
    if (IsA<KaxVideoPixelHeight>(*child)) record.m_nHeight = static_cast<uint32_t>(value());
    // The aspect fields hold the raw display size for now; ParseVideoTrack reduces it at its end.
    if (IsA<KaxVideoDisplayWidth>(*child)) record.m_nAspectX = static_cast<uint32_t>(value());
    if (IsA<KaxVideoDisplayHeight>(*child)) record.m_nAspectY = static_cast<uint32_t>(value());
    if (IsA<KaxVideoStereoMode>(*child)) {
      // Recorded only with a projection, before or after it.
      stereo = StereoModeOf(value(), stereo);
      if (record.m_spherical) record.m_spherical->m_nStereoMode = stereo;
    }
    if (IsA<KaxVideoColour>(*child)) {
      record.m_bColourInfo = true;
      TakeColour(static_cast<const libebml::EbmlMaster&>(*child), record.m_colour);
    }
    if (IsA<KaxVideoProjection>(*child)) {
      const auto& projection = static_cast<const libebml::EbmlMaster&>(*child);
      // Starts from a fresh object and drops an earlier projection, which is why the stereo mode
      // seen so far is set again below.
      SphericalVideoInfo& spherical = record.m_spherical.emplace();
      // RFC 9559 5.1.4.1.28.42: 0 rectangular, 1 equirectangular, 2 cubemap, 3 mesh; an absent
      // ProjectionType is 0, a flat picture.
      const uint64_t type = UIntChild<KaxVideoProjectionType>(projection).value_or(0);
      // A flat picture has the value 4 here, while types 1 to 3 keep their RFC numbers. A higher
      // type leaves the field at its initial value.
      if (type == 0) spherical.m_nProjectionType = static_cast<QXPROJECTION>(4);
      if (type >= 1 && type <= 3) spherical.m_nProjectionType = static_cast<QXPROJECTION>(type);
      // The pose angles lose their fraction: 90.7 degrees becomes 90.
      spherical.m_nInitialYaw =
          Truncate<int32_t>(FloatChild<KaxVideoProjectionPoseYaw>(projection).value_or(0));
      spherical.m_nInitialPitch =
          Truncate<int32_t>(FloatChild<KaxVideoProjectionPosePitch>(projection).value_or(0));
      spherical.m_nInitialRoll =
          Truncate<int32_t>(FloatChild<KaxVideoProjectionPoseRoll>(projection).value_or(0));
      spherical.m_nStereoMode = stereo;
    }
  }
}

// Describes a video track in full only when it is the selected one. The container's elements come
// first, then the codec configuration refines them, and the aspect is worked out last from
// whatever both left in the record. Nothing is returned, and nothing counted, for a track without
// a video element, with an unlisted codec or with a rejected HEVC configuration.
std::optional<StreamInfo> MKVDemux::ParseVideoTrack(const libebml::EbmlMaster& entry,
                                                    uint32_t number, const std::string& codecId) {
  const auto* video = LastChild<KaxTrackVideo>(entry);
  const VideoCodec* codec = FindRow(kVideoCodecs, &VideoCodec::id, codecId);
  if (!video || !codec) return std::nullopt;
  StreamInfo record;
  record.m_nKind = QXSTREAMKIND_VIDEO;
  record.m_nStreamID = number;
  record.m_nCodec = codec->codec;
  // Without a selection, or for another track, the number, kind and codec are enough, and the
  // demuxer's frame duration and HDR members must stay untouched.
  if (!m_selection || m_selection->m_nVideoId != number) {
    ++m_nVideoTrackCount;
    return record;
  }

  record.m_bDefault = UIntChild<KaxTrackFlagDefault>(entry).value_or(0) == 1;
  const auto defaultDuration = UIntChild<KaxTrackDefaultDuration>(entry);
  uint64_t duration = kDefaultVideoFrameDuration;
  if (defaultDuration) {
    // A stated duration of 0 is recorded as it is, but the default is used for the arithmetic,
    // which divides by it.
    if (*defaultDuration != 0) duration = *defaultDuration;
    record.m_nDefaultDuration = *defaultDuration;
  } else {
    record.m_nDefaultDuration = duration;
  }
  // True whenever the element is present, even with the value 0.
  m_bFrameDurationKnown = defaultDuration.has_value();
  // Hundredths of a frame per second, truncated, as the rate is usually written.
  const auto centiFps = static_cast<int32_t>(100'000'000'000ULL / duration);
  record.m_fFrameRate = SnapFrameRate(centiFps / 100.0);
  // Nanoseconds to units of 100 ns: 33,366,666 becomes 333,666.
  m_rtVideoFrameDuration = static_cast<int64_t>(duration / 100);
  // Holds unless an SPS in the configuration says otherwise.
  record.m_bProgressive = true;

  ParseVideoElement(*video, record);
  // VP9 and AV1 are judged by the Colour element alone, and PQ with unspecified primaries is
  // enough. For other codecs this clears the flag; HEVC may set it again from its SPS.
  m_bHdr = (record.m_nCodec == QXVIDEOCODEC_VP9 || record.m_nCodec == QXVIDEOCODEC_AV1) &&
           record.m_bColourInfo && record.m_colour.m_bColourDescription &&
           record.m_colour.m_nTransferCharacteristics == kTransferPq &&
           (record.m_colour.m_nColourPrimaries == kPrimariesUnspecified ||
            record.m_colour.m_nColourPrimaries == kPrimariesBt2020);

  if (const auto config = BinaryChild<KaxCodecPrivate>(entry)) {
    switch (record.m_nCodec) {
      case QXVIDEOCODEC_MPEG2: {
        VideoHeaderInfo header;
        // The aspect in the MPEG-2 sequence header takes precedence over the container's display
        // size.
        if (ReadMpegVideoSequenceHeader(*config, header, kMpegAspectDisplay)) {
          record.m_nAspectX = header.m_nAspectX;
          record.m_nAspectY = header.m_nAspectY;
        }
        break;
      }
      case QXVIDEOCODEC_H264: TakeAvcConfig(*config, record); break;
      case QXVIDEOCODEC_HEVC: {
        // Works on a copy, so m_bHdr changes only once the configuration is accepted.
        bool hdr = m_bHdr;
        if (!TakeHevcConfig(*config, record, hdr)) return std::nullopt;
        m_bHdr = hdr;
        break;
      }
      case QXVIDEOCODEC_AV1: TakeAv1Config(*config, record); break;
      // The remaining codecs keep their private data unparsed.
      default: record.m_aSequenceHeader.Assign(*config); break;
    }
  }

  // The display aspect: the Display size, else the picture size, reduced and snapped.
  uint32_t x = record.m_nAspectX;
  uint32_t y = record.m_nAspectY;
  // The picture size steps in only when both display values are missing. With just one of them,
  // say a width of 16 and no height, the test below settles on 1:1.
  if (x < 1 && y < 1) {
    x = record.m_nWidth;
    y = record.m_nHeight;
  }
  if (x < 1 || y < 1) {
    record.m_nAspectX = record.m_nAspectY = record.m_nDisplayAspectX = record.m_nDisplayAspectY = 1;
  } else {
    // Both values are at least 1 here, so the divisor is not 0. The display aspect is the exact
    // ratio, 30:17 for 1920x1088, while m_nAspectX and m_nAspectY get the snapped one.
    const auto gcd = static_cast<uint32_t>(ComputeGcd(x, y));
    record.m_nDisplayAspectX = x / gcd;
    record.m_nDisplayAspectY = y / gcd;
    const AspectRatio snapped = SnapDisplayAspectRatio({x, y});
    record.m_nAspectX = snapped.x;
    record.m_nAspectY = snapped.y;
  }
  if (const auto* encodings = LastChild<KaxContentEncodings>(entry)) {
    record.m_lstEntries = ParseContentEncodings(*encodings);
  }
  // Counted only here for the selected track, after the last point at which it can be rejected.
  ++m_nVideoTrackCount;
  return record;
}

}  // namespace qx
