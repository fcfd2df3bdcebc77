// The demultiplexer of MXF files (SMPTE ST 377-1): the essence descriptors of the header
// metadata, and the parameter sets of the first H.264 or HEVC picture.
#pragma once

#include <cstdint>

#include "base/demux.h"
#include "qx/records.h"

namespace qx {

class MXFDemux final : public CPDemux {
 public:
  MXFDemux() { m_ptsFirstVideo = 0; }

  /// Walks the KLV items from the header partition on, from the stream's position, until the
  /// descriptors and the first picture element have been seen. `ids` chooses which picture and
  /// sound descriptor (counted from 1; 0 for each) fills the time record. True when a picture or
  /// sound descriptor was met.
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;

  QXPULLDOWN GetPulldownMode() const override { return m_nPulldownMode; }

  /// The end times and frame durations of the descriptors; false, with `out` cleared, when
  /// none was recorded.
  bool GetTimeRange(TimeInfo* out) const;

 private:
  friend class MxfWalk;

  QXPULLDOWN m_nPulldownMode = QXPULLDOWN_NONE;
  bool m_bTimeValid = false;
  TimeInfo m_timeInfo;
  // Only the first sound descriptor yields a record, which then stands for all of them.
  bool m_bSingleAudioRecord = true;
};

/// What the first picture element of an MXF file tells of its H.264 or HEVC stream: the parameter
/// sets, profile, level, colour and HDR metadata go into `video`, frame doubling or tripling of
/// the picture timing into `pulldown`. `value` is the element's value, or its first part. True
/// when a sequence parameter set was parsed.
bool AnalyzeMxfPictureElement(Bytes value, StreamInfo& video, QXPULLDOWN& pulldown);

}  // namespace qx
