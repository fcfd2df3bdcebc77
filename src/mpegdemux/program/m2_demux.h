#pragma once

#include <memory>

#include "base/demux.h"
#include "mpegdemux/program/program_records.h"

namespace qx {

/// The demultiplexer of MPEG-2 program streams of every kind: plain, SVCD, DVD-Video, DVD-VR, and
/// MPEG-1 or MPEG-4 Part 2 video in MPEG-2 packs. Parse reads the head of the stream and describes
/// its video, MPEG audio, AC-3, DTS and LPCM streams; the time range comes from the time scans.
class M2Demux final : public CPDemux {
 public:
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;
  size_t ParsePackets(Bytes data, PacketList* packets, bool* interrupted) override;
  bool ProbeBuffer(Bytes data, StreamList* streams) override;
  void Reset(int64_t time) override;
  bool HasRdiPack() const override { return m_bRdiSeen; }

  /// The smaller of the first video and audio time stamps (90 kHz), when Parse found one.
  std::optional<int64_t> GetStartPts() const {
    return m_bStartFound ? std::optional(m_ptsStart) : std::nullopt;
  }

 private:
  struct ChunkScan {
    bool probe = false;  // ProbeBuffer: no RDI, no joining, no times, no configuration copy.
    StartTimes times;
    uint32_t lastVideoId = 0;  // Of the last record built of the kind.
    uint32_t lastAudioId = 0;
    MpegAudioHeaderSearches audio;
  };

  void ScanChunk(Bytes chunk, StreamList& streams, ChunkScan& scan);
  void ReadRdiPack(Bytes packet);
  /// From `data`, the bytes at the record candidate of a packet of `streamId`.
  std::optional<StreamInfo> BuildRecord(uint32_t streamId, Bytes data, bool probe);
  std::optional<StreamInfo> BuildVideoRecord(uint32_t streamId, Bytes data, bool probe);
  void KeepSplitHeader(Bytes header);

  int64_t m_ptsStart = 0;
  bool m_bVideoSeen = false;
  bool m_bAudioSeen = false;
  bool m_bStartFound = false;
  int64_t m_ptsOffset = 0;  // 90 kHz; added to the time stamps of ParsePackets.
  int64_t m_nLastScr = 0;   // 27 MHz.
  bool m_bMpeg4Video = false;
  bool m_bNoSequenceExtension = false;  // The video is MPEG-1.
  bool m_bDiscontinuity = false;
  bool m_bStopped = true;
  bool m_bRdiSeen = false;
  uint32_t m_nRdiAspectX = 0;
  uint32_t m_nRdiAspectY = 0;
  ByteVector m_splitHeader;  // The start of a sequence header cut off at the end of a payload.
};

}  // namespace qx
