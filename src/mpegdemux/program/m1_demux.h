#pragma once

#include "base/demux.h"
#include "mpegdemux/program/program_records.h"

namespace qx {

/// The demultiplexer of MPEG-1 system streams (ISO/IEC 11172-1), also those of Video CDs. Parse
/// describes one video stream and the first MPEG audio stream (AC-3 records may come before it),
/// and reports the default streams of the first system header when records name them.
class M1Demux final : public CPDemux {
 public:
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;
  size_t ParsePackets(Bytes data, PacketList* packets, bool* interrupted) override;

  std::optional<int64_t> GetStartPts() const {
    return m_bStartFound ? std::optional(m_ptsStart) : std::nullopt;
  }

 private:
  struct ChunkScan {
    StartTimes times;
    double frameRate = 29.97;  // For the temporal_reference correction.
    uint32_t videoId = 0;      // Candidates: the streams that records were looked for in.
    uint32_t audioId = 0;
    bool videoSeen = false;
    bool audioSeen = false;
    MpegAudioHeaderSearches audio;
  };

  void ScanChunk(Bytes chunk, StreamList* streams, DefaultStreamIds* ids, ChunkScan& scan);
  void ScanVideoPacket(uint32_t id, Bytes packet, size_t payload, Bytes toChunkEnd,
                       const std::optional<int64_t>& pts, StreamList* streams, ChunkScan& scan);
  void ScanAudioPacket(uint32_t id, Bytes packet, size_t payload, Bytes toChunkEnd,
                       const std::optional<int64_t>& pts, StreamList* streams, ChunkScan& scan);
  std::optional<StreamInfo> BuildVideoRecord(uint32_t id, Bytes data);

  int64_t m_ptsStart = 0;
  bool m_bVideoRecord = false;
  bool m_bAudioRecord = false;  // An MPEG audio record: no further audio record is looked for.
  bool m_bStartFound = false;
};

}  // namespace qx
