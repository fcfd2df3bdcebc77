/*
 * Each audio builder parses one header, answers nothing when that fails, and otherwise lets
 * ApplyAudioHeader fill a record begun by AudioRecord. The AC-3 and DTS builders look for their
 * sync themselves, while BuildMpegAudioRecord and BuildLpcmRecord read at the start of their data.
 * MpegAudioHeaderSearch joins payloads until a header is confirmed, so its answer suits
 * BuildMpegAudioRecord. StartTimes keeps a running minimum for video and for audio, and only the
 * first video time stamp is corrected for picture order.
 */
#include "mpegdemux/program/program_records.h"

#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/lpcm.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/video/mpeg_video.h"
#include "mpegdemux/program/stream_ids.h"

namespace qx {

PacketInfo PacketRecordOf(Bytes data, const PesHeaderInfo& pes, uint64_t length) {
  PacketInfo packet;
  packet.m_bHasPts = pes.m_bHasPts;
  packet.m_ptsPacket = static_cast<int64_t>(pes.m_ptsPts);
  packet.m_nStreamID = U8At(data, 3);
  packet.m_packet = Head(data, length);
  packet.m_nHeaderSize = pes.m_nHeaderLength;
  return packet;
}
namespace {

// The layout code of ChannelLayout for the two channels of LPCM, as the AC-3 acmod 7 names them.
constexpr uint32_t kLpcmLayoutCode = 7;

StreamInfo AudioRecord(uint32_t streamId, QXCODEC codec) {
  StreamInfo info;
  info.m_nKind = QXSTREAMKIND_AUDIO;
  info.m_nStreamID = streamId;
  info.m_nCodec = codec;
  return info;
}

}  // namespace

std::optional<StreamInfo> BuildMpegAudioRecord(uint32_t streamId, Bytes data) {
  AudioHeaderInfo header;
  AudioHeaderDetail detail;
  if (!ParseMpegAudioHeader(data, header, detail)) return std::nullopt;
  StreamInfo info = AudioRecord(streamId, QXAUDIOCODEC_MPEG1);
  ApplyAudioHeader(header, detail, info);
  return info;
}

std::optional<Bytes> MpegAudioHeaderSearch::Add(Bytes payload) {
  Append(m_pending, payload);
  const Bytes data = m_pending;
  size_t at = FindMpegAudioSync(data, 0);
  for (; at != kNotFound; at = FindMpegAudioSync(data, at + 1)) {
    const Bytes from = Tail(data, at);
    // The pending bytes are not trimmed here, because the answer points into them; the next call
    // appends to them and can move them.
    if (ConfirmMpegAudioHeader(from)) return from;
    // Only the bytes of the next packet tell.
    if (IsValidMpegAudioHeader(from) &&
        from.size() < GetMpegAudioFrameLength(from) + kMpegAudioHeaderSize) {
      // With 400 bytes from the sync on and a frame length of 417, the header due at 417 has not
      // arrived, so the search stops here and tries no later sync before this one is decided.
      break;
    }
  }
  // What is kept: from the header that waits, else the bytes that may begin one.
  const size_t kept = at != kNotFound ? at : data.size() - std::min<size_t>(data.size(), 3);
  // Without a waiting header the last three bytes stay, since a four-byte header may be cut there:
  // of 1000 bytes, 997 go. Fewer than three all stay.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(kept));
  return std::nullopt;
}

std::optional<StreamInfo> BuildAc3Record(Bytes data, size_t from) {
  if (data.size() < 11) return std::nullopt;
  const size_t sync = FindAc3Sync(data, from);
  if (sync == kNotFound) return std::nullopt;
  AudioHeaderInfo header;
  AudioHeaderDetail detail;
  if (!ParseAc3Header(Tail(data, sync), header, detail)) return std::nullopt;
  // AC-3, DTS and LPCM records share this stream id, so HoldsRecord cannot tell them apart.
  StreamInfo info = AudioRecord(kPrivateStream1, QXAUDIOCODEC_AC3);
  ApplyAudioHeader(header, detail, info);
  return info;
}

std::optional<StreamInfo> BuildDtsRecord(Bytes data, size_t from) {
  if (data.size() < 11) return std::nullopt;
  const size_t sync = FindDtsSync(data, from);
  if (sync == kNotFound) return std::nullopt;
  AudioHeaderInfo header;
  AudioHeaderDetail detail;
  uint32_t frameDuration = 0;
  if (!ParseDtsAudioHeader(Tail(data, sync), header, detail, frameDuration)) return std::nullopt;
  // The layout words carry the core's AMODE and LFE, so that the channel layout names them.
  StreamInfo info = AudioRecord(kPrivateStream1, QXAUDIOCODEC_DTS);
  ApplyAudioHeader(header, detail, info);
  return info;
}

std::optional<StreamInfo> BuildLpcmRecord(Bytes data) {
  AudioHeaderInfo header;
  if (!ParseLpcmAudioHeader(data, header)) return std::nullopt;
  StreamInfo info = AudioRecord(kPrivateStream1, QXAUDIOCODEC_PCM_BE);
  ApplyAudioHeader(header, AudioHeaderDetail{}, info);
  // Set after ApplyAudioHeader, which was given an empty detail and so knows no layout.
  info.m_nAcmod = kLpcmLayoutCode;
  return info;
}

size_t FindMpegAudioSync(Bytes data, size_t from) {
  // Adding on the left keeps data shorter than a header from wrapping the unsigned size.
  for (size_t offset = from; offset + kMpegAudioHeaderSize <= data.size(); ++offset) {
    if (IsMpegAudioSync(Tail(data, offset))) return offset;
  }
  return kNotFound;
}

bool HoldsRecord(const StreamList& streams, uint32_t streamId, std::optional<QXSTREAMKIND> kind) {
  for (const StreamInfo& info : streams) {
    if (info.m_nStreamID == streamId && (!kind || info.m_nKind == *kind)) return true;
  }
  return false;
}

std::optional<int64_t> StartTimes::AddVideo(int64_t pts, Bytes video, int64_t ticksPerFrame) {
  if (m_video) {
    m_video = std::min(*m_video, pts);
    return std::nullopt;
  }
  // ISO/IEC 13818-2 6.3.9: in a closed GOP the first picture in display order has
  // temporal_reference 0, so the first coded one is that many frames later.
  uint8_t closed = 1;
  uint8_t brokenLink = 0;
  // Without a GOP header the stream counts as closed; in an open GOP the reference stays 0 and pts
  // is kept unchanged.
  if (!FindMpegGopHeader(video, &closed, &brokenLink)) closed = 1;
  uint32_t temporalReference = 0;
  if (closed == 1) FindMpegTemporalReference(video, temporalReference);
  // With pts 90000, temporal_reference 2 and 3003 ticks per frame, the start is 83994.
  m_video = SaturatingSub(pts, SaturatingMul(temporalReference, ticksPerFrame));
  return m_video;
}

void StartTimes::AddAudio(int64_t pts) { m_audio = m_audio ? std::min(*m_audio, pts) : pts; }

std::optional<int64_t> StartTimes::Start() const {
  if (m_video && m_audio) return std::min(*m_video, *m_audio);
  return m_video ? m_video : m_audio;
}

}  // namespace qx
