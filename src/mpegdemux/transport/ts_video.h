// The video record of a transport stream's selected video PID: its elementary-stream bytes are
// gathered from the first sequence-level header on until there are enough for the sequence and
// picture headers of the first access unit (MPEG-2 video, H.264 or HEVC).
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/stream_info.h"
#include "esparse/common/codec_config.h"
#include "mpegdemux/transport/ts_packet.h"
#include "qx/enums.h"

namespace qx::ts {

/// What the PMT says of the selected video.
struct VideoContext {
  uint32_t m_nPid = 0;
  uint32_t m_nStreamType = 0;
  bool m_bMvcSeparatePid = false;  // The PMT lists an MVC stream of its own.
};

class VideoAnalyzer {
 public:
  /// Gathers the packet's payload; a record once the headers were read.
  std::optional<StreamInfo> AnalyzeVideoPacket(const TsPacket& packet, const VideoContext& context);

  QXPULLDOWN PulldownCode() const { return m_nPulldownCode; }
  bool IsHdr() const { return m_bHdr; }
  /// 100 ns; -1 until a record sets it.
  int64_t FrameDuration() const { return m_rtFrameDuration; }
  /// The record's stream states no plausible frame rate: it is to be measured from the time
  /// stamps of the first pictures.
  bool RateFromTimeStamps() const { return m_bRateFromTimeStamps; }

  /// Bytes that are analysed once gathered.
  static constexpr size_t kAnalysisSize = 1880;

 private:
  void AssembleMpegVideoHeaders();
  std::optional<StreamInfo> Analyze(const VideoContext& context);
  // Each fills the codec's fields of the record; false when its parameter set does not parse.
  bool BuildMpeg2(const CodecConfiguration& config, StreamInfo& record);
  bool BuildH264(const CodecConfiguration& config, StreamInfo& record);
  bool BuildHevc(const CodecConfiguration& config, const HeaderBytes* vps, StreamInfo& record);
  void SetFrameDuration(StreamInfo& record, int64_t duration);

  ByteVector m_head;      // Payload kept while no sequence-level header was met.
  ByteVector m_gathered;  // From the first sequence-level header on.
  ByteVector m_spare;     // MPEG-2: sequence header, GOP start code and the first picture.
  bool m_bSequenceHeaderSeen = false;
  bool m_bPictureSeen = false;
  bool m_bVpsFound = false;
  bool m_bSubsetSpsSeen = false;
  bool m_bMpeg1Video = false;
  QXPULLDOWN m_nPulldownCode = QXPULLDOWN_NONE;
  bool m_bHdr = false;
  bool m_bRateFromTimeStamps = false;
  int64_t m_rtFrameDuration = -1;
};

}  // namespace qx::ts
