// The video record of M4Demux: the first sample entry of the first video track, with what the
// parameter sets and the first sample tell.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/arithmetic.h"
#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/normalize.h"
#include "esparse/video/aspect.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/h264_slice.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"
#include "esparse/video/sei.h"
#include "filedemux/iso/m4demux.h"
#include "filedemux/iso/metadata_boxes.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"
#include "filedemux/iso/track_timing.h"

namespace qx {
namespace {

// Turns the first sample entry of a video track into a stream record. AddVideoRecord picks the
// codec from the entry type, seeds a VideoRecordBuilder with it and runs the one builder method
// for that codec. That method fills the shared record from the entry's configuration boxes and
// parameter sets, then from the sample tables and, for some codecs, the head of the first sample.
// Order matters inside it: the codec is set before the frame timing, the picture size before the
// aspect, and the NAL length size before a sample scan. The record is moved into the stream list
// last, after its rate and codec are read.
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

/// A sample entry type and the number it stands for.
struct EntryRow {
  uint32_t type;
  // A QXVIDEOCODEC number in one table and a profile code in the other.
  uint32_t value;
};

// An entry type that is missing here makes AddVideoRecord refuse the track. The value is a first
// choice: Mpeg4() may change it to MPEG-1 or MPEG-2, and H264() to MVC.
constexpr EntryRow kVideoCodecs[] = {
    {FourCC("mp4v"), QXVIDEOCODEC_MPEG4},  {FourCC("avc1"), QXVIDEOCODEC_H264},
    {FourCC("hvc1"), QXVIDEOCODEC_HEVC},   {FourCC("hev1"), QXVIDEOCODEC_HEVC},
    {FourCC("s263"), QXVIDEOCODEC_H263},   {FourCC("cvid"), QXVIDEOCODEC_CINEPAK},
    {FourCC("jpeg"), QXVIDEOCODEC_JPEG},   {FourCC("png "), QXVIDEOCODEC_PNG},
    {FourCC("apch"), QXVIDEOCODEC_PRORES}, {FourCC("apcn"), QXVIDEOCODEC_PRORES},
    {FourCC("apcs"), QXVIDEOCODEC_PRORES}, {FourCC("apco"), QXVIDEOCODEC_PRORES},
    {FourCC("ap4h"), QXVIDEOCODEC_PRORES}, {FourCC("ap4x"), QXVIDEOCODEC_PRORES},
    {FourCC("ap4c"), QXVIDEOCODEC_PRORES}, {FourCC("v210"), QXVIDEOCODEC_V210},
    {FourCC("av01"), QXVIDEOCODEC_AV1},
};

/// The reported profile codes of the ProRes kinds.
constexpr EntryRow kProResProfiles[] = {
    {FourCC("apcn"), 16}, {FourCC("apch"), 17}, {FourCC("apcs"), 18}, {FourCC("apco"), 19},
    {FourCC("ap4h"), 20}, {FourCC("ap4c"), 20}, {FourCC("ap4x"), 21},
};

// Returns nothing for an unlisted type, and the callers differ in what they do then:
// AddVideoRecord gives up, ProRes() stores profile 0.
std::optional<uint32_t> Lookup(std::span<const EntryRow> rows, uint32_t type) {
  const auto row = std::ranges::find(rows, type, &EntryRow::type);
  return row == rows.end() ? std::nullopt : std::optional(row->value);
}

/// What the stream's own timing says of the frame rate: R, R / 2 and R / 3 (-1 where unknown),
/// or a fixed rate. A rate that is no frame rate is not kept.
struct StreamRates {
  // Candidates that FrameTiming compares with the measured rate; an entry of -1 fails its test for
  // a positive rate.
  std::array<double, 3> rates{-1, -1, -1};
  float fixedRate = -1;

  // Example: 59.94 gives 59.94, 29.97 and 19.98, so a track that measures 29.97 still finds its
  // match.
  void Set(double rate) {
    if (IsPlausibleVuiFrameRate(rate)) rates = {rate, rate * 0.5, rate / 3};
  }
  // Kept apart from the candidates: FrameTiming turns it into a duration when the tables give
  // none, and does not compare it with the measured rate.
  void SetFixed(float rate) {
    if (IsPlausibleVuiFrameRate(rate)) fixedRate = rate;
  }
};

/// A rate of the stream's timing replaces the one that the sample table measures only when the two
/// agree this closely: the table tells how often the samples come, and a VUI may say otherwise.
constexpr double kVuiRateTolerance = 0.01;

// The sets come from the configuration record without start codes, so each gets one here to keep
// the units separable in the joined bytes.
void AppendNal(HeaderBytes& target, Bytes nal) {
  target.Append(kStartCode);
  target.Append(nal);
}

/// The parameter sets and SEI messages that the scans look for precede the slice data, which
/// may be much longer: no more than this much of a sample is read.
constexpr uint64_t kSampleHeadLimit = 4 << 20;

/// The head of the track's first sample, from the movie tables or its fragment; nothing when the
/// file does not hold all of it.
ByteVector ReadFirstSample(InputStream& stream, const Mp4Box* track, const Mp4Box* root) {
  // Samples are numbered from 1.
  const uint64_t size = GetMp4SampleSize(track, 1, root);
  const uint64_t offset = GetMp4SampleFileOffset(track, 1, root);
  const uint64_t fileSize = stream.GetSize();
  // The size is compared with what is left after the offset, because offset + size could wrap.
  // With a file of 1000 bytes, offset 900 and size 200, 200 > 100 and nothing is read.
  if (size == 0 || offset == 0 || offset > fileSize || size > fileSize - offset) return {};
  // The limit applies after the check of the full size, so a longer sample yields its first 4 MiB
  // and its last NAL unit may be cut short.
  ByteVector sample(static_cast<size_t>(std::min(size, kSampleHeadLimit)));
  // A short read counts as no sample, so callers need to test for empty only.
  if (stream.ReadAt(offset, sample).size() != sample.size()) return {};
  return sample;
}

// Serves one track and one codec method. It holds references and pointers to the stream, the box
// tree and the sample entry, which must all outlive it.
class VideoRecordBuilder {
 public:
  // `trak` must not be null. The timescale is looked up through m_track, so that member has to
  // stay declared before m_timescale.
  VideoRecordBuilder(InputStream& stream, const Mp4Box* trak, const Mp4Box* root,
                     const VisualSampleEntry& entry, uint32_t audioBytesPerSec, int64_t duration)
      : m_stream(stream),
        m_track(trak->m_pChild.get()),
        m_root(root),
        m_entry(entry),
        m_timescale(GetMp4TrackTimescale(m_track)),
        m_audioBytesPerSec(audioBytesPerSec),
        m_duration(duration) {
    m_video.m_nKind = QXSTREAMKIND_VIDEO;
    m_video.m_nWidth = entry.width;
    m_video.m_nHeight = entry.height;
    // Without a "tkhd" box the stream ID keeps its default.
    if (const auto* tkhd = FindMp4Node<TrackHeaderBox>(m_track, FourCC("tkhd")))
      m_video.m_nStreamID = tkhd->track_ID;
  }

