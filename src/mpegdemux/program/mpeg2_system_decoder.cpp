#include "mpegdemux/program/mpeg2_system_decoder.h"

#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/lpcm.h"
#include "mpegdemux/program/stream_ids.h"

namespace qx {
namespace {

constexpr uint32_t kVopStartCode = 0x1B6;
constexpr uint32_t kFirstVolStartCode = 0x120;
constexpr uint32_t kLastVolStartCode = 0x12F;

// ISO/IEC 13818-1 2.4.3.6: the streams whose packets have no optional PES header.
constexpr bool HasNoPesHeader(uint32_t id) {
  return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 ||
         id == 0xF8 || id == 0xFF;
}

// The optional fields of a PES header that follow the time stamps, with their sizes in bytes.
struct OptionalField {
  uint8_t flag;
  uint8_t size;
};
constexpr OptionalField kOptionalFields[] = {
    {0x20, 6},  // ESCR
    {0x10, 3},  // ES_rate
    {0x08, 1},  // DSM trick mode
    {0x04, 1},  // additional_copy_info
    {0x02, 2},  // previous_PES_packet_CRC
    {0x01, 1},  // PES extension: its flags byte
};

// Sub-streams of private stream 1 as DVD-Video numbers them: first id and kind.
struct SubStreamRange {
  uint8_t first;
  MpegAudioKind kind;
  size_t headerSize;  // Before the audio bytes, the sub-stream id included.
};
constexpr SubStreamRange kSubStreams[] = {
    {0x80, kAudioKindAc3, 4},
    {0x88, kAudioKindDts, 4},
    {0xA0, kAudioKindLpcm, 7},
};

}  // namespace

MPEG2SystemDec_c::MPEG2SystemDec_c() = default;

void MPEG2SystemDec_c::Reset() {
  MpegSystemDecoder::Reset();
  m_nSelectedCount = 0;
  m_aAudioKind.fill(kAudioKindNone);
  m_nAc3FrameDuration = m_nDtsFrameDuration = 0;
}

void MPEG2SystemDec_c::ClearStreams() {
  MpegSystemDecoder::ClearStreams();
  for (auto& info : m_apPrivateInfo) info.reset();
}

uint32_t MPEG2SystemDec_c::GetPrivateFrameCount(int32_t index) const {
  if (index < 0 || index >= kPrivateStreams || !m_apPrivateInfo[index]) return 0;
  return m_apPrivateInfo[index]->m_nFrames;
}

std::optional<LpcmFormat> MPEG2SystemDec_c::GetLpcmFormat(int32_t index) const {
  if (index < 0 || index >= kPrivateStreams || !m_apPrivateInfo[index]) return std::nullopt;
  return m_apPrivateInfo[index]->m_format;
}

void MPEG2SystemDec_c::SetStateFrom(uint32_t code) {
  MpegSystemDecoder::SetStateFrom(code);
  if (!m_bRemap || code == kNoStartCode || m_nState != kPacket) return;
  if (IsAudioId(m_nStreamId) && m_nStreamId == m_nSelectedAudioId) m_nStreamId = 0xC0;
  if (IsVideoId(m_nStreamId)) {
    m_bSelectedPacket = m_nStreamId == m_nSelectedVideoId;
    if (m_bSelectedPacket) m_nStreamId = 0xE0;
  }
}

bool MPEG2SystemDec_c::HandlePackHeader() {
  // ISO/IEC 13818-1 2.5.3.3: the ten bytes behind the start code begin with the bits 01, and the
  // last of them gives the stuffing that follows.
  const Bytes data = m_input->Readable();
  if (data.size() < 10) return false;
  const size_t stuffing = data[9] & 7;
  if (data.size() < 14 + stuffing) return false;
  if (data[0] >> 6 != 1) m_nState = kLostPack;
  m_input->Skip(10 + stuffing);
  return TakeNextStartCode();
}

bool MPEG2SystemDec_c::ParsePacket() {
  if (!m_input) return false;
  const std::optional<Bytes> taken = TakePacket();
  if (!taken) return false;
  const Bytes packet = *taken;  // From the PES_packet_length field on.
  const uint32_t id = m_nStreamId;
  if (HasNoPesHeader(id)) return TakeNextStartCode();
  if (U8At(packet, 2) >> 6 != 2) {
    m_nState = kLostPack;
    return true;
  }

  // ISO/IEC 13818-1 2.4.3.6.
  const uint8_t flags = U8At(packet, 3);
  int64_t left = U8At(packet, 4);  // Of PES_header_data_length.
  size_t offset = 5;
  std::optional<int64_t> time;
  const uint32_t ptsDtsFlags = flags >> 6;
  if (ptsDtsFlags >= 2) {
    time = ReadTimeStampField(Slice(packet, 5, 5));
    const size_t size = ptsDtsFlags == 2 ? 5 : 10;
    offset += size;
    left -= static_cast<int64_t>(size);
  }
  for (const OptionalField& field : kOptionalFields) {
    if (!(flags & field.flag)) continue;
    offset += field.size;
    left -= field.size;
  }
  if (left > 0) offset += static_cast<size_t>(left);
  const Bytes payload = Tail(packet, offset);

  if (IsVideoId(id)) {
    const int index = static_cast<int>(id - 0xE0);
    if (time) AddTimeStamp(VideoRow(index), true, *time);
    m_aSelectedVideo[index][m_nSelectedCount] = {FillLevel(VideoRow(index)), m_bSelectedPacket};
    m_nSelectedCount = std::min(m_nSelectedCount + 1, kTimeStamps - 1);
    m_nVideoIndex = index;
    AppendToStream(VideoRow(index), payload);
  } else if (IsAudioId(id) && !DropsAudioKind(kAudioKindMpeg)) {
    const int index = static_cast<int>(id - 0xC0);
    if (time) {
      AddTimeStamp(AudioRow(index), false, *time);
      m_aAudioKind[index] = kAudioKindMpeg;
    }
    m_nAudioIndex = index;
    AppendToStream(AudioRow(index), payload);
  } else if (id == kPrivateStream1) {
    ParsePrivateStream1(packet, offset, time);
  }
  return TakeNextStartCode();
}

void MPEG2SystemDec_c::ParsePrivateStream1(Bytes packet, size_t payloadOffset,
                                           std::optional<int64_t> time) {
  const Bytes payload = Tail(packet, payloadOffset);
  if (payload.size() < 5) {
    m_nAudioIndex = 0;
    if (time) AddTimeStamp(AudioRow(0), false, *time);
    AppendToStream(AudioRow(0), payload);
    return;
  }
  const uint8_t subStreamId = payload[0];
  const SubStreamRange* range = nullptr;
  for (const SubStreamRange& candidate : kSubStreams) {
    if (subStreamId >= candidate.first && subStreamId < candidate.first + kPrivateStreams) {
      range = &candidate;
    }
  }
  if (!range || DropsAudioKind(range->kind)) return;  // Subtitles, and what is not audio.
  int index = subStreamId - range->first;
  if (m_bRemap && subStreamId == m_nSelectedSubStreamId) index = 0;
  m_aAudioKind[index] = range->kind;
  m_nAudioIndex = index;
  // The time stamp goes to the sub-stream that this packet carries.
  if (time) AddTimeStamp(AudioRow(index), false, *time);

  // The DVD-Video sub-stream header: number of frame headers, first access unit pointer.
  auto& info = m_apPrivateInfo[index];
  const bool fresh = !info || info->m_bRestart;
  if (!info) info = std::make_unique<PrivateAudioInfo>();
  const uint32_t frames = payload[1];
  const uint32_t pointer = U16At(payload, 2);
  if (fresh) {
    *info = {};
    info->m_nFrames = frames;
    if (range->kind == kAudioKindLpcm) {
      info->m_nOffset = pointer < 4 ? 3 : pointer - 4;
    } else {
      info->m_nOffset = pointer == 0 ? 0 : pointer - 1;
    }
  } else {
    info->m_nFrames += frames;
  }

  // The first access unit begins at the pointer, counted from its own last byte.
  const size_t accessUnit = payloadOffset + 3 + pointer;
  const bool unitInPacket =
      frames > 0 && accessUnit + 7 <= packet.size() - std::min<size_t>(packet.size(), 2);
  switch (range->kind) {
    case kAudioKindAc3:
      if (unitInPacket && m_nAudioFrameSize < 1) {
        uint32_t frameBytes = 0;
        m_nAudioFrameSize = 0;
        if (GetAc3FrameDuration(Tail(packet, accessUnit), m_nAc3FrameDuration, &frameBytes)) {
          m_nAudioFrameSize = static_cast<int32_t>(frameBytes);
        }
      }
      break;
    case kAudioKindDts:
      if (unitInPacket && m_nAudioFrameSize < 1 &&
          !GetDtsFrameDuration(Tail(packet, accessUnit), m_nDtsFrameDuration)) {
        m_nDtsFrameDuration = 0;
      }
      break;
    default: {
      AudioHeaderInfo lpcm;
      if (!ParseLpcmAudioHeader(payload, lpcm)) break;
      const auto blockAlign = static_cast<uint16_t>(lpcm.m_nBitsPerSample * lpcm.m_nChannels / 8);
      info->m_format = LpcmFormat{
          .m_nChannels = static_cast<uint16_t>(lpcm.m_nChannels),
          .m_nSamplesPerSec = lpcm.m_nSampleRate,
          .m_nAvgBytesPerSec = blockAlign * lpcm.m_nSampleRate,
          .m_nBlockAlign = blockAlign,
          .m_nBitsPerSample = static_cast<uint16_t>(lpcm.m_nBitsPerSample),
      };
      // The bytes of 1/600 s.
      if (m_nAudioFrameSize < 1) {
        m_nAudioFrameSize = static_cast<int32_t>(lpcm.m_nBitsPerSample * lpcm.m_nChannels *
                                                 (lpcm.m_nSampleRate / 4800));
      }
      break;
    }
  }
  AppendToStream(AudioRow(index), Tail(payload, range->headerSize));
}

bool MPEG2SystemDec_c::GetNextUnit(MpegUnitInfo& unit) {
  unit.m_rtPts = kNoTime;
  if (m_bEsVideo) {
    const bool found = m_bMpeg4Video ? NextMpeg4VideoUnit(unit) : NextMpegVideoUnit(unit);
    if (!found) {
      m_nSelectedCount = 0;
      return false;
    }
    unit.m_bSelectedVideo = SelectedVideoAt(unit.m_nEsPosition);
    return true;
  }
  const MpegAudioKind kind = m_aAudioKind[m_nLoadedRow];
  if (kind == kAudioKindNone || kind == kAudioKindMpeg) {
    unit.m_nType = kMpegUnitNone;
    unit.m_nEsPosition = 0;
    return NextMpegAudioUnit(unit);
  }
  return NextPrivateAudioUnit(unit);
}

bool MPEG2SystemDec_c::SelectedVideoAt(int64_t position) const {
  const auto& row = m_aSelectedVideo[m_nLoadedRow - kAudioStreams];
  for (int32_t i = 0; i < m_nSelectedCount; ++i) {
    if (row[i].m_nPosition <= position) return row[i].m_bSelected;
  }
  return false;
}

bool MPEG2SystemDec_c::NextMpeg4VideoUnit(MpegUnitInfo& unit) {
  // ISO/IEC 14496-2 6.2: only VOPs and video object layers are units.
  const uint32_t code = SkipToVideoUnit(unit, [](uint32_t start) {
    return start == kVopStartCode || (start >= kFirstVolStartCode && start <= kLastVolStartCode);
  });
  if (code == kNoStartCode) return false;
  unit.m_nType = code == kVopStartCode ? kMpegUnitVop : kMpegUnitVol;
  unit.m_nEsPosition = EsPosition();
  unit.m_rtPts = TimeStampFor(m_nLoadedRow, m_nVideoPtsCount, true);
  m_es.Skip(4);
  return true;
}

bool MPEG2SystemDec_c::NextPrivateAudioUnit(MpegUnitInfo& unit) {
  const int index = m_nLoadedRow;
  if (index >= kPrivateStreams || !m_apPrivateInfo[index]) return false;
  PrivateAudioInfo& info = *m_apPrivateInfo[index];
  auto& times = Times(AudioRow(index));
  const auto& positions = Positions(AudioRow(index));
  // The frame takes the time stamp of the packet in which it begins, when that packet's time was
  // not handed to an earlier frame; otherwise it steps on from the frame before it.
  int64_t time = info.m_rtNext;
  for (int32_t i = 0; i < m_nAudioPtsCount; ++i) {
    if (positions[i] > info.m_nOffset || times[i] == kNoTime) continue;
    time = times[i];
    times[i] = kNoTime;
  }
  if (time == kNoTime) return false;

  // No sync word is searched: the frames follow one another from the first access unit on.
  unit.m_nType = kMpegUnitAudioFrame;
  unit.m_bSelectedVideo = false;
  unit.m_nEsPosition = info.m_nOffset;
  unit.m_rtPts = time;
  info.m_bRestart = true;
  if (m_nAudioFrameSize > 0 && info.m_nFrames != 0 &&
      m_nAudioFrameSize + info.m_nOffset < m_es.Size()) {
    const MpegAudioKind kind = m_aAudioKind[index];
    const uint32_t duration = kind == kAudioKindLpcm  ? kLpcmFrameDuration
                              : kind == kAudioKindAc3 ? m_nAc3FrameDuration
                                                      : m_nDtsFrameDuration;
    info.m_nOffset += static_cast<uint32_t>(m_nAudioFrameSize);
    --info.m_nFrames;
    info.m_rtNext = SaturatingAdd(time, duration);
    return true;
  }
  // The last frame of the load: the next call answers none.
  info.m_rtNext = kNoTime;
  m_nAudioPtsCount = 0;
  return true;
}

}  // namespace qx
