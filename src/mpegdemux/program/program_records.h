// The stream records that both program-stream demultiplexers build from the first bytes of an
// elementary stream, and the bookkeeping of the time stamps they start with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/demux.h"
#include "base/stream_info.h"
#include "esparse/systems/pes.h"

namespace qx {

/// The record of the `length`-byte MPEG-1 packet or MPEG-2 PES packet that begins `data`, from
/// what its header reader found in `pes`: time stamp, stream id, header size and the bytes.
PacketInfo PacketRecordOf(Bytes data, const PesHeaderInfo& pes, uint64_t length);

/// MPEG audio from the header at the start of `data`.
std::optional<StreamInfo> BuildMpegAudioRecord(uint32_t streamId, Bytes data);

/// The search of one MPEG audio stream for its first header that the next header confirms, over
/// the payloads of its packets joined: a payload may begin inside a frame, where any two bytes
/// can look like a sync, and a frame may run on into the next packet.
class MpegAudioHeaderSearch {
 public:
  /// Adds the payload of the stream's next packet. Answers the bytes from the first confirmed
  /// header on (valid until the next call), or nothing while no header is confirmed yet.
  std::optional<Bytes> Add(Bytes payload);

 private:
  ByteVector m_pending;  // From the first sync that the bytes so far could not rule out.
};

/// One search for each MPEG audio stream id, 0xC0 to 0xDF.
using MpegAudioHeaderSearches = std::array<MpegAudioHeaderSearch, 32>;

/// AC-3 in private stream 1, from the first sync at or after `from` in `data`.
std::optional<StreamInfo> BuildAc3Record(Bytes data, size_t from);

/// DTS in private stream 1, from the first core sync at or after `from` in `data`.
std::optional<StreamInfo> BuildDtsRecord(Bytes data, size_t from);

/// DVD LPCM in private stream 1; `data` begins with the sub-stream id.
std::optional<StreamInfo> BuildLpcmRecord(Bytes data);

/// The first offset from `from` on where an MPEG audio sync stands with its header whole.
size_t FindMpegAudioSync(Bytes data, size_t from);

/// Whether `streams` holds a record of `kind` (any kind when not given) with this stream id.
bool HoldsRecord(const StreamList& streams, uint32_t streamId,
                 std::optional<QXSTREAMKIND> kind = std::nullopt);

/// The first video and audio time stamps (90 kHz) of the head of a program stream.
class StartTimes {
 public:
  /// The first video time stamp is that of the first picture in display order: the time stamp of
  /// the packet less temporal_reference frames, when the GOP that `video` begins is closed.
  /// Later ones only lower it. Answers the first video time stamp when this was the first.
  std::optional<int64_t> AddVideo(int64_t pts, Bytes video, int64_t ticksPerFrame);
  void AddAudio(int64_t pts);

  /// The smaller of the two, or the one that was found.
  std::optional<int64_t> Start() const;

 private:
  std::optional<int64_t> m_video;
  std::optional<int64_t> m_audio;
};

/// The chunks in which the demultiplexers read the head of a stream.
inline constexpr size_t kProgramChunkSize = 655'360;
inline constexpr int kMaxProgramChunks = 11;
/// Fewer bytes than this at the end of a chunk are not scanned.
inline constexpr size_t kMinScanBytes = 140;

}  // namespace qx
