#include "mpegdemux/program/system_decoder.h"

#include <utility>

#include "esparse/audio/mpeg_audio.h"
#include "esparse/systems/pes.h"

namespace qx {
namespace {

constexpr uint32_t kPackStartCode = 0x1BA;
constexpr uint32_t kEndStartCode = 0x1B9;
constexpr uint32_t kSystemHeaderStartCode = 0x1BB;
constexpr uint32_t kLowestSystemCode = 0x1B9;
constexpr uint32_t kHighestSystemCode = 0x1FF;

// The video start codes that are units (ISO/IEC 13818-2 6.2).
constexpr uint32_t kPictureStartCode = 0x100;
constexpr uint32_t kSequenceHeaderCode = 0x1B3;
constexpr uint32_t kSequenceEndCode = 0x1B7;
constexpr uint32_t kGroupStartCode = 0x1B8;

// The header bits that stay the same from frame to frame of one stream: all but
// protection_bit, padding_bit, private_bit, copyright, original/home and emphasis.
constexpr uint32_t kSteadyHeaderBits = 0xFFFEFCF0;

}  // namespace

std::optional<int64_t> ReadTimeStampField(Bytes field) {
  uint64_t pts = 0;
  if (!ReadPesTimestamp(field, pts)) return std::nullopt;
  return PtsToRefTime(static_cast<int64_t>(pts));
}

MpegSystemDecoder::MpegSystemDecoder() = default;

std::array<int64_t, MpegSystemDecoder::kTimeStamps>& MpegSystemDecoder::Times(int row) {
  if ((m_nTimedRows >> row & 1) == 0) {
    m_aPts[row].fill(kNoTime);
    m_nTimedRows |= uint64_t{1} << row;
  }
  return m_aPts[row];
}

std::array<uint32_t, MpegSystemDecoder::kTimeStamps>& MpegSystemDecoder::Positions(int row) {
  if ((m_nPositionedRows >> row & 1) == 0) {
    m_aPtsPosition[row].fill(0);
    m_nPositionedRows |= uint64_t{1} << row;
  }
  return m_aPtsPosition[row];
}

void MpegSystemDecoder::Reset() {
  m_nVideoPtsCount = m_nAudioPtsCount = 0;
  m_nAudioFrameSize = 0;
  m_bAudioLocked = false;
  m_nLockLayer = m_nLockSamples = m_nLockBitRate = m_nLockSampleRate = kUnknown;
  m_nState = kStart;
  ClearStreams();
  m_input.emplace(kBufferSize);
}

void MpegSystemDecoder::ClearStreams() {
  m_input.reset();
  m_heldAudio.clear();
  for (auto& stream : m_streams) stream.reset();
  m_nTimedRows = 0;  // Each row holds no time stamp again when next used.
}

void MpegSystemDecoder::PushData(Bytes data) {
  if (!m_input || data.empty()) return;
  m_input->Write(data);
  RunParser();
}

void MpegSystemDecoder::Flush() { ClearStreams(); }

void MpegSystemDecoder::RunParser() {
  const auto step = [this] {
    switch (m_nState) {
      case kStart:
      case kLostPack:
        // Resynchronise at the next pack.
        for (;;) {
          const uint32_t code = NextStartCode();
          if (code == kNoStartCode) return false;
          if (code == kPackStartCode) {
            m_nState = kPackHeader;
            return true;
          }
        }
      case kEndCode: return HandleEndCode();
      case kPackHeader: return HandlePackHeader();
      case kSystemHeader: return ParseSystemHeader();
      case kPacket: return ParsePacket();
      default: return false;
    }
  };
  while (m_input && step()) {
  }
}

uint32_t MpegSystemDecoder::NextStartCode() {
  if (!m_input) return kNoStartCode;
  for (;;) {
    m_input->SkipToStartCode();
    const uint32_t code = U32At(m_input->Readable(), 0);
    if (m_input->Size() < 4) return kNoStartCode;
    if (code >= kLowestSystemCode && code <= kHighestSystemCode) {
      m_input->Skip(4);
      return code;
    }
    m_input->Skip(1);
  }
}

void MpegSystemDecoder::SetStateFrom(uint32_t code) {
  if (code == kNoStartCode) return;
  if (code == kPackStartCode) {
    m_nState = kPackHeader;
  } else if (code == kEndStartCode) {
    m_nState = kEndCode;
  } else if (code == kSystemHeaderStartCode) {
    m_nState = kSystemHeader;
  } else {
    m_nStreamId = code & 0xFF;
    m_nState = kPacket;
  }
}

bool MpegSystemDecoder::TakeNextStartCode() {
  SetStateFrom(NextStartCode());
  return true;
}

bool MpegSystemDecoder::ParseSystemHeader() {
  // ISO/IEC 11172-1 2.4.3.2: the whole header and the start code behind it are buffered first.
  if (!m_input) return false;
  const Bytes data = m_input->Readable();
  if (data.size() < 2) return false;
  const size_t length = U16At(data, 0);
  if (data.size() < length + 6) return false;
  m_input->Skip(length + 2);
  return TakeNextStartCode();
}

std::optional<Bytes> MpegSystemDecoder::TakePacket() {
  const size_t mark = m_input->Mark();
  const Bytes data = m_input->Readable();
  if (data.size() < 2) return std::nullopt;
  const size_t length = U16At(data, 0);
  if (data.size() < length + 6) return std::nullopt;
  // The packet is taken only once the start code behind it is there.
  m_input->Skip(length + 2);
  const bool complete = NextStartCode() != kNoStartCode;
  m_input->ReturnToMark(mark);
  if (!complete) return std::nullopt;
  return m_input->Take(length + 2);
}

uint32_t MpegSystemDecoder::FillLevel(int row) const {
  return m_streams[row] ? static_cast<uint32_t>(m_streams[row]->size()) : 0;
}

void MpegSystemDecoder::AppendToStream(int row, Bytes payload) {
  if (Ignored(row)) return;
  auto& stream = m_streams[row];
  if (!stream) stream.emplace();
  Append(*stream, Head(payload, kBufferSize - stream->size()));
}

void MpegSystemDecoder::AddTimeStamp(int row, bool video, int64_t time) {
  if (Ignored(row)) return;
  int32_t& count = video ? m_nVideoPtsCount : m_nAudioPtsCount;
  Times(row)[count] = time;
  Positions(row)[count] = FillLevel(row);
  // The last entry is overwritten by each newer time stamp.
  count = std::min(count + 1, kTimeStamps - 1);
}

Bytes MpegSystemDecoder::LoadAudio(int32_t index) {
  if (index < 0 || index >= kAudioStreams) return {};
  auto& stream = m_streams[AudioRow(index)];
  if (!stream || stream->empty()) return {};
  if (!m_heldAudio.empty() && m_nHeldRow == AudioRow(index)) {
    // The time stamps of the packets since the hold stand behind the held bytes.
    const auto held = static_cast<uint32_t>(m_heldAudio.size());
    for (int32_t i = m_nHeldTimeStamps; i < m_nAudioPtsCount; ++i) {
      Positions(AudioRow(index))[i] += held;
    }
    Append(m_heldAudio, Head(*stream, kBufferSize - std::min(kBufferSize, m_heldAudio.size())));
    stream->swap(m_heldAudio);
  }
  m_heldAudio.clear();
  m_es.Adopt(*stream);
  m_bEsVideo = false;
  m_nLoadedRow = AudioRow(index);
  // The rest of the last frame of the row's previous load is passed over when the next frame's
  // header stands behind it.
  const Bytes loaded = m_es.Readable();
  const size_t rest = std::exchange(m_nAudioFrameRest, 0);
  if (m_bAudioLocked && rest != 0 && m_nAudioFrameRestRow == m_nLoadedRow &&
      loaded.size() >= rest + kMpegAudioHeaderSize &&
      (U32At(loaded, rest) & kSteadyHeaderBits) == m_nLockedHeader) {
    m_es.Skip(rest);
  }
  return loaded;
}

Bytes MpegSystemDecoder::LoadVideo(int32_t index) {
  if (index < 0 || index >= kVideoStreams) return {};
  auto& stream = m_streams[VideoRow(index)];
  if (!stream || stream->empty()) return {};
  m_es.Adopt(*stream);
  m_bEsVideo = true;
  m_nLoadedRow = VideoRow(index);
  return m_es.Readable();
}

int32_t MpegSystemDecoder::GetFirstVideoStream() const {
  for (int index = 0; index < kVideoStreams; ++index) {
    if (m_streams[VideoRow(index)]) return index;
  }
  return -1;
}

int32_t MpegSystemDecoder::GetAudioFrameSize() const {
  return m_nAudioFrameSize >= 1 ? m_nAudioFrameSize : -1;
}

int64_t MpegSystemDecoder::TimeStampFor(int row, int32_t count, bool use) {
  int64_t time = kNoTime;
  const int64_t position = EsPosition();
  auto& times = Times(row);
  const auto& positions = Positions(row);
  for (int32_t i = 0; i < count; ++i) {
    if (positions[i] > position) continue;
    time = times[i];
    if (use) times[i] = kNoTime;
  }
  return time;
}

void MpegSystemDecoder::CarryOverTimeStamp(bool video) {
  int32_t& count = video ? m_nVideoPtsCount : m_nAudioPtsCount;
  auto& times = Times(m_nLoadedRow);
  if (count < 1 || (!CarriesZeroTimeStamp() && times[count - 1] == 0)) {
    count = 0;
    return;
  }
  times[0] = times[count - 1];
  Positions(m_nLoadedRow)[0] = 0;
  count = 1;
}

uint32_t MpegSystemDecoder::SkipToVideoUnit(MpegUnitInfo& unit, bool (*isUnit)(uint32_t start)) {
  for (;;) {
    // Most start codes of coded video are slices: they are passed over within the search.
    m_es.SkipToStartCodeWhere([isUnit](uint8_t code) { return isUnit(0x100U | code); });
    if (m_es.Size() < 4) {
      unit.m_nType = kMpegUnitNone;
      CarryOverTimeStamp(true);
      return kNoStartCode;
    }
    const uint32_t code = U32At(m_es.Readable(), 0);
    if (isUnit(code)) return code;
    m_es.Skip(1);
  }
}

bool MpegSystemDecoder::NextMpegVideoUnit(MpegUnitInfo& unit) {
  const uint32_t code = SkipToVideoUnit(unit, [](uint32_t start) {
    return start == kSequenceHeaderCode || start == kSequenceEndCode || start == kGroupStartCode ||
           start == kPictureStartCode;
  });
  if (code == kNoStartCode) return false;
  unit.m_nEsPosition = EsPosition();
  const bool picture = code == kPictureStartCode;
  // The time stamps of the packets that began at or before the unit are its own; a picture uses
  // them up.
  unit.m_rtPts = TimeStampFor(m_nLoadedRow, m_nVideoPtsCount, picture);
  const Bytes header = m_es.Take(picture ? 6 : 4);
  switch (code) {
    case kSequenceHeaderCode: unit.m_nType = kMpegUnitSequenceHeader; break;
    case kGroupStartCode: unit.m_nType = kMpegUnitGop; break;
    case kSequenceEndCode: unit.m_nType = kMpegUnitSequenceEnd; break;
    default:
      unit.m_nType = kMpegUnitPicture;
      unit.m_nPictureType = U8At(header, 5) >> 3 & 7;  // picture_coding_type.
      break;
  }
  return true;
}

MpegSystemDecoder::AudioHeaderVerdict MpegSystemDecoder::AcceptAudioHeader(Bytes frame) {
  const uint32_t header = U32At(frame, 0);
  if (m_bAudioLocked) return (header & kSteadyHeaderBits) == m_nLockedHeader ? kTaken : kRefused;
  // The lock reads every header by the tables of ISO/IEC 11172-3 2.4.2.3, also one whose ID bit
  // names the lower sampling frequencies: the header with that bit set.
  const std::array<uint8_t, 4> mpeg1{frame[0], static_cast<uint8_t>(frame[1] | 0x08), frame[2],
                                     frame[3]};
  const uint32_t layer = 4 - (header >> 17 & 3);
  if (layer < 1 || layer > 3) return kRefused;
  if (m_nLockLayer != kUnknown && layer != m_nLockLayer) return kRefused;
  const uint32_t samples = GetMpegAudioSamplesPerFrame(mpeg1);
  if (m_nLockSamples != kUnknown && samples != m_nLockSamples) return kRefused;
  const uint32_t bitRate = GetMpegAudioBitRate(mpeg1);  // 0 for free format and index 15.
  if (bitRate == 0 || (m_nLockBitRate != kUnknown && bitRate != m_nLockBitRate)) return kRefused;
  if ((header >> 10 & 3) == 3) return kRefused;
  const uint32_t rate = GetMpegAudioSampleRate(mpeg1);
  if (m_nLockSampleRate != kUnknown && rate != m_nLockSampleRate) return kRefused;
  // Loaded bytes may begin inside a frame, where any 0xFFF can look like a header: the first one
  // taken must be followed by the next frame's, exactly its length later. When the loaded bytes
  // end before that, the next load tells.
  if (!ConfirmMpegAudioHeader(frame)) {
    return frame.size() < GetMpegAudioFrameLength(frame) + kMpegAudioHeaderSize ? kWaiting
                                                                                : kRefused;
  }

  m_bAudioLocked = true;
  m_nLockedHeader = header & kSteadyHeaderBits;
  // Without the padding slot (ISO/IEC 11172-3 2.4.3.1).
  m_nAudioFrameSize =
      static_cast<int32_t>(layer == 1 ? 4 * (12 * bitRate / rate) : 144 * bitRate / rate);
  m_nLockLayer = layer;
  m_nLockSamples = samples;
  m_nLockBitRate = bitRate;
  m_nLockSampleRate = rate;
  return kTaken;
}

bool MpegSystemDecoder::NextMpegAudioUnit(MpegUnitInfo& unit) {
  for (;;) {
    m_es.SkipToByte(0xFF);
    const Bytes data = m_es.Readable();
    if (data.size() < 4) break;
    const AudioHeaderVerdict verdict =
        U16At(data, 0) >= 0xFFF0 ? AcceptAudioHeader(data) : kRefused;
    if (verdict == kTaken) {
      unit.m_nType = kMpegUnitAudioFrame;
      unit.m_nEsPosition = EsPosition();
      unit.m_rtPts = TimeStampFor(m_nLoadedRow, m_nAudioPtsCount, true);
      // The next call goes straight to the next frame when its header stands there; else it
      // searches on behind the sync.
      const size_t length = GetMpegAudioFrameLength(data);
      const bool next = length >= kMpegAudioHeaderSize && data.size() >= length + 4 &&
                        (U32At(data, length) & kSteadyHeaderBits) == m_nLockedHeader;
      // A frame that runs on into the next load: that load may begin with the rest of it.
      m_nAudioFrameRest = length > data.size() ? length - data.size() : 0;
      m_nAudioFrameRestRow = m_nLoadedRow;
      m_es.Skip(next || m_nAudioFrameRest != 0 ? length : 2);
      return true;
    }
    if (verdict == kWaiting) {
      HoldAudioForNextLoad();
      unit.m_nType = kMpegUnitNone;
      return false;
    }
    m_es.Skip(1);
  }
  unit.m_nType = kMpegUnitNone;
  CarryOverTimeStamp(false);
  return false;
}

void MpegSystemDecoder::HoldAudioForNextLoad() {
  // The bytes from the header on are put in front of the stream's next load, and the time stamps
  // go with them: the last one of a packet that began at or before the header is the header's,
  // later ones keep their place behind it.
  const Bytes held = m_es.Readable();
  const auto from = static_cast<uint32_t>(EsPosition());
  m_heldAudio.assign(held.begin(), held.end());
  m_nHeldRow = m_nLoadedRow;
  m_es.Skip(held.size());

  auto& times = Times(m_nLoadedRow);
  auto& positions = Positions(m_nLoadedRow);
  int64_t own = kNoTime;
  int32_t later = 0;
  for (int32_t i = 0; i < m_nAudioPtsCount; ++i) {
    if (positions[i] <= from) {
      if (times[i] != kNoTime) own = times[i];
    } else {
      times[later] = times[i];
      positions[later++] = positions[i] - from;
    }
  }
  const int32_t kept = later + (own != kNoTime ? 1 : 0);
  if (own != kNoTime) {
    std::move_backward(times.begin(), times.begin() + later, times.begin() + kept);
    std::move_backward(positions.begin(), positions.begin() + later, positions.begin() + kept);
    times[0] = own;
    positions[0] = 0;
  }
  m_nAudioPtsCount = m_nHeldTimeStamps = kept;
}
}  // namespace qx
