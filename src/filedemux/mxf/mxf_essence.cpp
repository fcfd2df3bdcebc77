// The first picture element of an MXF file: its H.264 or HEVC parameter sets
// and SEI messages.
#include <memory>

#include "esparse/bits/start_code.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/nal.h"
#include "esparse/video/sei.h"
#include "filedemux/mxf/mxf_demux.h"

namespace qx {
namespace {

// Calls `unit` with each NAL unit of the element from its 00 00 01 up to the
// next start code (a zero byte before that included). The last unit's end is
// not known, so it is left out.
template <class Unit>
void ForEachNalUnit(Bytes data, Unit&& unit) {
  size_t previous = kNotFound;
  for (size_t at = FindStartCode(data); at != kNotFound && at + 4 < data.size();
       at = FindStartCode(data, at + 4)) {
    if (previous != kNotFound && at > previous + 4) unit(data.subspan(previous, at - previous));
    previous = at;
  }
}

// A unit that does not fit wholly into the header bytes is left out.
void AppendWhole(HeaderBytes& header, Bytes unit) {
  if (header.size() + unit.size() <= HeaderBytes::kCapacity) header.Append(unit);
}

Bytes AfterPrefix(Bytes unit) { return Tail(unit, sizeof kStartCodePrefix); }

bool AnalyzeH264(Bytes data, StreamInfo& video, QXPULLDOWN& pulldown) {
  ForEachNalUnit(data, [&](Bytes unit) {
    const uint8_t type = H264NalTypeOf(unit[3]);
    if (type == kH264NalSps) AppendWhole(video.m_aSequenceHeader, unit);
    if (type == kH264NalPps) AppendWhole(video.m_aPictureHeader, unit);
  });
  const auto sps = std::make_unique<H264SpsInfo>();
  if (!ParseH264Sps(*sps, AfterPrefix(video.m_aSequenceHeader.View()))) return false;

  if (const uint32_t profile = H264ProfileCode(sps->profile_idc); profile != kUnknownProfileCode) {
    video.m_nProfile = profile;
  }
  video.m_nLevel = sps->level_idc;
  if (!video.m_bProgressive) video.m_nInterlaceMode = sps->mb_adaptive_frame_field_flag ? 1 : 2;
  video.m_bColourInfo = true;
  video.m_colour = ColourOfVui(*sps);

  const AccessUnitInfo unit = ScanH264AccessUnit(data);
  video.m_bXvYcc = HasH264MarkerSei(unit);
  H264PicTimingInfo timing;
  if (FindH264PicTiming(unit, *sps, timing)) {
    // Frame doubling and tripling (H.264 Table D-1): the descriptor's rate
    // counts the repeats.
    if (const QXPULLDOWN repeat = PulldownOfPicStruct(timing.m_nPicStruct)) {
      pulldown = repeat;
      video.m_fFrameRate /= repeat == QXPULLDOWN_FRAME_DOUBLING ? 2 : 3;
    }
  }
  return true;
}

bool AnalyzeHevc(Bytes data, StreamInfo& video) {
  HdrSeiInfo hdr;
  bool hasHdr = false;
  ForEachNalUnit(data, [&](Bytes unit) {
    switch (HevcNalTypeOf(unit[3])) {
      case kHevcNalVps: AppendWhole(video.m_aVps, unit); break;
      case kHevcNalSps: AppendWhole(video.m_aSequenceHeader, unit); break;
      case kHevcNalPps: AppendWhole(video.m_aPictureHeader, unit); break;
      case kHevcNalPrefixSei:
      case kHevcNalSuffixSei: hasHdr |= ParseHevcHdrSei(AfterPrefix(unit), hdr); break;
      default: break;
    }
  });
  const auto sps = std::make_unique<HevcSpsInfo>();
  if (!ParseHevcSps(*sps, AfterPrefix(video.m_aSequenceHeader.View()))) return false;

  const HevcProfileTierLevel& general = sps->ptl.general;
  if (const auto profile = HevcProfileCode(general.profile_idc, general.tier_flag)) {
    video.m_nProfile = *profile;
  }
  video.m_nLevel = general.level_idc;
  video.m_bColourInfo = true;
  video.m_colour = ColourOfVui(*sps);
  if (hasHdr) video.m_colour.m_hdr = hdr;
  return true;
}

}  // namespace

bool AnalyzeMxfPictureElement(Bytes value, StreamInfo& video, QXPULLDOWN& pulldown) {
  video.m_aSequenceHeader = {};
  video.m_aPictureHeader = {};
  video.m_aVps = {};
  if (value.size() < 5) return false;
  switch (video.m_nCodec) {
    case QXVIDEOCODEC_H264: return AnalyzeH264(value, video, pulldown);
    case QXVIDEOCODEC_HEVC: return AnalyzeHevc(value, video);
    default: return false;
  }
}

}  // namespace qx
