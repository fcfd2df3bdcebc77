/*
 * Parses the decoder configuration boxes of sample entries into plain records. The AVC, MVC and
 * HEVC parsers share ReadLengthPrefixed for their parameter sets, the AC-3 ones read unaligned
 * fields through Bits, and ParseEsdsBox descends through nested descriptors with
 * ReadMp4Descriptor. No state is kept between calls, and the records own copies of their bytes.
 * Short input ends differently by parser: some answer no value, others a record of defaults or of
 * what was read so far.
 */
#include "filedemux/iso/config_records.h"

#include "base/byte_reader.h"

namespace qx {
namespace {

constexpr size_t kBoxHeader = 8;

Bytes Payload(Bytes box) { return Tail(box, kBoxHeader); }

/// Reads `count` parameter sets, each after its 16-bit length; false when one runs past the end.
bool ReadLengthPrefixed(ByteReader& reader, size_t count, std::vector<ByteVector>& out) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t length = reader.U16();
    const Bytes nal = reader.Take(length);
    // The check comes before the push, so a truncated set is not stored, while the sets read
    // before it stay in `out`.
    if (reader.Overran()) return false;
    out.push_back(ToVector(nal));
  }
  return true;
}

/// A bit reader over a buffer that yields zeros past its end.
class Bits {
 public:
  explicit Bits(Bytes data, size_t position = 0) : m_data(data), m_position(position) {}
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | static_cast<uint32_t>(Bit());
    return value;
  }
  bool Flag() { return Read(1) != 0; }
  void Skip(size_t count) { m_position += count; }

 private:
  int Bit() {
    // The position moves on even past the end, so a run of field reads needs no length check of
    // its own.
    const int bit = GetBufferBit(m_data, m_position++);
    return bit < 0 ? 0 : bit;
  }
  Bytes m_data;
  size_t m_position;
};

}  // namespace

AvcConfigRecord ParseAvcConfigBox(Bytes box) {
  AvcConfigRecord avcC;
  ByteReader payload(Payload(box));
  payload.Skip(1);  // configurationVersion
  avcC.AVCProfileIndication = payload.U8();
  avcC.profile_compatibility = payload.U8();
  avcC.AVCLevelIndication = payload.U8();
  avcC.lengthSizeMinusOne = payload.U8() & 3U;
  // Up to fifteen sets of each kind are kept.
  if (!ReadLengthPrefixed(payload, payload.U8() & 0x0FU, avcC.sps)) return avcC;
  // The PPS count directly follows the last SPS, so it can be found only once each SPS was read. A
  // failure here still returns the complete sets.
  ReadLengthPrefixed(payload, payload.U8() & 0x0FU, avcC.pps);
  return avcC;
}

std::optional<MvcConfigRecord> ParseMvcConfigBox(Bytes box) {
  if (box.size() < 24) return std::nullopt;
  ByteReader payload(Payload(box));
  payload.Skip(5);
  MvcConfigRecord mvcC;
  // The first set of each kind is that of the base view, which the "avcC" carries.
  std::vector<ByteVector> first;
  const size_t spsCount = payload.U8() & 0x7FU;
  // The operands run left to right and each moves the reader: the base set goes to `first`, the
  // other spsCount - 1 to the record. The Remaining test makes sure that a PPS count byte follows.
  if (spsCount < 2 || !ReadLengthPrefixed(payload, 1, first) ||
      !ReadLengthPrefixed(payload, spsCount - 1, mvcC.sps) || payload.Remaining() == 0) {
    return std::nullopt;
  }
  const size_t ppsCount = payload.U8();
  if (ppsCount < 2 || !ReadLengthPrefixed(payload, 1, first) ||
      !ReadLengthPrefixed(payload, ppsCount - 1, mvcC.pps)) {
    return std::nullopt;
  }
  return mvcC;
}

