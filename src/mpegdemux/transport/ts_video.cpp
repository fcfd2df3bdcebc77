/*
 * Gathers the elementary bytes of a video stream from its sequence header on and describes the
 * stream in a StreamInfo. AnalyzeVideoPacket takes one packet at a time and returns nothing until
 * kAnalysisSize bytes are held; Analyze then extracts the codec's headers and passes them to
 * BuildMpeg2, BuildH264 or BuildHevc. Those fill in profile, size, aspect and frame rate, and
 * Analyze completes the fields common to all. The state lives in the analyzer between packets, so
 * the packets of one stream have to arrive in file order.
 */
#include "mpegdemux/transport/ts_video.h"

#include <algorithm>

#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/normalize.h"
#include "esparse/systems/start_code_scan.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/aspect.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/sei.h"
#include "mpegdemux/transport/program_table.h"

namespace qx::ts {
namespace {

// Room for the 4 bytes kept from the packet before and a full payload of 184 bytes, 188 together;
// a smaller value would throw away the kept bytes and miss a split start code.
constexpr size_t kHeadCapacity = 192;
constexpr size_t kSplitStartCode = 4;     // Kept so that a start code across two packets is found.
constexpr double kFrameRate2997 = 29.97;  // As the sequence header reader gives it.

// A stream of type kStreamHdmvLpcm that reaches this analyzer is handled as MPEG-2 video.
bool IsMpeg2Type(uint32_t type) { return type == kStreamMpeg2Video || type == kStreamHdmvLpcm; }
bool IsH264Type(uint32_t type) { return type == kStreamH264 || type == kStreamMvc; }
bool IsHevcType(uint32_t type) { return type == kStreamHevc || type == kStreamHevcRegistered; }

// The start code prefix of a copied unit.
Bytes AfterPrefix(const HeaderBytes& unit) { return Tail(unit.View(), 3); }

double FrameRateOf(int64_t duration) {
  // The integer division cuts the rate to two decimals: 333,667 units of 100 ns give 2997, and so
  // 29.97. A duration of 0 or less gives 0.
  return duration > 0 ? static_cast<double>(1'000'000'000 / duration) / 100.0 : 0.0;
}

/// The picture's aspect and display aspect.
struct Aspects {
  // The ratio computed from the picture, while m_display may be the nominal ratio that stands for
  // it.
  Ratio m_aspect{1, 1};
  Ratio m_display{1, 1};
};

// The sample aspect ratio of the VUI times the picture size, with the nominal 16:9 (and, for
// HEVC, 4:3) of ITU-R BT.601 pictures.
Aspects AspectOfVui(uint32_t width, uint32_t height, bool aspectInfo, uint32_t idc, uint32_t sarW,
                    uint32_t sarH, bool allow4x3) {
  const Ratio sar =
      aspectInfo ? H26xSampleAspectRatio(idc, sarW, sarH).value_or(Ratio{1, 1}) : Ratio{1, 1};
  AspectProduct product = ScaleBySar(width, height, sar);
  // A product that vanished falls back to the plain picture size; if that has a zero side too, the
  // result is 1:1.
  if (product.x < 1 && product.y < 1) product = {width, height};
  if (product.x < 1 || product.y < 1) return {};
  const uint64_t percent = AspectPercent(product);
  // 0:0 where the BT.601 rule does not apply.
  const Ratio bt601 =
      aspectInfo ? Bt601DisplayAspect(width, height, idc).value_or(Ratio{}) : Ratio{};
  const auto nominal = [&](Ratio ratio, uint64_t ratioPercent) -> std::optional<Aspects> {
    // A nominal ratio is taken when the percentages match or the BT.601 rule names it. In the
    // second case the aspect stays exact: 720x576 with 16:11 samples is 20:11, shown as 16:9 if
    // the rule says so.
    if (percent != ratioPercent && bt601 != ratio) return std::nullopt;
    return Aspects{ratio, percent == ratioPercent ? ratio : ReduceRatio(product)};
  };
  if (allow4x3) {
    if (auto aspects = nominal({4, 3}, kAspectPercent4x3)) return *aspects;
  }
  if (auto aspects = nominal({16, 9}, kAspectPercent16x9)) return *aspects;
  const Ratio reduced = ReduceRatio(product);
  return {reduced, reduced};
}

void SetAspects(StreamInfo& record, const Aspects& aspects) {
  record.m_nAspectX = aspects.m_aspect.x;
  record.m_nAspectY = aspects.m_aspect.y;
  record.m_nDisplayAspectX = aspects.m_display.x;
  record.m_nDisplayAspectY = aspects.m_display.y;
}

uint32_t SubtractClamped(uint32_t value, uint64_t amount) {
  // Cropping by more than the picture holds gives 0 and does not wrap round. The amount has 64
  // bits because callers pass the sum of two 32-bit offsets.
  return amount >= value ? 0 : value - static_cast<uint32_t>(amount);
}

}  // namespace

// Works in three phases told apart by m_gathered: empty while a sequence header is looked for,
// then filling up to kAnalysisSize, then analysed. The packet that triggers the analysis is not
// added itself. If Analyze gives nothing, the next packet repeats it on the same bytes.
std::optional<StreamInfo> VideoAnalyzer::AnalyzeVideoPacket(const TsPacket& packet,
                                                            const VideoContext& context) {
  const Bytes payload = ElementaryPayload(packet);
  const auto type = static_cast<int32_t>(context.m_nStreamType);
  if (m_gathered.empty()) {
    if (m_head.size() + payload.size() > kHeadCapacity) m_head.clear();
    Append(m_head, payload);
    if (HasSequenceHeader(m_head, type)) {
      m_gathered = m_head;
    } else {
      // Only the end of this payload is kept, so a start code split over two packets is whole
      // again once the next payload is appended.
      m_head = ToVector(Tail(payload, payload.size() - std::min(payload.size(), kSplitStartCode)));
    }
    return std::nullopt;
  }
  if (m_gathered.size() < kAnalysisSize) {
    Append(m_gathered, payload);
    // Repeated after each packet until a picture start code has come in, because the headers may
    // be spread over several packets.
    if (IsMpeg2Type(context.m_nStreamType) && !m_bPictureSeen) AssembleMpegVideoHeaders();
    return std::nullopt;
  }
  return Analyze(context);
}

// Rebuilds the gathered bytes of MPEG-2 video as the sequence header with its extensions, the
// GOP start code and the first picture onwards, so that the picture headers follow the sequence
// header closely.
void VideoAnalyzer::AssembleMpegVideoHeaders() {
  // A view of m_gathered, which must stay unchanged during the loop; the rebuilt bytes go to
  // m_spare.
  const Bytes gathered = m_gathered;
  for (size_t at = FindStartCode(gathered); at != kNotFound; at = FindStartCode(gathered, at + 3)) {
    const uint8_t code = gathered[at + 3];
    // The first GOP or picture start code ends the sequence header and its extensions, so all
    // bytes before it are copied. The flag outlives the call and keeps later calls from copying
    // them again.
    if (!m_bSequenceHeaderSeen && (code == kPictureStartCode || code == kGroupStartCode)) {
      Append(m_spare, gathered.first(at));
      m_bSequenceHeaderSeen = true;
    }
    if (!m_bSequenceHeaderSeen) continue;
    if (code == kGroupStartCode) {
      // Only the start code is kept. With a GOP header at 100 and the picture at 108, bytes 0 to
      // 103 are copied, 104 to 107 are left out, and copying resumes at 108.
      Append(m_spare, gathered.subspan(at, kStartCodeSize));
    } else if (code == kPictureStartCode) {
      Append(m_spare, gathered.subspan(at));
      m_bPictureSeen = true;
      break;
    }
  }
  if (m_bPictureSeen) {
    // From now on m_gathered holds the rebuilt bytes, and further payloads are simply appended to
    // it.
    std::swap(m_gathered, m_spare);
  } else if (m_bSequenceHeaderSeen) {
    // What was needed is already in m_spare, so only the last bytes stay, in case they begin a
    // start code. They also keep m_gathered from being empty, which would send AnalyzeVideoPacket
    // back to looking for a sequence header.
    m_gathered =
        ToVector(Tail(gathered, gathered.size() - std::min(gathered.size(), kSplitStartCode)));
  }
}

std::optional<StreamInfo> VideoAnalyzer::Analyze(const VideoContext& context) {
  const auto type = static_cast<int32_t>(context.m_nStreamType);
  HeaderBytes vps;
  if (ExtractHevcVps(m_gathered, type, vps)) m_bVpsFound = true;
  CodecConfiguration config;
  // Until the codec's headers can be extracted there is no record.
  if (!ExtractCodecConfiguration(m_gathered, type, config)) return std::nullopt;
  if (!IsMpeg2Type(context.m_nStreamType) && !IsH264Type(context.m_nStreamType) &&
      !IsHevcType(context.m_nStreamType)) {
    return std::nullopt;  // MPEG-1 video (0x01) is listed but never described.
  }
  // Stays set once any analysis has met a subset SPS.
  m_bSubsetSpsSeen |= config.m_bSubsetSps;

  StreamInfo record;
  record.m_nKind = QXSTREAMKIND_VIDEO;
  record.m_nStreamID = context.m_nPid;
  // The starting assumption, which the builder for the codec may overturn.
  record.m_bProgressive = true;
  bool built = false;
  if (IsH264Type(context.m_nStreamType)) {
    record.m_nCodec = context.m_nStreamType == kStreamMvc ? QXVIDEOCODEC_MVC : QXVIDEOCODEC_H264_TS;
    built = BuildH264(config, record);
  } else if (IsHevcType(context.m_nStreamType)) {
    record.m_nCodec = QXVIDEOCODEC_HEVC_TS;
    built = BuildHevc(config, m_bVpsFound ? &vps : nullptr, record);
  } else {
    built = BuildMpeg2(config, record);
  }
  if (!built) return std::nullopt;

  // The rate is snapped before m_rtFrameDuration is derived from it below.
  record.m_fFrameRate = SnapFrameRate(record.m_fFrameRate);
  // For a record whose builder left the display aspect unset, the reduced picture aspect serves.
  if (record.m_nDisplayAspectX < 1 || record.m_nDisplayAspectY < 1) {
    const Ratio reduced = ReduceRatio(record.m_nAspectX, record.m_nAspectY);
    record.m_nDisplayAspectX = reduced.x;
    record.m_nDisplayAspectY = reduced.y;
  }
  record.m_aSequenceHeader = config.m_sequence;
  record.m_aPictureHeader = config.m_picture;
  if (m_bVpsFound) record.m_aVps = vps;
  record.m_bMvcInStream = m_bSubsetSpsSeen;
  record.m_bMvcSeparatePid = context.m_bMvcSeparatePid;
  // A rate of 0 is one still to be measured from time stamps; it must not be divided by and leaves
  // m_rtFrameDuration as it was. A rate of 25 gives 400,000.
  if (record.m_fFrameRate > 0) {
    m_rtFrameDuration = Truncate<int64_t>(1e7 / record.m_fFrameRate);
  }
  return record;
}

}  // namespace qx::ts

namespace qx::ts {

bool VideoAnalyzer::BuildMpeg2(const CodecConfiguration& config, StreamInfo& record) {
  VideoHeaderInfo header;
  const Bytes sequence = config.m_sequence.View();
  if (!ReadMpegVideoSequenceHeader(sequence, header, kMpegAspectDisplay)) return false;
  // A negative header length counts as 0, as the cast to unsigned would otherwise skip everything.
  Bytes next = Tail(sequence, static_cast<uint32_t>(std::max(header.m_nHeaderLength, 0)));
  if (!AdvanceToStartCode(next)) return false;
  // MPEG-2 requires a sequence extension right after the sequence header, so any other start code
  // here means MPEG-1.
  if (!IsStartCode(kExtensionStartCode, next)) {
    m_bMpeg1Video = true;
  } else {
    const std::optional<Mpeg2SequenceExtension> extension = ParseMpeg2SequenceExtension(next);
    if (!extension) return false;
    // Holds if the reader does not set it.
    uint8_t progressive = 1;
    ReadMpeg2ProgressiveSequence(next, progressive);
    record.m_bProgressive = progressive != 0;
    header.m_nProfile = extension->profile;
    header.m_nLevel = extension->level;
    ExtendPictureSize(header, *extension);
    // bit_rate_extension x 2^18 x 400 bit/s, in 32 bits as the field holds it.
    header.m_nBitRate +=
        static_cast<uint32_t>(uint64_t{extension->bit_rate_extension} * 104'857'600);
    // Film carried with pulldown is coded as an interlaced sequence, so only there are the picture
    // headers worth a look.
    if (!record.m_bProgressive) {
      const Bytes picture = config.m_picture.View();
      // Only an extension start code can begin a picture coding extension.
      for (size_t at = FindStartCodeOf(kExtensionStartCode, picture); at != kNotFound;
           at = FindStartCodeOf(kExtensionStartCode, picture, at + 1)) {
        uint8_t progressiveFrame = 0;
        // Other extensions share the start code, so the search goes on until one reads as a
        // picture coding extension. That first one decides.
        if (!ReadMpeg2PictureStructure(picture.subspan(at), nullptr, &progressiveFrame)) continue;
        // A progressive picture at 29.97 frames per second is film with 3:2 pulldown.
        if (progressiveFrame && header.m_fFrameRate == kFrameRate2997) {
          header.m_fFrameRate = 24.0;
          // 10,000,000 / 24, rounded. The record still says that the sequence is interlaced.
          header.m_rtFrameDuration = 416'667;
        }
        break;
      }
    }
    uint8_t xvYcc = 0;
    ReadMpeg2XvYccFlag(next, xvYcc);
    record.m_bXvYcc = xvYcc != 0;
  }
  Ratio aspect{header.m_nAspectX, header.m_nAspectY};
  // 1:1 stands for square samples and not for a square picture, so the aspect comes from the
  // picture size.
  if (aspect == Ratio{1, 1}) {
    const Ratio square = NormalizeAspectRatio(header.m_nWidth, header.m_nHeight, 1, 1);
    aspect = {square.x, square.y};
  }
  record.m_nCodec = m_bMpeg1Video ? QXVIDEOCODEC_MPEG1 : QXVIDEOCODEC_MPEG2;
  record.m_nProfile = header.m_nProfile;
  record.m_nLevel = header.m_nLevel;
  record.m_nWidth = header.m_nWidth;
  record.m_nHeight = header.m_nHeight;
  record.m_nAspectX = aspect.x;
  record.m_nAspectY = aspect.y;
  const Ratio display = ReduceRatio(aspect.x, aspect.y);
  record.m_nDisplayAspectX = display.x;
  record.m_nDisplayAspectY = display.y;
  record.m_fFrameRate = header.m_fFrameRate;
  record.m_rtFrameDuration = header.m_rtFrameDuration;
  record.m_nFrameDuration90k = header.m_nFrameDuration;
  record.m_nBitRate = header.m_nBitRate;
  record.m_nVbvBufferSize = header.m_nVbvSize;
  return true;
}

// The frame duration of the VUI (or its default), unless it gives no plausible frame rate: a
// time_scale of 2,000,000 with one tick per field says 1,000,000 frames per second. The rate is
// then measured from the time stamps (Parse does it), and stays 0 until it is.
void VideoAnalyzer::SetFrameDuration(StreamInfo& record, int64_t duration) {
  const double fps = FrameRateOf(duration);
  m_bRateFromTimeStamps = !IsPlausibleVuiFrameRate(fps);
  record.m_rtFrameDuration = m_bRateFromTimeStamps ? 0 : duration;
  record.m_fFrameRate = m_bRateFromTimeStamps ? 0.0 : fps;
}

// Describes H.264 from its SPS, with the SEI of the gathered access unit refining pulldown, frame
// duration and scan type. A sequence that does not parse leaves no record.
bool VideoAnalyzer::BuildH264(const CodecConfiguration& config, StreamInfo& record) {
  const AccessUnitInfo unit = ScanH264AccessUnit(m_gathered);
  H264SpsInfo sps;
  if (!ParseH264Sps(sps, AfterPrefix(config.m_sequence))) return false;
  record.m_bXvYcc = HasH264MarkerSei(unit);
  H264PicTimingInfo timing;
  const bool hasTiming = FindH264PicTiming(unit, sps, timing);
  if (hasTiming) {
    // In H.264 a pic_struct of 7 is frame doubling: the picture is shown for longer than the SPS
    // alone says. The mask makes the product even. This has to precede SetFrameDuration, which
    // reads the changed value.
    if (timing.m_nPicStruct == 7) {
      sps.frame_duration = (H264NumClockTs(7) * sps.frame_duration) & ~uint64_t{1};
    }
    m_nPulldownCode = PulldownOfPicStruct(timing.m_nPicStruct);
  }
  record.m_nProfile = H264ProfileCode(sps.profile_idc);
  record.m_nLevel = sps.level_idc;
  // The crop units follow the chroma format (ITU-T H.264 7.4.2.1.1).
  const PictureSize size = H264FrameSize(sps);
  record.m_nWidth = size.m_nWidth;
  record.m_nHeight = size.m_nHeight;
  record.m_bProgressive = sps.frame_mbs_only_flag != 0;
  // A cleared flag only allows field coding. Picture timing, where present, can still show that
  // the pictures are progressive; without it they count as interlaced.
  if (!sps.frame_mbs_only_flag) {
    if (hasTiming)
      record.m_bProgressive = IsProgressiveFromPicStruct(timing.m_nPicStruct, timing.m_nCtType);
    record.m_nInterlaceMode = sps.mb_adaptive_frame_field_flag ? 1 : 2;
  }
  SetFrameDuration(record, Truncate<int64_t>(static_cast<double>(sps.frame_duration)));
  // For H.264 and HEVC this field carries the time scale of the timing information.
  record.m_nFrameDuration90k = sps.time_scale;
  SetAspects(record,
             AspectOfVui(record.m_nWidth, record.m_nHeight,
                         sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag,
                         sps.aspect_ratio_idc, sps.sar_width, sps.sar_height, false));
  record.m_colour = ColourOfVui(sps);
  record.m_bColourInfo = true;
  return true;
}

bool VideoAnalyzer::BuildHevc(const CodecConfiguration& config, const HeaderBytes* vps,
                              StreamInfo& record) {
  const AccessUnitInfo unit = ScanHevcAccessUnit(m_gathered);
  HevcSpsInfo sps;
  if (!ParseHevcSps(sps, AfterPrefix(config.m_sequence))) return false;
  const HevcProfileTierLevel& general = sps.ptl.general;
  // A profile without a code of its own is recorded as Main.
  record.m_nProfile =
      HevcProfileCode(general.profile_idc, general.tier_flag != 0).value_or(kHevcMainProfileCode);
  record.m_nLevel = general.level_idc;
  // Both flags have to agree. With both at 0 the source is unspecified, and pic_struct alone
  // decides: anything other than 0 makes the stream interlaced.
  const bool interlacedSource =
      general.progressive_source_flag == 0 && general.interlaced_source_flag == 1;
  record.m_bProgressive = !interlacedSource && unit.m_nPicStruct == 0;
  uint32_t width = sps.pic_width_in_luma_samples;
  uint32_t height = sps.pic_height_in_luma_samples;
  if (sps.conformance_window_flag) {
    width = SubtractClamped(width, uint64_t{sps.conf_win_left_offset} + sps.conf_win_right_offset);
    height =
        SubtractClamped(height, uint64_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset);
  }
  // In interlaced HEVC each coded picture is taken as one field, so a height of 540 becomes 1080.
  // This follows the cropping, which applies to the single field.
  if (!record.m_bProgressive)
    height = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{height} * 2, UINT32_MAX));
  record.m_nWidth = width;
  record.m_nHeight = height;