  // Mutable because the caller writes the codec through it before the codec method runs and moves
  // the record out afterwards.
  StreamInfo& Video() { return m_video; }
  // Set from the colour description of the parameter sets or of the "colr" box; the caller reads
  // it after the codec method.
  bool m_bHdr = false;
  // Set by ScanFirstH264Sample; for other codecs it stays at none.
  QXPULLDOWN m_nPulldownMode = QXPULLDOWN_NONE;

  // An "mp4v" entry may hold three codecs, told apart by the object type of "esds": 0x6A is
  // MPEG-1, 0x60 to 0x65 is MPEG-2, and anything else, or no "esds", is MPEG-4. The codec that the
  // caller seeded is overwritten.
  void Mpeg4() {
    const uint32_t object = m_entry.esds ? m_entry.esds->objectTypeIndication : 0;
    m_video.m_nCodec = object == 0x6A                     ? QXVIDEOCODEC_MPEG1
                       : object >= 0x60 && object <= 0x65 ? QXVIDEOCODEC_MPEG2
                                                          : QXVIDEOCODEC_MPEG4;
    // A scan value of 1 means interlaced; others count as progressive. For MPEG-2 the sequence
    // extension may overrule this below.
    m_video.m_bProgressive = m_entry.scan != 1;
    FrameTiming(false);
    m_video.m_nBitRate = m_entry.esds ? m_entry.esds->avgBitrate : 0;

    int64_t x = m_entry.width, y = m_entry.height;
    // The pixel aspect turns the stored size into a display shape: 720x576 with 16:15 gives
    // 11520:8640, which is 133 percent and so 4:3.
    if (m_entry.parWidth > 0 && m_entry.parHeight > 0) {
      x *= m_entry.parWidth;
      y *= m_entry.parHeight;
    }
    if (x < 1 && y < 1) x = m_entry.width, y = m_entry.height;
    // The ratio is compared as a whole percentage, cut off, so that sizes close to 4:3 or 16:9 are
    // reported as exactly that: 1920x1080 gives 177.
    if (x < 1 || y < 1) {
      SetAllAspects({1, 1});
    } else if (const int64_t r = x * 100 / y; r == 133) {
      SetAllAspects({4, 3});
    } else if (r == 177) {
      SetAllAspects({16, 9});
    } else {
      // Reduce sets both aspects; the snapped ratio then replaces the plain aspect alone, and the
      // display aspect keeps the exact one.
      Reduce(x, y);
      const AspectRatio snapped = SnapDisplayAspectRatio({m_video.m_nAspectX, m_video.m_nAspectY});
      m_video.m_nAspectX = snapped.x;
      m_video.m_nAspectY = snapped.y;
    }

    if (m_video.m_nCodec == QXVIDEOCODEC_MPEG2) {
      const ByteVector sample = ReadFirstSample(m_stream, m_track, m_root);
      CodecConfiguration config;
      if (!sample.empty() && ExtractCodecConfiguration(sample, 2, config)) {
        m_video.m_aSequenceHeader = config.m_sequence;
        m_video.m_aPictureHeader = config.m_picture;
      }
      // MPEG-2 video carries no video object layer: its sequence extension tells the scan, so
      // that the field order is looked for in interlaced video.
      const size_t extension = FindStartCodeOf(0xB5, sample);
      uint8_t progressive = 1;
      if (extension != kNotFound &&
          ReadMpeg2ProgressiveSequence(Tail(sample, extension), progressive)) {
        // Replaces the value taken from the entry's scan, which stays when no sequence extension
        // can be read.
        m_video.m_bProgressive = progressive != 0;
      }
    }
    Spherical();
  }

