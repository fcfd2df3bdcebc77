#include "esparse/video/sei.h"

#include <algorithm>
#include <optional>

#include "base/byte_reader.h"
#include "esparse/bits/bit_fifo.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/nal.h"

namespace qx {
namespace {

// The encoder marker: the uuid_iso_iec_11578 of our user_data_unregistered messages followed by
// sixteen bytes of our own.
constexpr uint8_t kEncoderMarker[32] = {
    0x15, 0x77, 0x39, 0x05, 0x74, 0x72, 0xFD, 0x70, 0xA6, 0xEE, 0x9A, 0xE7, 0xCE, 0x6E, 0x88, 0xD1,
    0x67, 0xBD, 0x38, 0x07, 0x59, 0x17, 0xFF, 0xA1, 0x4C, 0x06, 0x82, 0x82, 0x2C, 0xCE, 0x1F, 0xD0};

// The byte that rbsp_trailing_bits() leaves after the last SEI message.
constexpr uint8_t kRbspTrailingByte = 0x80;

// The start code of a NAL unit and the offset of its header.
struct StartCode {
  size_t m_nPosition;  // Of 00 00 01, or of 00 00 00 01.
  size_t m_nHeader;
};

// Visits the start codes of an access unit while at least five bytes remain from one, and while
// `visit` answers true. A start code is looked for as 00 00 01, then as 00 00 00 01.
template <class Visit>
void WalkStartCodes(Bytes data, Visit visit) {
  for (size_t from = 0;;) {
    const size_t found = FindStartCode(data, from);
    if (found == kNotFound) return;
    const size_t position = found > from && data[found - 1] == 0 ? found - 1 : found;
    if (data.size() - position < 5) return;
    if (!visit(StartCode{position, found + sizeof(kStartCodePrefix)})) return;
    from = found + sizeof(kStartCodePrefix);
  }
}

// A value of the SEI message header (D.3.1): the 0xFF bytes and the first other byte, summed.
uint64_t ReadSeiValue(ByteReader& reader) {
  uint64_t value = 0;
  uint8_t byte = 0;
  do {
    byte = reader.U8();
    value += byte;
  } while (byte == 0xFF && reader.Remaining() > 0);
  return value;
}

struct SeiMessage {
  uint64_t m_nType;
  uint64_t m_nSize;  // As coded.
  Bytes m_payload;   // What the bytes hold of it.
};

// Walks the SEI messages of an unescaped SEI payload until `visit` answers true; true if it did.
template <class Visit>
bool WalkSeiMessages(Bytes messages, Visit visit) {
  ByteReader reader(messages);
  while (reader.Remaining() > 0 && reader.Rest()[0] != kRbspTrailingByte) {
    SeiMessage message{};
    message.m_nType = ReadSeiValue(reader);
    message.m_nSize = ReadSeiValue(reader);
    message.m_payload = reader.Take(message.m_nSize);
    if (visit(message)) return true;
  }
  return false;
}

// An SEI NAL unit without its emulation-prevention bytes, and where its messages begin.
struct UnescapedSei {
  ByteVector m_bytes;
  size_t m_nMessages = 0;

  Bytes Messages() const { return Tail(m_bytes, m_nMessages); }
};

// The messages follow the NAL unit header, which is the first of bytes 0-4 that `isSeiHeader`
// accepts, so that a start code may come first.
template <class IsSeiHeader>
std::optional<UnescapedSei> UnescapeSei(Bytes seiNal, size_t headerBytes, IsSeiHeader isSeiHeader) {
  UnescapedSei sei{UnescapeNal(seiNal)};
  const size_t searched = std::min<size_t>(sei.m_bytes.size(), 5);
  for (size_t i = 0; i < searched; ++i) {
    if (!isSeiHeader(sei.m_bytes[i])) continue;
    sei.m_nMessages = i + headerBytes;
    return sei;
  }
  return std::nullopt;
}

// Notes where the first SPS and the SEI NAL units of an access unit begin; each ends at the
// next start code.
class AccessUnitRecorder {
 public:
  explicit AccessUnitRecorder(Bytes data) : m_data(data) {}

  void StartCode(size_t position) {
    if (m_spsStart) m_unit.m_sps = Span(*m_spsStart, position);
    if (m_seiStart) m_unit.m_aSei[m_unit.m_nSeiSlots++] = Span(*m_seiStart, position);
    m_spsStart.reset();
    m_seiStart.reset();
  }

  void Sps(size_t position) {
    if (m_unit.m_nSpsCount++ == 0) m_spsStart = position;
  }

  void Sei(size_t position) {
    if (m_unit.m_nSeiSlots < kMaxRecordedSei) m_seiStart = position;
  }

  AccessUnitInfo& Unit() { return m_unit; }

