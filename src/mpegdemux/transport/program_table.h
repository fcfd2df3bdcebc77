// The program association and program map tables of ISO/IEC 13818-1 (2.4.4), as far as a
// transport stream's programs and elementary streams are listed from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "base/demux.h"
#include "mpegdemux/transport/ts_packet.h"

namespace qx::ts {

// stream_type values (ISO/IEC 13818-1 table 2-34 and the private ones that Blu-ray and ATSC use).
inline constexpr uint32_t kStreamMpeg1Video = 0x01;
inline constexpr uint32_t kStreamMpeg2Video = 0x02;
inline constexpr uint32_t kStreamMpeg1Audio = 0x03;
inline constexpr uint32_t kStreamMpeg2Audio = 0x04;
inline constexpr uint32_t kStreamPrivatePes = 0x06;
inline constexpr uint32_t kStreamAdts = 0x0F;
inline constexpr uint32_t kStreamLatm = 0x11;
inline constexpr uint32_t kStreamH264 = 0x1B;
inline constexpr uint32_t kStreamMvc = 0x20;
inline constexpr uint32_t kStreamHevc = 0x24;
inline constexpr uint32_t kStreamHevcRegistered = 0x27;
inline constexpr uint32_t kStreamHdmvLpcm = 0x80;  // MPEG-2 video without a registration.
inline constexpr uint32_t kStreamAc3 = 0x81;
inline constexpr uint32_t kStreamDts = 0x82;
inline constexpr uint32_t kStreamTrueHd = 0x83;
inline constexpr uint32_t kStreamBlurayEac3 = 0x84;  // Blu-ray's Dolby Digital Plus.
inline constexpr uint32_t kStreamDtsHdMa = 0x85;
inline constexpr uint32_t kStreamDtsHd = 0x86;     // Also SCTE 35 splice data under "CUEI".
inline constexpr uint32_t kStreamAtscEac3 = 0x87;  // ATSC A/52 Annex G.
inline constexpr uint32_t kStreamDtsExpress = 0xA2;

inline constexpr size_t kMaxPrograms = 32;
inline constexpr size_t kMaxStreams = 16;

struct TsStreamEntry {
  uint32_t m_nPid = 0;
  uint32_t m_nStreamType = 0;  // After the descriptors' rewriting.
  bool m_bVideo = false;
  bool m_bAudio = false;
};

struct TsProgramEntry {
  uint32_t m_nPmtPid = 0;
  int32_t m_nVideoCount = 0;
  int32_t m_nAudioCount = 0;
  int32_t m_nStreamCount = 0;
  std::array<TsStreamEntry, kMaxStreams> m_aStreams{};
  bool m_bPmtParsed = false;
  bool m_bRegistration = false;  // The PMT carries a registration descriptor.

  /// The streams that the PMT lists.
  std::span<const TsStreamEntry> Streams() const {
    return std::span(m_aStreams).first(static_cast<size_t>(m_nStreamCount));
  }
};

/// What a "PCM" registration descriptor of a private-data stream states.
struct RegisteredPcm {
  uint8_t m_nChannels = 0;
  uint32_t m_nSampleRate = 0;
  uint8_t m_nBitsPerSample = 0;
};

/// Whether a stream type is video and whether it is audio. 0x80 is audio only after a registration
/// descriptor, 0x06 only after a "PCM" one.
struct StreamClass {
  bool m_bVideo = false;
  bool m_bAudio = false;
};
StreamClass ClassifyStreamType(uint32_t streamType, bool registration, bool pcmRegistration);

/// The programs that the PAT lists, in each version of it that lists one, and the streams of
/// their PMTs.
class ProgramTable {
 public:
  /// Feeds a packet of PID 0 until a PAT section is gathered; true once one that lists a program
  /// has been parsed. Once one has, only a section of another version_number is read again.
  bool OnPatPacket(const TsPacket& packet);

  /// Parses the PMT section that starts in this packet, for program `index`. `selection`, when
  /// given, takes the stream types of the PIDs it names.
  bool ParsePmtSection(size_t index, const TsPacket& packet, StreamSelection* selection);

  /// Whether a parsed PMT lists `videoPid` as video (when it is 1 or more), or else `audioPid` as
  /// audio.
  bool IsListedStream(int64_t videoPid, int64_t audioPid) const;

  /// Whether a parsed PMT that lists `pid` carries a registration descriptor.
  bool HasRegistrationFor(uint32_t pid) const;

  /// The first program with this PMT PID.
  TsProgramEntry* FindProgram(uint32_t pmtPid);
  const TsProgramEntry* FindProgram(uint32_t pmtPid) const;
  bool AnyPmtPending() const;
  /// The first program whose PMT was parsed.
  const TsProgramEntry* FirstParsedProgram() const;

  std::span<TsProgramEntry> Programs() { return std::span(m_aPrograms).first(m_nProgramCount); }
  std::span<const TsProgramEntry> Programs() const {
    return std::span(m_aPrograms).first(m_nProgramCount);
  }

  // What the descriptors of the parsed PMTs told.
  bool m_bRegistration = false;  // Some parsed PMT carries a registration descriptor.
  std::optional<RegisteredPcm> m_pcmRegistration;
  bool m_bMvcStreamType = false;  // The last parsed PMT lists an MVC stream.

 private:
  bool ParsePatSection(Bytes section);
  /// What a program's or a stream's descriptors say; the stream type as they rewrite it.
  struct Descriptors {
    uint32_t m_nStreamType = 0;
    bool m_bRegistration = false;
    bool m_bHdmv = false;        // format_identifier "HDMV" (Blu-ray).
    bool m_bSpliceInfo = false;  // format_identifier "CUEI" (SCTE 35).
  };
  Descriptors ParseDescriptors(Bytes descriptors, uint32_t streamType);
  void ResetPatGathering() {
    m_nPatSectionLength = 0;
    m_nPatBytes = 0;
  }

  static constexpr size_t kPatCapacity = 4096;
  static constexpr size_t kPatGatherLimit = 3908;  // Beyond it, a further payload might not fit.

  std::optional<uint8_t> m_nPatVersion;  // Of the PAT parsed last.
  int32_t m_nPatSectionLength = 0;
  size_t m_nPatBytes = 0;
  std::array<uint8_t, kPatCapacity> m_aPatSection{};
  size_t m_nProgramCount = 0;
  std::array<TsProgramEntry, kMaxPrograms> m_aPrograms{};
};

}  // namespace qx::ts