  void H264(const Mp4Box* moov, ByteVector& mvcSps, ByteVector& mvcPps) {
    m_video.m_nCodec = m_entry.mvcC ? QXVIDEOCODEC_MVC : QXVIDEOCODEC_H264;
    // Stands in when there is no "avcC" box: it has no parameter sets, so nothing is parsed and
    // aspect and timing come from the container alone.
    const AvcConfigRecord empty;
    const AvcConfigRecord& avcC = m_entry.avcC ? *m_entry.avcC : empty;
    m_video.m_nProfile = H264ProfileCode(avcC.AVCProfileIndication);
    m_video.m_nLevel = avcC.AVCLevelIndication;
    for (const ByteVector& sps : avcC.sps) AppendNal(m_video.m_aSequenceHeader, sps);
    for (const ByteVector& pps : avcC.pps) AppendNal(m_video.m_aPictureHeader, pps);

    H264SpsInfo sps;
    // All sets go into the headers above, but only the first one is parsed for facts.
    const bool parsed = !avcC.sps.empty() && ParseH264Sps(sps, avcC.sps.front());
    StreamRates rates;
    std::optional<Ratio> sar;
    uint32_t idc = 0;
    if (parsed) {
      m_video.m_bProgressive = sps.frame_mbs_only_flag != 0;
      // 1 is for streams that may switch between frame and field coding per macroblock pair, 2 for
      // the other streams that allow fields.
      if (!sps.frame_mbs_only_flag)
        m_video.m_nInterlaceMode = sps.mb_adaptive_frame_field_flag ? 1 : 2;
      if (sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag) {
        idc = sps.aspect_ratio_idc;
        sar = H26xSampleAspectRatio(idc, sps.sar_width, sps.sar_height);
        // An indicator that maps to no ratio counts as square samples.
        if (!sar) sar = Ratio{1, 1};
      }
      if (sps.vui_parameters_present_flag && sps.timing_info_present_flag &&
          sps.num_units_in_tick != 0) {
        // An H.264 clock tick normally spans a field, so two make a frame: 60000 / 1001 / 2 is
        // 29.97. Streams that allow fields and use picture order count type 2 are not halved.
        const uint32_t div = !sps.frame_mbs_only_flag && sps.pic_order_cnt_type == 2 ? 1 : 2;
        // A rate declared as fixed goes to the duration fallback; any other becomes a candidate to
        // refine the measured rate.
        if (sps.fixed_frame_rate_flag) {
          rates.SetFixed(static_cast<float>(sps.time_scale) /
                         static_cast<float>(sps.num_units_in_tick) / static_cast<float>(div));
        } else {
          rates.Set(static_cast<double>(sps.time_scale) / sps.num_units_in_tick / div);
        }
      }
      // Set as soon as the sequence parameter set parses, whether or not it has a VUI.
      m_video.m_bColourInfo = true;
      m_video.m_colour = ColourOfVui(sps);
    }
    H26xAspect(moov, parsed && sps.vui_parameters_present_flag, sar, idc, m_entry.width,
               m_entry.height);

    if (m_entry.mvcC) {
      // The vectors belong to the caller and may hold earlier content, so they are emptied before
      // the sets are appended.
      mvcSps.clear();
      mvcPps.clear();
      for (const ByteVector& nal : m_entry.mvcC->sps) {
        Append(mvcSps, kStartCode);
        Append(mvcSps, nal);
      }
      for (const ByteVector& nal : m_entry.mvcC->pps) {
        Append(mvcPps, kStartCode);
        Append(mvcPps, nal);
      }
    }

    FrameTiming(true, rates);
    BitRateFromMediaData(true);
    // The record stores the size less one, so 3 means four-byte lengths. The sample scan below
    // splits units by this value, so it must be set first.
    m_video.m_nNalLengthSize = avcC.lengthSizeMinusOne + 1;
    // Slice headers and pic_timing cannot be read without the sequence parameter set, so an
    // unparsed one skips the scan. The scan may still turn the progressive flag off.
    if (parsed) {
      H264PpsInfo pps;
      if (!avcC.pps.empty()) ParseH264Pps(pps, avcC.pps.front());
      ScanFirstH264Sample(sps, pps);
    }
    Spherical();
  }

