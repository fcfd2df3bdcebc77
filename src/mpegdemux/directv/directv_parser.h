// The demultiplexer of DirecTV transport streams: 130-byte packets without a sync byte, whose
// streams are told apart by a 12-bit service channel id (SCID). Its program table, on SCID 1, has
// the layout of an ISO/IEC 13818-1 program map section.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/demux.h"
#include "qx/records.h"

namespace qx {

inline constexpr uint32_t kNoScid = UINT32_MAX;

struct DirecTVStreamEntry {
  uint32_t m_nScid = 0;
  uint8_t m_nStreamType = 0;  // 2 MPEG-2 video, 27 H.264, 3 MPEG audio, 15 AAC, 128, 129 AC-3, 255.
  bool m_bVideo = false;
};

/// The ratings of an ATSC content advisory descriptor (tag 0x87).
struct ContentAdvisoryInfo {
  struct Region {
    uint32_t m_nDimensionCount = 0;
    std::array<uint32_t, 10> m_aValues{};  // The rating value per dimension index.
    bool operator==(const Region&) const = default;
  };
  uint32_t m_nRegionCount = 0;
  std::array<Region, 5> m_aRegions{};
  bool m_bChanged = false;  // The last parse changed a stored value.
};

class CDirecTVParser final : public CPDemux {
 public:
  CDirecTVParser() { Reset(0); }

  /// Reads the first and the last 520,000 bytes of the file: the program table and, for the
  /// selected SCIDs, a record each and the time range.
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;

  /// Clears what a parse found, but not the selections, the frame durations, the section being
  /// collected or the advisory record.
  void Reset(int64_t time) override;

  int32_t GetVideoStreamCount() const;
  int32_t GetAudioStreamCount() const;
  /// The SCID of the n-th (from 1) video or other stream in table order; 0 when there is none.
  uint32_t GetVideoScid(int32_t n) const;
  uint32_t GetAudioScid(int32_t n) const;

  /// kNoScid selects none.
  void SetVideoScid(uint32_t scid) { m_nSelectedVideoScid = scid; }
  void SetAudioScid(uint32_t scid) { m_nSelectedAudioScid = scid; }

  void GetTimeRange(TimeInfo* out) const;
  const ContentAdvisoryInfo& Advisory() const { return m_advisory; }

  /// Feeds pieces of any size of a stream whose first piece starts at a packet: whole packets go
  /// through the packet loop, and a packet cut by the end of a piece waits for the next one. It
  /// may be called from any thread. The detector does not use it: it parses whole files.
  void Feed(Bytes data);

  /// Reads the first H.264 sequence parameter set in `data` into the video record. The packet
  /// loop does not use it: a DirecTV file's video is described only when it is MPEG-2.
  bool AnalyzeH264Video(Bytes data);

 private:
  struct PesState {
    bool m_bPending = false;  // A header was cut off at the end of a packet.
    ByteVector m_pending;
  };
  enum StreamIndex { kAudioPes = 0, kVideoPes = 1 };

  void WalkPackets(Bytes data, size_t from);
  void OnProgramTablePacket(Bytes packet);
  bool ParseProgramSection();
  bool ParseContentAdvisory(Bytes descriptor);
  void OnVideoPacket(Bytes packet);
  void OnAudioPacket(Bytes packet);
  Bytes Examined(Bytes packet, ByteVector& carry, ByteVector& storage);
  uint8_t StreamCodeOf(uint32_t scid) const;
  bool ReadSequenceHeader(Bytes data);
  // Offers the bytes at a start code to the PES header reader; false when it refuses them.
  bool ReadPesHeader(StreamIndex index, Bytes data);
  void NoteTime(StreamIndex index, int64_t time);
  void AnalyzeAudioFrame(Bytes data, uint8_t code);

  std::array<DirecTVStreamEntry, 128> m_streams{};
  int32_t m_nStreamCount = 0;
  uint32_t m_nVideoScid = kNoScid;
  uint32_t m_nAudioScid = kNoScid;
  bool m_bVideoAnalysed = false;
  bool m_bAudioAnalysed = false;
  StreamInfo m_videoInfo;
  StreamInfo m_audioInfo;
  std::array<PesState, 2> m_pes{};
  ByteVector m_audioCarry;
  ByteVector m_videoCarry;
  uint32_t m_nSelectedVideoScid = kNoScid;
  uint32_t m_nSelectedAudioScid = kNoScid;
  int64_t m_nAudioPesLength = 0;
  int64_t m_nAudioPesBytes = 0;
  ByteVector m_section;
  ContentAdvisoryInfo m_advisory;
  // 90 kHz; -1 when none.
  int64_t m_ptsFirstAudio = -1;
  int64_t m_ptsFirstVideoTicks = -1;
  int64_t m_ptsLastAudio = -1;
  int64_t m_ptsLastVideo = -1;
  uint32_t m_nVideoFrameDuration = UINT32_MAX;  // 100 ns.
  uint32_t m_nAudioFrameDuration = UINT32_MAX;
  std::mutex m_feedLock;
  ByteVector m_feedPartial;  // Of a packet that the last fed piece cut off.
};

}  // namespace qx
