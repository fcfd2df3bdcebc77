#include "mpegdemux/program/mpeg1_system_decoder.h"

#include "esparse/systems/start_codes.h"
#include "mpegdemux/program/stream_ids.h"

namespace qx {

void MPEG1SystemDec_c::Flush() {
  if (m_input && m_input->Size() > 0) RunParser();
  ClearStreams();
}

bool MPEG1SystemDec_c::HandleEndCode() {
  // ISO_11172_end_code: everything after it is ignored until Reset.
  m_input->Clear();
  return false;
}

bool MPEG1SystemDec_c::HandlePackHeader() {
  // ISO/IEC 11172-1 2.4.3.2: the eight bytes behind the pack start code begin with the bits 0010.
  const Bytes data = m_input->Readable();
  if (data.size() < 12) return false;
  if (data[0] >> 4 != 2) m_nState = kLostPack;
  m_input->Skip(8);
  return TakeNextStartCode();
}

bool MPEG1SystemDec_c::ParsePacket() {
  if (!m_input) return false;
  const std::optional<Bytes> taken = TakePacket();
  if (!taken) return false;
  const Bytes packet = *taken;  // From the packet_length field on.
  uint32_t id = m_nStreamId;
  if (m_bRemap && id == m_nSelectedVideoId) id = 0xE0;
  if (m_bRemap && id == m_nSelectedAudioId) id = 0xC0;
  const bool video = IsVideoId(id);
  const bool audio = IsAudioId(id);

  // ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer field, then the time stamp fields.
  size_t offset = 2;
  if (id != kPrivateStream2) {
    const size_t length = packet.size() - 2;
    while (offset + 3 < length && packet[offset] >= 0x80) ++offset;
    if (U8At(packet, offset) >> 6 == 1) offset += 2;
    const uint8_t flags = U8At(packet, offset);
    if (flags >> 4 == 2 || flags >> 4 == 3) {
      // A private stream 1 packet's time stamp is not kept: its payload is dropped, and it must
      // not time a unit of the MPEG audio stream.
      const std::optional<int64_t> time = ReadTimeStampField(Slice(packet, offset, 5));
      if (time && video) AddTimeStamp(VideoRow(id - 0xE0), true, *time);
      if (time && audio) AddTimeStamp(AudioRow(id - 0xC0), false, *time);
      offset += flags >> 4 == 2 ? 5 : 10;
    } else {
      offset += 1;
    }
  }

  const Bytes payload = Tail(packet, offset);
  if (video) {
    m_nVideoIndex = static_cast<int32_t>(id - 0xE0);
    AppendToStream(VideoRow(m_nVideoIndex), payload);
  } else if (audio) {
    m_nAudioIndex = static_cast<int32_t>(id - 0xC0);
    AppendToStream(AudioRow(m_nAudioIndex), payload);
  }
  return TakeNextStartCode();
}

bool MPEG1SystemDec_c::GetNextUnit(MpegUnitInfo& unit) {
  unit.m_rtPts = kNoTime;
  return m_bEsVideo ? NextMpegVideoUnit(unit) : NextMpegAudioUnit(unit);
}

}  // namespace qx