  void Hevc(const Mp4Box* moov) {
    m_video.m_nCodec = QXVIDEOCODEC_HEVC;
    m_video.m_bProgressive = true;
    const HevcConfigRecord empty;
    const HevcConfigRecord& hvcC = m_entry.hvcC ? *m_entry.hvcC : empty;
    const bool highTier = hvcC.general_tier_flag != 0;
    // When the lookup knows no code, profile 4 is reported as 22 and the rest as Main.
    m_video.m_nProfile = HevcProfileCode(hvcC.general_profile_idc, highTier)
                             .value_or(hvcC.general_profile_idc == 4 ? 22 : kHevcMainProfileCode);
    m_video.m_nLevel = hvcC.general_level_idc;
    for (const ByteVector& nal : hvcC.vps) AppendNal(m_video.m_aVps, nal);
    for (const ByteVector& nal : hvcC.sps) AppendNal(m_video.m_aSequenceHeader, nal);
    for (const ByteVector& nal : hvcC.pps) AppendNal(m_video.m_aPictureHeader, nal);

    HevcSpsInfo sps;
    StreamRates rates;
    std::optional<Ratio> sar;
    uint32_t idc = 0;
    const bool parsed = !hvcC.sps.empty() && ParseHevcSps(sps, hvcC.sps.front());
    if (parsed) {
      // The cropped size of the sequence parameter set replaces the one from the sample entry; a
      // coded width of zero leaves the entry's size.
      if (sps.pic_width_in_luma_samples != 0) {
        uint32_t width = sps.pic_width_in_luma_samples, height = sps.pic_height_in_luma_samples;
        if (sps.conformance_window_flag && sps.chroma_format_idc < 4) {
          // H.265 7.4.3.2: the window takes off all four offsets.
          width -= std::min(width, sps.conf_win_left_offset + sps.conf_win_right_offset);
          // The clamp keeps the unsigned size from wrapping when the offsets exceed it. Offsets
          // that add up to 8 take 1088 to 1080.
          height -= std::min(height, sps.conf_win_top_offset + sps.conf_win_bottom_offset);
        }
        m_video.m_nWidth = width;
        m_video.m_nHeight = height;
      }
      // Interlaced needs its flag set and the progressive flag clear; both set, or both clear,
      // stays progressive.
      if (!sps.ptl.general.progressive_source_flag && sps.ptl.general.interlaced_source_flag) {
        m_video.m_bProgressive = false;
      }
      if (sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag) {
        idc = sps.aspect_ratio_idc;
        sar = Ratio{sps.sar_width, sps.sar_height};
      }
      if (sps.vui_parameters_present_flag && sps.vui_timing_info_present_flag &&
          sps.vui_num_units_in_tick != 0) {
        // Not halved as for H.264, because an HEVC clock tick spans a whole picture.
        rates.Set(static_cast<double>(sps.vui_time_scale) / sps.vui_num_units_in_tick);
      }
      m_video.m_bColourInfo = true;
      m_video.m_colour = ColourOfVui(sps);
      if (sps.colour_description_present_flag) {
        m_bHdr = IsHdrColour(sps.colour_primaries, sps.transfer_characteristics);
      }
    }
    // The picture is the one that the sequence parameter set crops, which the sample entry
    // need not repeat.
    H26xAspect(moov, parsed && sps.vui_parameters_present_flag, sar, idc, m_video.m_nWidth,
               m_video.m_nHeight);
    FrameTiming(true, rates);
    BitRateFromMediaData(true);
    m_video.m_nNalLengthSize = hvcC.lengthSizeMinusOne + 1;
    // Depends on the NAL length size set just above. HDR that only the "colr" box tells is found
    // later and does not start this scan.
    if (m_bHdr) ScanHevcHdrSei();
    // "hev1" allows parameter sets inside the samples, while "hvc1" keeps them all in the sample
    // entry.
    m_video.m_bParamSetsInBand = m_entry.m_nType == FourCC("hev1");
    // Falls back to the configuration record when the sequence parameter set gave no depth: a
    // stored 2 means 10 bits.
    if (m_video.m_colour.m_nBitDepth == 0) {
      m_video.m_bColourInfo = true;
      m_video.m_colour.m_nBitDepth = hvcC.bitDepthLumaMinus8 + 8;
    }
    if (m_entry.colr) {
      m_video.m_bColourInfo = true;
      m_video.m_colour.m_bColourDescription = true;
      // HDR colour from the sequence parameter set wins. Otherwise the box replaces the colour
      // codes and may itself mark the stream as HDR.
      if (!m_bHdr) TakeColr(*m_entry.colr);
    }
    Spherical();
  }

  // Serves the codecs without a method of their own and relies on the codec that the caller
  // seeded.
  void Simple() {
    if (m_video.m_nCodec == QXVIDEOCODEC_H263 && m_entry.d263) {
      m_video.m_nProfile = m_entry.d263->H263_Profile;
      m_video.m_nLevel = m_entry.d263->H263_Level;
    }
    m_video.m_bProgressive = true;  // None of these codes fields.
    Reduce(m_entry.width, m_entry.height);
    FrameTiming(true);
    // No fallback to the sample sizes here: a media data rate at or below the audio rate gives 0.
    BitRateFromMediaData(false);
    Spherical();
  }

  // Shared by ProRes and v210, which differ in the profile, here, and in how BitRateFromSizes
  // stores large rates.
  void ProRes() {
    const uint32_t type = m_entry.m_nType;
    const bool twelveBit =
        type == FourCC("ap4h") || type == FourCC("ap4c") || type == FourCC("ap4x");
    m_video.m_bColourInfo = true;
    // The three "ap4" kinds report 12 bits; the other ProRes kinds and v210 report 10.
    m_video.m_colour.m_nBitDepth = twelveBit ? 12 : 10;
    if (m_video.m_nCodec == QXVIDEOCODEC_PRORES)
      m_video.m_nProfile = Lookup(kProResProfiles, type).value_or(0);
    FrameTiming(true);
    BitRateFromSizes();
    Reduce(m_entry.width, m_entry.height);
    m_video.m_bProgressive = m_entry.scan != 1;
    if (m_entry.colr) {
      m_video.m_colour.m_bColourDescription = true;
      TakeColr(*m_entry.colr);
    }
    Spherical();
  }

