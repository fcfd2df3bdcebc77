#pragma once

#include <cstdint>

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "base/input_stream.h"
#include "base/pointer_list.h"
#include "base/stream_info.h"
#include "qx/enums.h"

namespace qx {

/// The streams that a container names as its main ones; 0 stands for the first of the kind.
struct DefaultStreamIds {
  uint32_t video = 0;
  uint32_t audio = 0;
};

/// The streams that the host asked for.
struct StreamSelection {
  uint32_t m_nVideoId = 0;
  uint32_t m_nAudioId = 0;
  uint32_t m_nVideoType = 0;
  uint32_t m_nAudioType = 0;

  static StreamSelection From(const TrackSelection& tracks) {
    return {tracks.m_nVideoId, tracks.m_nAudioId, tracks.m_nVideoType, tracks.m_nAudioType};
  }

  bool HasVideo() const { return static_cast<int32_t>(m_nVideoId) > 0; }
  bool HasAudio() const { return static_cast<int32_t>(m_nAudioId) > 0; }
};

/// One packet or frame that CPDemux::ParsePackets found.
struct PacketInfo {
  bool m_bHasPts = false;
  int64_t m_ptsPacket = 0;  // 90 kHz.
  uint32_t m_nStreamID = 0;
  uint32_t m_nSubStreamID = 0;  // Of private stream 1.
  Bytes m_packet;               // With its header; borrowed.
  uint32_t m_nHeaderSize = 0;
  bool m_bDiscontinuity = false;
};

using PacketList = CPointerList<PacketInfo>;

inline constexpr float kNoKeyFrameInterval = -1.0F;

/// A demultiplexer: it reads one container and reports a StreamInfo for each stream.
class CPDemux {
 public:
  virtual ~CPDemux() = default;

  /// Reads from the stream's position on. Without `streams` only the container's own tables are
  /// built. `ids` may be null.
  virtual bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) = 0;

  /// Splits a piece of the file into packets and answers the bytes consumed. `interrupted` is set
  /// when the stream cannot go on without a Reset. Either pointer may be null.
  virtual size_t ParsePackets(Bytes /*data*/, PacketList* /*packets*/, bool* /*interrupted*/) {
    return 0;
  }

  /// Looks for streams in a further piece of the file.
  virtual bool ProbeBuffer(Bytes /*data*/, StreamList* /*streams*/) { return true; }

  /// Prepares ParsePackets for data that starts at `time` (100 ns).
  virtual void Reset(int64_t /*time*/) {}

  /// Whether a DVD-VR real-time data information pack was met.
  virtual bool HasRdiPack() const { return false; }

  virtual QXPULLDOWN GetPulldownMode() const { return QXPULLDOWN_NONE; }

  /// The longest distance between two key pictures, in seconds.
  virtual float GetMaxKeyFrameInterval() const { return kNoKeyFrameInterval; }

  int64_t GetFirstVideoPts() const { return m_ptsFirstVideo; }

 protected:
  int64_t m_ptsFirstVideo = kNoTime;  // Each demultiplexer has its own unit.
};

}  // namespace qx