HevcConfigRecord ParseHevcConfigBox(Bytes box) {
  HevcConfigRecord hvcC;
  const Bytes q = Payload(box);
  hvcC.configurationVersion = U8At(q, 0);
  hvcC.general_profile_space = U8At(q, 1) >> 6;
  hvcC.general_tier_flag = U8At(q, 1) >> 5 & 1U;
  hvcC.general_profile_idc = U8At(q, 1) & 31U;
  hvcC.general_profile_compatibility_flags = U32At(q, 2);
  hvcC.general_level_idc = U8At(q, 12);
  hvcC.parallelismType = U8At(q, 15) & 3U;
  hvcC.chromaFormat = U8At(q, 16) & 3U;
  hvcC.bitDepthLumaMinus8 = U8At(q, 17) & 7U;
  hvcC.bitDepthChromaMinus8 = U8At(q, 18) & 7U;
  hvcC.avgFrameRate = U16At(q, 19);
  // Byte 21 packs four fields: 0x0F gives constantFrameRate 0, numTemporalLayers 1,
  // temporalIdNested 1 and lengthSizeMinusOne 3.
  hvcC.constantFrameRate = U8At(q, 21) >> 6;
  hvcC.numTemporalLayers = U8At(q, 21) >> 3 & 7U;
  hvcC.temporalIdNested = U8At(q, 21) >> 2 & 1U;
  hvcC.lengthSizeMinusOne = U8At(q, 21) & 3U;
  hvcC.numOfArrays = U8At(q, 22);

  // The fixed part takes 23 bytes. An array needs at least 3 more, its head byte and 16-bit count,
  // so the loop stops early when numOfArrays promises more than the box holds.
  ByteReader arrays(Tail(q, 23));
  for (uint32_t i = 0; i < hvcC.numOfArrays && arrays.Remaining() >= 3; ++i) {
    const uint8_t head = arrays.U8();
    hvcC.array_completeness = head >> 7;
    const uint16_t count = arrays.U16();
    std::vector<ByteVector> skipped;
    std::vector<ByteVector>* target = &skipped;
    // The low six bits are the NAL unit type: head 0xA1 sets array_completeness to 1 and selects
    // type 33, the SPS. Other types are read into `skipped`, which brings the reader to the next
    // array.
    switch (head & 0x3F) {
      case 32: target = &hvcC.vps; break;
      case 33: target = &hvcC.sps; break;
      case 34: target = &hvcC.pps; break;
      case 39:
      case 40: target = &hvcC.sei; break;
      default: break;
    }
    if (!ReadLengthPrefixed(arrays, count, *target)) break;
  }
  return hvcC;
}

bool ParseAv1Config(Bytes record, Av1ConfigRecord& out) {
  // `record` starts at the marker bit, without a box header. The marker must be set and the 7-bit
  // version nonzero.
  if (record.size() < 3 || (record[0] & 0x80) == 0 || (record[0] & 0x7F) == 0) return false;
  out.seq_profile = record[1] >> 5;
  if (out.seq_profile > 2) return false;
  out.seq_level_idx_0 = record[1] & 31;
  const uint8_t flags = record[2];
  out.seq_tier_0 = flags >> 7;
  out.high_bitdepth = flags >> 6 & 1;
  out.twelve_bit = out.seq_profile == 2 && out.high_bitdepth ? flags >> 5 & 1 : 0;
  out.monochrome = flags >> 4 & 1;
  if (out.monochrome) {
    out.chroma_subsampling_x = out.chroma_subsampling_y = 1;
  } else {
    out.chroma_subsampling_x = flags >> 3 & 1;
    out.chroma_subsampling_y = flags >> 2 & 1;
    // AV1 6.4.2: profile 0 is 4:2:0 or monochrome, profile 1 4:4:4.
    if (out.chroma_subsampling_y == 0 &&
        (out.seq_profile == 0 || (out.seq_profile == 1 && out.chroma_subsampling_x))) {
      return false;
    }
  }
  out.chroma_sample_position = flags & 3;
  // Set last, so an early false leaves `valid` as the caller passed it, although fields above may
  // already be overwritten.
  out.valid = true;
  return true;
}

EsdsRecord ParseEsdsBox(Bytes box) {
  EsdsRecord esds;
  // ISO/IEC 14496-1 7.2.6.5: ES_Descriptor (tag 3) holds DecoderConfigDescriptor (tag 4), which
  // holds DecoderSpecificInfo (tag 5). Each is read straight into its field of the record, which
  // holds its own bytes: no scratch descriptor to copy from (CopyMp4Descriptor).
  if (!ReadMp4Descriptor(Tail(box, kBoxHeader + 4), esds.esDescriptor) ||
      esds.esDescriptor.m_nTag != 3) {
    esds.esDescriptor.Reset();
    return esds;
  }
  ByteReader es(esds.esDescriptor.m_data);
  es.Skip(2);  // ES_ID
  // The optional fields have to be skipped in this order, as their presence shifts the next
  // descriptor. With flags 0 it starts at byte 3, with 0x80 at byte 5.
  const uint8_t flags = es.U8();
  if (flags & 0x80) es.Skip(2);        // dependsOn_ES_ID
  if (flags & 0x40) es.Skip(es.U8());  // URLstring
  if (flags & 0x20) es.Skip(2);        // OCR_ES_Id
  if (!ReadMp4Descriptor(es.Rest(), esds.decoderConfig) || esds.decoderConfig.m_nTag != 4) {
    esds.decoderConfig.Reset();
    return esds;
  }
  ByteReader config(esds.decoderConfig.m_data);
  esds.objectTypeIndication = config.U8();
  config.Skip(1);  // streamType
  esds.bufferSizeDB = config.U24();
  esds.maxBitrate = config.U32();
  esds.avgBitrate = config.U32();
  // The fixed fields above take 1 + 1 + 3 + 4 + 4 = 13 bytes. The descriptor after them may be
  // missing, and the rates are kept then.
  if (ReadMp4Descriptor(config.Rest(), esds.decoderSpecific) && esds.decoderSpecific.m_nTag == 5) {
    esds.decoderSpecificInfo = esds.decoderSpecific.m_data;
  } else {
    esds.decoderSpecific.Reset();
  }
  return esds;
}