  void Av1() {
    Reduce(m_entry.width, m_entry.height);
    FrameTiming(true);
    // Must follow FrameTiming, which puts the timescale in this field. For AV1 it holds the frame
    // duration in 100 ns instead, such as 400000 at 25 frames per second.
    m_video.m_nFrameDuration90k = Truncate<uint32_t>(static_cast<double>(m_frameDuration));
    BitRateFromMediaData(false);
    m_video.m_bProgressive = true;
    if (m_entry.av1C) {
      const Av1ConfigRecord& av1C = *m_entry.av1C;
      // Profiles 0 to 2 become 23 to 25; a higher value leaves the field alone.
      if (av1C.seq_profile <= 2) m_video.m_nProfile = 23 + av1C.seq_profile;
      if (av1C.seq_level_idx_0 < 24) {
        // Four indexes make up one major level, starting at 2.0: index 13 gives 10 * (2 + 3) + 1 =
        // 51, level 5.1. Indexes from 24 up leave the level unset.
        m_video.m_nLevel = 10U * (2 + av1C.seq_level_idx_0 / 4U) + av1C.seq_level_idx_0 % 4U;
      }
      m_video.m_bColourInfo = true;
      m_video.m_colour.m_nBitDepth = av1C.twelve_bit ? 12 : av1C.high_bitdepth ? 10 : 8;
      m_video.m_nTier = av1C.seq_tier_0;
      // Codes: 0 for 4:2:0, 1 for 4:2:2, 2 for 4:4:4, 3 for monochrome. Monochrome is tested first
      // because such streams also have both subsampling flags set.
      m_video.m_nChromaFormat = av1C.monochrome              ? 3
                                : !av1C.chroma_subsampling_x ? 2
                                : av1C.chroma_subsampling_y  ? 0
                                                             : 1;
    }
    if (m_entry.colr) {
      m_video.m_bColourInfo = m_video.m_colour.m_bColourDescription = true;
      m_video.m_colour.m_nColourPrimaries = m_entry.colr->colour_primaries;
      m_video.m_colour.m_nTransferCharacteristics = m_entry.colr->transfer_characteristics;
      m_video.m_colour.m_nMatrixCoefficients = m_entry.colr->matrix_coefficients;
      m_bHdr = IsHdrColour(m_entry.colr->colour_primaries, m_entry.colr->transfer_characteristics);
      // The light level and mastering boxes are used only when the colour codes themselves say
      // HDR.
      if (m_bHdr) TakeAv1HdrBoxes();
    }
    // AV1 takes spherical facts from the "uuid" box alone and does not look at the V2 boxes of the
    // entry.
    SphericalFromUuid();
  }

 private:
  // Sets the plain and the display aspect alike; code that needs them to differ overwrites the
  // plain one afterwards.
  void SetAllAspects(Ratio ratio) {
    m_video.m_nAspectX = m_video.m_nDisplayAspectX = ratio.x;
    m_video.m_nAspectY = m_video.m_nDisplayAspectY = ratio.y;
  }

  /// Both aspects become x:y in lowest terms; 1:1 when either is not positive.
  void Reduce(int64_t x, int64_t y) {
    if (x < 1 || y < 1) return SetAllAspects({1, 1});
    SetAllAspects(ReduceRatio(static_cast<uint64_t>(x), static_cast<uint64_t>(y)));
  }

  void TakeColr(const ColourBox& colr) {
    m_video.m_colour.m_nColourPrimaries = colr.colour_primaries;
    m_video.m_colour.m_nTransferCharacteristics = colr.transfer_characteristics;
    m_video.m_colour.m_nMatrixCoefficients = colr.matrix_coefficients;
    // Assigns the flag rather than adding to it, so a caller that must keep an earlier HDR result
    // has to skip this call, as Hevc() does.
    m_bHdr = IsHdrColour(colr.colour_primaries, colr.transfer_characteristics);
  }

  // Copies the integers of the boxes as they are, without scaling. Each box is optional and marks
  // its own part of the metadata as present.
  void TakeAv1HdrBoxes() {
    HdrStaticMetadata& hdr = m_video.m_colour.m_hdr;
    if (m_entry.clli) {
      hdr.m_bContentLightLevel = true;
      hdr.m_nMaxCll = m_entry.clli->max_content_light_level;
      hdr.m_nMaxFall = m_entry.clli->max_pic_average_light_level;
    }
    if (m_entry.mdcv) {
      hdr.m_bMasteringDisplay = true;
      for (size_t i = 0; i < 3; ++i) {
        hdr.m_aDisplayPrimaries[i] = {m_entry.mdcv->display_primaries[i].x,
                                      m_entry.mdcv->display_primaries[i].y};
      }
      hdr.m_whitePoint = {m_entry.mdcv->white_point.x, m_entry.mdcv->white_point.y};
      hdr.m_nMaxLuminance = m_entry.mdcv->max_display_mastering_luminance;
      hdr.m_nMinLuminance = m_entry.mdcv->min_display_mastering_luminance;
    }
  }

