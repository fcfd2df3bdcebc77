// The audio record of a transport stream's selected audio PID, from the first frame header that
// its PES payload shows: MPEG audio, AAC in ADTS or LATM, AC-3 and E-AC-3, DTS and DTS-HD,
// TrueHD, and the LPCM of Blu-ray and of a "PCM" registration.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/stream_info.h"
#include "mpegdemux/transport/program_table.h"
#include "mpegdemux/transport/ts_packet.h"

namespace qx::ts {

/// What the PMT says of the selected audio.
struct AudioContext {
  uint32_t m_nPid = 0;
  uint32_t m_nStreamType = 0;
  bool m_bRegistration = false;
  std::optional<RegisteredPcm> m_pcm;
};

class AudioAnalyzer {
 public:
  /// Looks at this packet's payload after the previous one's; a record once a header was read.
  std::optional<StreamInfo> AnalyzeAudioPacket(const TsPacket& packet, const AudioContext& context);

  /// The record from the frame gathered so far, when the packets of the PID ran out before it was
  /// whole (E-AC-3 and DTS, whose frames are gathered); null otherwise.
  std::optional<StreamInfo> Finish(const AudioContext& context);

  /// 100 ns; -1 until a record sets it.
  int64_t FrameDuration() const { return m_rtFrameDuration; }

 private:
  std::optional<StreamInfo> Build(Bytes examined, const AudioContext& context);
  std::optional<StreamInfo> BuildMpegAudioRecord();
  std::optional<StreamInfo> BuildGatheredRecord(uint32_t streamType, bool whole);
  void KeepFrom(size_t at);
  std::optional<StreamInfo> BuildAdtsRecord(Bytes data);
  std::optional<StreamInfo> BuildLatmRecord(Bytes data);
  std::optional<StreamInfo> BuildAc3Record(Bytes frame);
  std::optional<StreamInfo> BuildDtsRecord(Bytes frame);
  std::optional<StreamInfo> BuildDtsHdRecord(Bytes data);
  std::optional<StreamInfo> BuildHdmvLpcmRecord(Bytes data);
  std::optional<StreamInfo> BuildRegisteredPcmRecord(const RegisteredPcm& pcm);
  std::optional<StreamInfo> BuildTrueHdRecord(Bytes data);

  bool m_bStarted = false;
  ByteVector m_previous;   // The payload of the packet before.
  ByteVector m_mpegAudio;  // MPEG audio from the first header candidate on.
  ByteVector m_gathered;   // E-AC-3 and DTS from the first PES start or header candidate on.
  int64_t m_rtFrameDuration = -1;
};

}  // namespace qx::ts