  /// What is still open at the end is recorded without a size: it may be cut off.
  AccessUnitInfo Finish() {
    if (m_spsStart) m_unit.m_sps = Span(*m_spsStart, *m_spsStart);
    if (m_seiStart) m_unit.m_aSei[m_unit.m_nSeiSlots++] = Span(*m_seiStart, *m_seiStart);
    return m_unit;
  }

 private:
  Bytes Span(size_t begin, size_t end) const { return m_data.subspan(begin, end - begin); }

  Bytes m_data;
  AccessUnitInfo m_unit;
  std::optional<size_t> m_spsStart;
  std::optional<size_t> m_seiStart;
};

}  // namespace

AccessUnitInfo ScanH264AccessUnit(Bytes data) {
  AccessUnitRecorder recorder(data);
  AccessUnitInfo& unit = recorder.Unit();
  WalkStartCodes(data, [&](StartCode code) {
    recorder.StartCode(code.m_nPosition);
    switch (H264NalTypeOf(data[code.m_nHeader])) {
      case kH264NalSlice: return false;
      case kH264NalIdrSlice: unit.m_bKey = true; return false;
      case kH264NalSei: recorder.Sei(code.m_nPosition); break;
      case kH264NalSps: recorder.Sps(code.m_nPosition); break;
      case kH264NalPps: ++unit.m_nPpsCount; break;
      default: break;
    }
    return true;
  });
  return recorder.Finish();
}

AccessUnitInfo ScanHevcAccessUnit(Bytes data) {
  AccessUnitRecorder recorder(data);
  AccessUnitInfo& unit = recorder.Unit();
  // pic_struct of a pic_timing message that comes first in a prefix SEI (H.265 D.2.3).
  const auto readPicStruct = [&](size_t header) {
    ByteReader reader(Tail(data, header + 2));
    if (ReadSeiValue(reader) != kSeiPicTiming) return;
    ReadSeiValue(reader);
    if (reader.Remaining() == 0) return;
    const uint32_t picStruct = reader.U8() >> 4;
    if (picStruct == 1 || picStruct == 2)
      unit.m_nPicStruct = picStruct;
    else if (picStruct != 0)
      unit.m_nPicStruct = 0;
  };
  WalkStartCodes(data, [&](StartCode code) {
    recorder.StartCode(code.m_nPosition);
    const uint8_t type = HevcNalTypeOf(data[code.m_nHeader]);
    if (type <= 9 || (type >= kHevcNalBlaWLp && type <= kHevcNalIdrNLp)) {
      unit.m_bKey = type >= kHevcNalBlaWLp;
      return false;
    }
    switch (type) {
      case kHevcNalVps: ++unit.m_nVpsCount; break;
      case kHevcNalSps: recorder.Sps(code.m_nPosition); break;
      case kHevcNalPps: ++unit.m_nPpsCount; break;
      case kHevcNalPrefixSei:
      case kHevcNalSuffixSei:
        ++unit.m_nSeiCount;
        recorder.Sei(code.m_nPosition);
        if (type == kHevcNalPrefixSei) readPicStruct(code.m_nHeader);
        break;
      default: break;
    }
    return true;
  });
  return recorder.Finish();
}

bool FindH264SeiMessage(Bytes seiNal, uint32_t payloadType, const H264SpsInfo& sps,
                        H264PicTimingInfo& timing) {
  if (seiNal.empty() || (payloadType != kSeiPicTiming && payloadType != kSeiUserDataUnregistered))
    return false;
  const auto sei =
      UnescapeSei(seiNal, 1, [](uint8_t byte) { return H264NalTypeOf(byte) == kH264NalSei; });
  if (!sei) return false;
  return WalkSeiMessages(sei->Messages(), [&](const SeiMessage& message) {
    if (message.m_nType != payloadType) return false;
    return payloadType == kSeiPicTiming ? ParseH264PicTiming(message.m_payload, sps, timing)
                                        : IsEncoderMarker(message.m_payload);
  });
}

namespace {

template <class Try>
bool TryRecordedSei(const AccessUnitInfo& unit, uint32_t* index, Try trySei) {
  uint32_t tried = UINT32_MAX;
  for (uint32_t i = 0; i < unit.m_nSeiSlots; ++i) {
    tried = i;
    if (trySei(unit.m_aSei[i])) {
      if (index) *index = i;
      return true;
    }
  }
  if (index) *index = tried;
  return false;
}

}  // namespace

bool FindH264PicTiming(const AccessUnitInfo& unit, const H264SpsInfo& sps,
                       H264PicTimingInfo& timing, uint32_t* index) {
  return TryRecordedSei(
      unit, index, [&](Bytes sei) { return FindH264SeiMessage(sei, kSeiPicTiming, sps, timing); });
}

bool HasH264MarkerSei(const AccessUnitInfo& unit, uint32_t* index) {
  const H264SpsInfo sps;
  H264PicTimingInfo timing;
  return TryRecordedSei(unit, index, [&](Bytes sei) {
    return FindH264SeiMessage(sei, kSeiUserDataUnregistered, sps, timing);
  });
}

bool ParseH264PicTiming(Bytes payload, const H264SpsInfo& sps, H264PicTimingInfo& timing) {
  if (payload.empty() || !sps.vui_parameters_present_flag) return false;
  CBitFifo bits(static_cast<uint32_t>(std::min<size_t>(payload.size(), UINT32_MAX - 1)));
  bits.Write(payload);

  // D.1.3: the CPB and DPB delays come first when an HRD is present.
  const H264HrdParameters* hrd = sps.nal_hrd_parameters_present_flag   ? &sps.nal_hrd
                                 : sps.vcl_hrd_parameters_present_flag ? &sps.vcl_hrd
                                                                       : nullptr;
  if (hrd) {
    bits.ReadBits(static_cast<int32_t>(hrd->cpb_removal_delay_length_minus1 + 1));
    bits.ReadBits(static_cast<int32_t>(hrd->dpb_output_delay_length_minus1 + 1));
  }
  if (!sps.pic_struct_present_flag) return false;

  auto picStruct = static_cast<int32_t>(bits.ReadBits(4));
  const auto numClockTs = static_cast<int32_t>(H264NumClockTs(picStruct));
  if (numClockTs == 0) picStruct = -1;
  int32_t ctType = -1;
  // E.2.2: without an HRD, time_offset_length is inferred to be 24.
  constexpr uint32_t kInferredTimeOffsetLength = 24;
  const uint32_t timeOffsetLength = hrd ? hrd->time_offset_length : kInferredTimeOffsetLength;
  for (int32_t i = 0; i < numClockTs; ++i) {
    if (!bits.ReadBits(1)) continue;  // clock_timestamp_flag
    ctType = static_cast<int32_t>(bits.ReadBits(2));
    bits.ReadBits(1);  // nuit_field_based_flag
    bits.ReadBits(5);  // counting_type
    const bool fullTimestamp = bits.ReadBits(1) != 0;
    bits.ReadBits(1);  // discontinuity_flag
    bits.ReadBits(1);  // cnt_dropped_flag
    bits.ReadBits(8);  // n_frames
    if (fullTimestamp) {
      bits.ReadBits(6 + 6 + 5);     // seconds_value, minutes_value, hours_value
    } else if (bits.ReadBits(1)) {  // seconds_flag
      bits.ReadBits(6);
      if (bits.ReadBits(1)) {  // minutes_flag
        bits.ReadBits(6);
        if (bits.ReadBits(1)) bits.ReadBits(5);  // hours_flag, hours_value
      }
    }
    if (timeOffsetLength > 0) bits.ReadBits(static_cast<int32_t>(timeOffsetLength));
  }
  timing.m_nPicStruct = picStruct;
  timing.m_nNumClockTs = numClockTs;
  timing.m_nCtType = ctType;
  return numClockTs != 0;
}

bool IsEncoderMarker(Bytes payload) { return StartsWith(payload, kEncoderMarker); }

bool ParseHevcHdrSei(Bytes seiNal, HdrSeiInfo& out) {
  if (seiNal.empty()) return false;
  const auto sei = UnescapeSei(seiNal, 2, [](uint8_t byte) {
    const uint8_t type = HevcNalTypeOf(byte);
    return type == kHevcNalPrefixSei || type == kHevcNalSuffixSei;
  });
  if (!sei) return false;
  bool found = false;
  WalkSeiMessages(sei->Messages(), [&](const SeiMessage& message) {
    // SMPTE ST 2086 and CTA-861.3, as H.265 D.2.28 and D.2.35 carry them. A message whose payload
    // is cut off is not read.
    ByteReader payload(message.m_payload);
    if (message.m_nType == kSeiMasteringDisplayColourVolume && message.m_nSize == 24 &&
        message.m_payload.size() == 24) {
      out.m_bMasteringDisplay = true;
      for (Chromaticity& primary : out.m_aDisplayPrimaries)
        primary = {payload.U16(), payload.U16()};
      out.m_whitePoint = {payload.U16(), payload.U16()};
      out.m_nMaxLuminance = payload.U32();
      out.m_nMinLuminance = payload.U32();
      found = true;
    } else if (message.m_nType == kSeiContentLightLevel && message.m_nSize == 4 &&
               message.m_payload.size() == 4) {
      out.m_bContentLightLevel = true;
      out.m_nMaxCll = payload.U16();
      out.m_nMaxFall = payload.U16();
      found = true;
    }
    return false;
  });
  return found;
}

}  // namespace qx