  /// The aspect of H.264 and HEVC from the picture size w x h and the VUI's sample aspect ratio.
  void H26xAspect(const Mp4Box* moov, bool hasVui, std::optional<Ratio> sar, uint32_t idc,
                  uint32_t w, uint32_t h) {
    int64_t x = w, y = h;
    if (sar) {
      // An unspecified ratio (0:0) leaves the picture's own size.
      x = sar->x == 0 ? -1 : int64_t{w} * sar->x;
      // Example: 1440x1080 with samples of 4:3 gives 5760:3240, which is 16:9.
      y = sar->y == 0 ? -1 : int64_t{h} * sar->y;
    } else if (!hasVui) {
      // Some cameras state the aspect in a box of their own.
      const Mp4Box* udta = FindMp4Box(moov ? moov->m_pChild.get() : nullptr, FourCC("udta"));
      const auto* info =
          udta ? FindMp4Node<CameraInfoBox>(udta->m_pChild.get(), FourCC("INFO")) : nullptr;
      // 4:3 is final at once, whereas 16:9 only replaces the ratio and still passes through the
      // BT.601 test below.
      if (info && info->values[3] == 1) return SetAllAspects({4, 3});
      if (info && info->values[3] == 2) x = 16, y = 9;
    }
    // Restores the picture size only when both sides are unset. If just one is, the next line
    // reports 1:1.
    if (x < 1 && y < 1) x = w, y = h;
    if (x < 1 || y < 1) return SetAllAspects({1, 1});
    const uint64_t r = AspectPercent({static_cast<uint64_t>(x), static_cast<uint64_t>(y)});
    if (r == kAspectPercent4x3) return SetAllAspects({4, 3});
    // Looks at the size in the record, not at w and h, so the record's size must be final before
    // this call.
    const auto bt601 = Bt601DisplayAspect(m_video.m_nWidth, m_video.m_nHeight, idc);
    const Ratio reduced = ReduceRatio(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    // The BT.601 shape wins when it is 4:3 or when the computed ratio is not 16:9. It goes into
    // the plain aspect only; the display aspect keeps the computed ratio.
    if (bt601 && (*bt601 == Ratio{4, 3} || r != kAspectPercent16x9)) {
      m_video.m_nAspectX = bt601->x;
      m_video.m_nAspectY = bt601->y;
      m_video.m_nDisplayAspectX = reduced.x;
      m_video.m_nDisplayAspectY = reduced.y;
      return;
    }
    if (r == kAspectPercent16x9) return SetAllAspects({16, 9});
    SetAllAspects(reduced);
    // For unusual ratios the display aspect stays exact and the plain aspect moves to what the
    // snapping returns.
    const AspectRatio snapped = SnapDisplayAspectRatio({reduced.x, reduced.y});
    m_video.m_nAspectX = snapped.x;
    m_video.m_nAspectY = snapped.y;
  }

  /// Frame duration and rate from the mean sample delta, else from the samples themselves, and
  /// from the stream's own timing where it states one.
  void FrameTiming(bool snap, const StreamRates& stream = {}) {
    // Duration in 100 ns, from the first source that gives a positive value: the mean sample
    // delta, the samples themselves, then a fixed rate of the stream.
    float d = 0;
    if (m_timescale >= 1) {
      d = static_cast<float>(
          Mp4FloatUnitsToRefTime(GetMp4AverageSampleDelta(m_track), m_timescale));
    }
    const bool proRes =
        m_video.m_nCodec == QXVIDEOCODEC_PRORES || m_video.m_nCodec == QXVIDEOCODEC_V210;
    // Written as a negated comparison so that a NaN also counts as no duration. ProRes and v210
    // skip this source when the track has no timescale.
    if (!(d > 0) && (!proRes || m_timescale >= 1)) {
      d = static_cast<float>(GetMp4FrameDuration(m_track, m_root, m_timescale));
    }
    if (!(d > 0) && stream.fixedRate > 0)
      d = static_cast<float>(kRefTimePerSecond) / stream.fixedRate;
    m_frameDuration = d;
    m_video.m_rtFrameDuration = Truncate<int64_t>(d);
    // Receives the timescale here; the last fallback below and Av1() store a duration in it
    // instead.
    m_video.m_nFrameDuration90k = m_timescale;

    // The rate in hundredths, rounded to nearest by the added half: 400000 gives 2500.5, cut to
    // 2500, which is 25.00. An unknown duration gives 0.
    const int64_t n = d > 0 ? Truncate<int64_t>(((d + 1) * 0.5F + 1e9F) / d) : 0;
    m_video.m_fFrameRate = static_cast<double>(n) / 100.0;
    if (n > 0) {
      const double measured = m_video.m_fFrameRate;
      double best = -1;
      for (const double rate : stream.rates) {
        const double difference = std::abs(rate - measured);
        // Of the candidates within one percent, the nearest wins. That refines a rounded 29.97 to
        // the exact 30000 / 1001 when the stream states it.
        if (rate > 0 && difference <= measured * kVuiRateTolerance &&
            (best < 0 || difference < std::abs(best - measured))) {
          best = rate;
        }
      }
      if (best > 0) m_video.m_fFrameRate = best;
    }
    // With nothing measured there is nothing to choose by, so the undivided rate of the stream
    // supplies both duration and rate.
    if ((!(d > 0) || n <= 0) && stream.rates[0] > 0) {
      m_video.m_rtFrameDuration = Truncate<int64_t>(kRefTimePerSecond / stream.rates[0]);
      m_video.m_nFrameDuration90k = static_cast<uint32_t>(m_video.m_rtFrameDuration);
      m_video.m_fFrameRate = stream.rates[0];
    }
    // Last, so that it acts on whichever source supplied the rate.
    if (snap) m_video.m_fFrameRate = SnapFrameRate(m_video.m_fFrameRate);
  }

  // Callers divide by this, so they check first that m_duration is positive.
  double Seconds() const { return static_cast<double>(m_duration) / kRefTimePerSecond; }

  /// The media data's sizes, less the audio's share, over the track's duration.
  uint64_t MediaDataBytes() const {
    // Adds up whole "mdat" boxes, sound included; BitRateFromMediaData takes the audio share off.
    uint64_t total = 0;
    for (const Mp4Box* box = FindMp4BoxInRun(m_root, FourCC("mdat")); box;
         box = box->m_pNext.get()) {
      // The walk goes over all following siblings, so other boxes between two "mdat" boxes must be
      // passed over.
      if (box->m_nType == FourCC("mdat")) total += box->BoxSize();
    }
    return total;
  }

  void BitRateFromMediaData(bool orSampleSizes) {
    m_video.m_nBitRate = 0;
    // Without a duration the rate stays at the 0 just set.
    if (m_duration <= 0) return;
    const double rate = static_cast<double>(MediaDataBytes()) / Seconds();
    // Example: 10,000,000 bytes over 10 s with 16,000 audio bytes per second gives 984,000 * 8 =
    // 7,872,000 bit/s. If the media data does not exceed the audio rate, a caller that allows it
    // gets the sample sizes instead.
    if (!orSampleSizes || rate > m_audioBytesPerSec) {
      m_video.m_nBitRate = Truncate<uint32_t>(std::max(0.0, (rate - m_audioBytesPerSec) * 8));
      return;
    }
    uint64_t total = 0;
    if (const auto* stsz = FindMp4Node<SampleSizeBox>(m_track, FourCC("stsz"))) {
      // A nonzero sample_size applies to every sample and replaces the list of sizes. The product
      // is taken in 64 bits.
      total = stsz->sample_size != 0 ? uint64_t{stsz->sample_size} * stsz->sample_count
                                     : SumOf(stsz->entry_size);
    }
    // No audio share is taken off, since this table covers the video samples alone.
    m_video.m_nBitRate = Truncate<uint32_t>(static_cast<double>(total) / Seconds() * 8);
  }

  void BitRateFromSizes() {
    const uint64_t total = GetMp4TotalSampleSize(m_track, m_root);
    // Leaves the bit rate untouched when there are no sizes or no duration.
    if (total == 0 || m_duration <= 0) return;
    const double bits =
        std::max(0.0, (static_cast<double>(total) / Seconds() - m_audioBytesPerSec) * 8);
    const uint64_t rate = Truncate<uint64_t>(bits);
    m_video.m_nBitRate = static_cast<uint32_t>(rate);
    // v210 may exceed 32 bits and keeps the upper half in a second field: 5,000,000,000 is stored
    // as 1 and 705,032,704. Other codecs are held at the 32-bit maximum.
    if (m_video.m_nCodec == QXVIDEOCODEC_V210) {
      m_video.m_nBitRateHigh = static_cast<uint32_t>(rate >> 32);
    } else if (rate > UINT32_MAX) {
      m_video.m_nBitRate = UINT32_MAX;
    }
  }

  /// pic_timing and the encoder's marker in the SEI before the first slice.
  void ScanFirstH264Sample(const H264SpsInfo& sps, const H264PpsInfo& pps) {
    const ByteVector sample = ReadFirstSample(m_stream, m_track, m_root);
    if (sample.empty()) return;
    bool marker = false;
    LengthPrefixedNalReader reader(sample, m_video.m_nNalLengthSize);
    while (const auto unit = reader.Next()) {
      // The type is read from the first byte, so an empty unit must be skipped.
      if (unit->m_nal.empty()) continue;
      const uint8_t type = H264NalTypeOf(unit->m_nal[0]);
      if (type == kH264NalSlice || type == kH264NalIdrSlice) {
        // The order counts of the fields decide over pic_struct, as they decide the output order.
        const uint32_t order =
            sps.frame_mbs_only_flag ? 0 : H264SliceFieldOrder(unit->m_nal, sps, pps);
        // An order of 0 means that the slice tells nothing, and what pic_timing set before stays.
        if (order != 0) {
          m_video.m_bProgressive = false;
          m_video.m_nFieldOrder = order;
        }
        // The SEI messages of a picture precede its slices, so the first slice ends the scan.
        break;
      }
      if (type != kH264NalSei) continue;
      H264PicTimingInfo timing;
      if (FindH264SeiMessage(unit->m_nal, kSeiPicTiming, sps, timing)) {
        if (const uint32_t order = FieldOrderOfPicStruct(timing.m_nPicStruct)) {
          m_video.m_bProgressive = false;
          m_video.m_nFieldOrder = order;
        }
        if (const QXPULLDOWN pulldown = PulldownOfPicStruct(timing.m_nPicStruct))
          m_nPulldownMode = pulldown;
      } else if (FindH264SeiMessage(unit->m_nal, kSeiUserDataUnregistered, sps, timing)) {
        // Reached only when the unit yields no pic_timing message, as that is looked for first.
        marker = true;
      }
    }
    m_video.m_bXvYcc = marker;
  }

  // Runs past the slices, unlike the H.264 scan, because suffix SEI units follow them.
  void ScanHevcHdrSei() {
    const ByteVector sample = ReadFirstSample(m_stream, m_track, m_root);
    HdrSeiInfo found;
    bool any = false;
    LengthPrefixedNalReader reader(sample, m_video.m_nNalLengthSize);
    while (const auto unit = reader.Next()) {
      if (unit->m_nal.empty()) continue;
      const uint8_t type = HevcNalTypeOf(unit->m_nal[0]);
      // Results gather in one record, since mastering display and light level may come in separate
      // units.
      if (type == kHevcNalPrefixSei || type == kHevcNalSuffixSei)
        any |= ParseHevcHdrSei(unit->m_nal, found);
    }
    // Without a message the metadata in the record stays as it was.
    if (any) m_video.m_colour.m_hdr = found;
  }

  /// Spherical Video V2 boxes in the entry, else the V1 "uuid" box of the track.
  void Spherical() {
    const auto& sv3d = m_entry.sv3d;
    // Null unless "sv3d" holds both its header and a projection, so one test below covers the
    // whole chain.
    const ProjectionBox* proj = sv3d && sv3d->svhd && sv3d->proj ? &*sv3d->proj : nullptr;
    // An incomplete set of V2 boxes is not used in part; the V1 record is tried instead.
    if (!m_entry.st3d || !proj || !proj->prhd || proj->kind == Mp4Projection::kNone)
      return SphericalFromUuid();
    SphericalVideoInfo& info = m_video.m_spherical.emplace();
    static constexpr QXSTEREOMODE kStereo[] = {QXSTEREOMODE_MONO, QXSTEREOMODE_TOP_BOTTOM,
                                               QXSTEREOMODE_LEFT_RIGHT, QXSTEREOMODE_OTHER};
    const uint8_t mode = m_entry.st3d->stereo_mode;
    // The bound check guards the table: modes 0 to 3 map to an entry, and later ones give 0.
    info.m_nStereoMode = mode < std::size(kStereo) ? kStereo[mode] : QXSTEREOMODE{0};
    // The pose is in 16.16 degrees; the record holds whole degrees.
    info.m_nInitialYaw = proj->prhd->pose_yaw_degrees / 65536;
    // The division drops the fraction: 45.5 degrees is stored as 2981888 and gives 45.
    info.m_nInitialPitch = proj->prhd->pose_pitch_degrees / 65536;
    info.m_nInitialRoll = proj->prhd->pose_roll_degrees / 65536;
    info.m_nProjectionType = proj->kind == Mp4Projection::kEquirectangular
                                 ? QXPROJECTION_EQUIRECTANGULAR
                             : proj->kind == Mp4Projection::kCubeMap ? QXPROJECTION_CUBEMAP
                                                                     : QXPROJECTION_MESH;
  }

  void SphericalFromUuid() {
    const auto* uuid = FindMp4Node<Mp4UuidBox>(m_track, FourCC("uuid"));
    // Returns before the record is created, so a track without V1 data has no spherical entry at
    // all.
    if (!uuid || !uuid->m_bSphericalV1 || !uuid->m_pSphericalV1) return;
    const Mp4SphericalRecord& record = *uuid->m_pSphericalV1;
    SphericalVideoInfo& info = m_video.m_spherical.emplace();
    info.m_bSpherical = record.m_bSpherical;
    info.m_bStitched = record.m_bStitched;
    info.m_nProjectionType =
        record.m_nProjection == 1 ? QXPROJECTION_EQUIRECTANGULAR : QXPROJECTION{0};
    // Modes 1 to 3 are cast straight to the enumeration, so its values must stay in step with the
    // record's; others give 0.
    info.m_nStereoMode = record.m_nStereoMode >= 1 && record.m_nStereoMode <= 3
                             ? QXSTEREOMODE{record.m_nStereoMode}
                             : QXSTEREOMODE{0};
    info.m_nInitialYaw = record.m_nHeading;
    info.m_nInitialPitch = record.m_nPitch;
    info.m_nInitialRoll = record.m_nRoll;
  }

  InputStream& m_stream;
  // The first child of "trak", where the box searches start.
  const Mp4Box* m_track;
  // The first top-level box of the file; its siblings are searched for "mdat" and fragments.
  const Mp4Box* m_root;
  const VisualSampleEntry& m_entry;
  // Ticks per second of the track; FrameTiming skips the mean delta when it is 0.
  uint32_t m_timescale;
  uint32_t m_audioBytesPerSec;
  int64_t m_duration;  // Of the track, 100 ns.
  // In 100 ns and unrounded, 0 when unknown; a duration derived from the candidate rates is not
  // copied here.
  float m_frameDuration = 0;
  StreamInfo m_video;
};

}  // namespace

bool M4Demux::AddVideoRecord(InputStream& stream, const Track& track, const Mp4Box* root,
                             uint32_t audioBytesPerSec, StreamList& streams, double* frameRate,
                             QXCODEC* codec) {
  // The cast also yields null for a missing entry or one that is not visual, and the track is then
  // refused.
  const auto* entry =
      dynamic_cast<const VisualSampleEntry*>(GetMp4FirstSampleEntry(track.children));
  if (!entry) return false;
  const std::optional<uint32_t> known = Lookup(kVideoCodecs, entry->m_nType);
  // Both early returns leave the stream list and the outputs unchanged.
  if (!known) return false;
  const auto type = static_cast<QXCODEC>(*known);
  // May be null; the aspect code accepts that.
  const Mp4Box* moov = FindMp4BoxInRun(root, FourCC("moov"));

  // The track durations must be known by now. Without one, 0 is passed and the rates computed from
  // sizes are left out.
  VideoRecordBuilder builder(stream, track.trak, root, *entry, audioBytesPerSec,
                             m_durations.video.value_or(0));
  // Must precede the switch: Simple(), ProRes() and Av1() never set the codec themselves, and the
  // first two read it.
  builder.Video().m_nCodec = type;
  switch (type) {
    case QXVIDEOCODEC_MPEG4: builder.Mpeg4(); break;
    case QXVIDEOCODEC_H264: builder.H264(moov, m_mvc.sps, m_mvc.pps); break;
    case QXVIDEOCODEC_HEVC: builder.Hevc(moov); break;
    case QXVIDEOCODEC_PRORES:
    case QXVIDEOCODEC_V210: builder.ProRes(); break;
    case QXVIDEOCODEC_AV1: builder.Av1(); break;
    default: builder.Simple(); break;
  }
  m_bHdr = builder.m_bHdr;
  // A stream without pulldown keeps the mode that was set before.
  if (builder.m_nPulldownMode != QXPULLDOWN_NONE) m_nPulldownMode = builder.m_nPulldownMode;
  *frameRate = builder.Video().m_fFrameRate;
  *codec = builder.Video().m_nCodec;
  // Moves the record away, so the frame rate and codec are copied out first. That codec may differ
  // from `type`, for example MPEG-2 in an "mp4v" entry.
  streams.AddHead(std::move(builder.Video()));
  return true;
}

}  // namespace qx