  // Used when no timing information is present: 24 frames per second for progressive video and 30
  // for interlaced.
  int64_t duration = record.m_bProgressive ? 416'667 : 333'333;
  // A time scale of 0 would be a division by zero. One tick at a scale of 25 gives 400,000.
  if (sps.vui_timing_info_present_flag && sps.vui_time_scale != 0) {
    duration = MulDiv64(sps.vui_num_units_in_tick, kRefTimePerSecond, sps.vui_time_scale);
    record.m_nFrameDuration90k = sps.vui_time_scale;
  }
  HevcVpsInfo vpsInfo;
  // Read after the SPS timing, so where both are present the VPS wins.
  if (vps && ParseHevcVps(vpsInfo, AfterPrefix(*vps)) && vpsInfo.vps_timing_info_present_flag &&
      vpsInfo.vps_time_scale != 0) {
    duration = MulDiv64(vpsInfo.vps_num_units_in_tick, kRefTimePerSecond, vpsInfo.vps_time_scale);
    record.m_nFrameDuration90k = vpsInfo.vps_time_scale;
  }
  SetFrameDuration(record, duration);
  SetAspects(record,
             AspectOfVui(width, height,
                         sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag,
                         sps.aspect_ratio_idc, sps.sar_width, sps.sar_height, true));

  record.m_colour = ColourOfVui(sps);
  m_bHdr =
      IsHdrColour(record.m_colour.m_nColourPrimaries, record.m_colour.m_nTransferCharacteristics);
  // The HDR messages are read only when the colour description itself says HDR, so m_hdr stays
  // untouched for other streams.
  if (m_bHdr) {
    // Each message found overwrites what an earlier one said.
    const size_t slots = std::min<size_t>(unit.m_nSeiSlots, kMaxRecordedSei);
    // The limit above matters because first() must not be asked for more elements than the array
    // has.
    for (const Bytes sei : std::span(unit.m_aSei).first(slots)) {
      ParseHevcHdrSei(sei, record.m_colour.m_hdr);
    }
  }
  record.m_bColourInfo = true;
  return true;
}

}  // namespace qx::ts
