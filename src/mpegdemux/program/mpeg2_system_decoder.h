#pragma once

#include <memory>

#include "mpegdemux/program/system_decoder.h"

namespace qx {

/// The kind of audio stored under an audio index.
enum MpegAudioKind : uint32_t {
  kAudioKindNone = 0,
  kAudioKindAc3 = 1,
  kAudioKindMpeg = 2,
  kAudioKindLpcm = 4,
  kAudioKindDts = 5,
};

/// The PCM format of a DVD LPCM sub-stream, as a WAVEFORMATEX states it.
struct LpcmFormat {
  uint16_t m_nFormatTag = 1;
  uint16_t m_nChannels = 0;
  uint32_t m_nSamplesPerSec = 0;
  uint32_t m_nAvgBytesPerSec = 0;
  uint16_t m_nBlockAlign = 0;
  uint16_t m_nBitsPerSample = 0;
};

/// The frames of one private-stream-1 audio sub-stream that its headers announced.
struct PrivateAudioInfo {
  bool m_bRestart = false;  // The next sub-stream header starts the record afresh.
  uint32_t m_nFrames = 0;   // Announced and not yet handed out.
  uint32_t m_nOffset = 0;   // Of the next frame to hand out, in the loaded bytes.
  int64_t m_rtNext = -1;    // 100 ns: the next frame's, stepped from the last one handed out.
  std::optional<LpcmFormat> m_format;
};

/// The system decoder of ISO/IEC 13818-1 program streams: MPEG-1/2 or MPEG-4 Part 2 video, MPEG
/// audio, and AC-3, DTS and DVD LPCM in private stream 1, whose frames are counted from their
/// sub-stream headers.
class MPEG2SystemDec_c final : public MpegSystemDecoder {
 public:
  static constexpr int kPrivateStreams = 8;
  static constexpr uint32_t kLpcmFrameDuration = 16'666;  // 1/600 s in 100 ns.

  MPEG2SystemDec_c();

  void Reset() override;
  void Flush() override { ClearStreams(); }
  bool ParsePacket() override;
  bool GetNextUnit(MpegUnitInfo& unit) override;

  /// Video units are VOPs and VOLs of MPEG-4 Part 2. Set before Reset.
  void SetMpeg4Video(bool mpeg4) { m_bMpeg4Video = mpeg4; }

  MpegAudioKind GetAudioKind() const { return m_aAudioKind[m_nAudioIndex]; }

  /// From now on only audio of this kind is kept, for a reader of one stream: MPEG audio and the
  /// sub-streams of private stream 1 share their indexes. Reset keeps the choice.
  void KeepOnlyAudioKind(MpegAudioKind kind) { m_keptAudioKind = kind; }
  uint32_t GetPrivateFrameCount(int32_t index) const;
  std::optional<LpcmFormat> GetLpcmFormat(int32_t index) const;

 private:
  struct SelectedVideoEntry {
    uint32_t m_nPosition = 0;
    bool m_bSelected = false;
  };

  bool HandleEndCode() override { return false; }
  bool HandlePackHeader() override;
  void SetStateFrom(uint32_t code) override;
  void ClearStreams() override;

  void ParsePrivateStream1(Bytes packet, size_t payloadOffset, std::optional<int64_t> time);
  bool NextMpeg4VideoUnit(MpegUnitInfo& unit);
  bool NextPrivateAudioUnit(MpegUnitInfo& unit);
  bool SelectedVideoAt(int64_t position) const;
  bool DropsAudioKind(MpegAudioKind kind) const {
    return m_keptAudioKind != kAudioKindNone && kind != m_keptAudioKind;
  }

  MpegAudioKind m_keptAudioKind = kAudioKindNone;

  std::array<std::array<SelectedVideoEntry, kTimeStamps>, kVideoStreams> m_aSelectedVideo{};
  int32_t m_nSelectedCount = 0;
  std::array<MpegAudioKind, kAudioStreams> m_aAudioKind{};
  std::array<std::unique_ptr<PrivateAudioInfo>, kPrivateStreams> m_apPrivateInfo;
  bool m_bMpeg4Video = false;
  uint32_t m_nAc3FrameDuration = 0;  // 100 ns.
  uint32_t m_nDtsFrameDuration = 0;
  bool m_bSelectedPacket = false;
};

}  // namespace qx