std::optional<BitRateBox> ParseBitRateBox(Bytes box) {
  if (box.size() < kBoxHeader) return std::nullopt;
  ByteReader payload(Payload(box));
  BitRateBox btrt;
  btrt.bufferSizeDB = payload.U32();
  btrt.maxBitrate = payload.U32();
  btrt.avgBitrate = payload.U32();
  return btrt;
}

std::optional<Ac3SpecificBox> ParseAc3SpecificBox(Bytes box) {
  // The fields cross byte borders: 0x10 0x3D 0xC0 gives fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1
  // and bit_rate_code 14.
  Bits bits(Payload(box));
  Ac3SpecificBox dac3;
  dac3.fscod = static_cast<uint8_t>(bits.Read(2));
  dac3.bsid = static_cast<uint8_t>(bits.Read(5));
  dac3.bsmod = static_cast<uint8_t>(bits.Read(3));
  dac3.acmod = static_cast<uint8_t>(bits.Read(3));
  dac3.lfeon = static_cast<uint8_t>(bits.Read(1));
  dac3.bit_rate_code = static_cast<uint8_t>(bits.Read(5));
  return dac3;
}

std::optional<Eac3SpecificBox> ParseEac3SpecificBox(Bytes box) {
  const Bytes payload = Payload(box);
  Bits bits(payload);
  Eac3SpecificBox dec3;
  dec3.data_rate = static_cast<uint16_t>(bits.Read(13));
  const uint32_t count = bits.Read(3) + 1;
  // The substreams begin after 13 + 3 bits. One takes 24 bits, or 32 when chan_loc follows, so a
  // 5-byte payload holds one (16 + 24 = 40) and a second is not read, whatever the count says.
  size_t position = 16;
  for (uint32_t i = 0; i < count && position + 24 <= 8 * payload.size(); ++i) {
    Eac3SpecificBox::Substream sub;
    Bits fields(payload, position);
    sub.fscod = static_cast<uint8_t>(fields.Read(2));
    sub.bsid = static_cast<uint8_t>(fields.Read(5));
    sub.asvc_bsmod = static_cast<uint8_t>(fields.Read(5));
    sub.acmod = static_cast<uint8_t>(fields.Read(3));
    sub.lfeon = static_cast<uint8_t>(fields.Read(1));
    fields.Skip(3);
    sub.num_dep_sub = static_cast<uint8_t>(fields.Read(4));
    if (sub.num_dep_sub != 0) {
      sub.chan_loc = static_cast<uint16_t>(fields.Read(9));
      position += 32;
    } else {
      position += 24;
    }
    dec3.substreams.push_back(sub);
  }
  return dec3;
}

std::optional<AmrSpecificBox> ParseAmrSpecificBox(Bytes box) {
  AmrSpecificBox damr;
  // 17 is the 8-byte header plus 9 bytes of fields. A shorter box gives a record of defaults, not
  // an empty optional.
  if (box.size() < 17) return damr;
  ByteReader payload(Payload(box));
  damr.vendor = payload.U32();
  damr.decoder_version = payload.U8();
  damr.mode_set = payload.U16();
  damr.mode_change_period = payload.U8();
  damr.frames_per_sample = payload.U8();
  return damr;
}

std::optional<H263SpecificBox> ParseH263SpecificBox(Bytes box) {
  H263SpecificBox d263;
  if (box.size() < 15) return d263;
  ByteReader payload(Payload(box));
  d263.vendor = payload.U32();
  d263.decoder_version = payload.U8();
  d263.H263_Level = payload.U8();
  d263.H263_Profile = payload.U8();
  if (box.size() >= 31) {  // A "bitr" box follows.
    payload.Skip(8);
    d263.avg_bitrate = payload.U32();
    d263.max_bitrate = payload.U32();
  }
  return d263;
}

int GetBufferBit(Bytes data, size_t position) {
  if (position / 8 >= data.size()) return -1;
  return data[position / 8] >> (7 - position % 8) & 1;
}

int64_t GetBufferBits(Bytes data, size_t position, int count) {
  // -1 can mark a missing bit because up to 63 bits give a non-negative value.
  int64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const int bit = GetBufferBit(data, position + static_cast<size_t>(i));
    if (bit < 0) return -1;
    value = value << 1 | bit;
  }
  return value;
}

}  // namespace qx
