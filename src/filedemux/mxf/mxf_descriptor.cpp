/*
 * Turns the local set of a picture or sound descriptor into a plain struct, and a coding label
 * into a codec and profile. Both parsers hand a lambda to one loop over the tagged items; unknown
 * tags are passed over, and a field whose tag is absent keeps its default. The label takes two
 * steps: the picture parser reduces it to a class number, which the demultiplexer later maps to
 * codec facts. Nothing is kept between calls.
 */
#include "filedemux/mxf/mxf_descriptor.h"

#include "base/byte_reader.h"
#include "esparse/video/codec_facts.h"

namespace qx {
namespace {

// Static local tags of SMPTE ST 377-1 Annex B.
enum MxfTag : uint16_t {
  // Tags 0x30xx are read from both kinds of descriptor, 0x32xx and 0x33xx from pictures, 0x3Dxx
  // from sound.
  kLinkedTrackId = 0x3006,
  kSampleRate = 0x3001,
  kContainerDuration = 0x3002,
  kPictureEssenceCoding = 0x3201,
  kStoredHeight = 0x3202,
  kStoredWidth = 0x3203,
  kSampledHeight = 0x3204,
  kSampledWidth = 0x3205,
  kDisplayHeight = 0x3208,
  kDisplayWidth = 0x3209,
  kFrameLayout = 0x320C,
  kAspectRatio = 0x320E,
  kComponentDepth = 0x3301,
  kAudioSamplingRate = 0x3D03,
  kQuantizationBits = 0x3D01,
  kChannelCount = 0x3D07,
  kAverageBytesPerSecond = 0x3D09,
  kBlockAlign = 0x3D0A,
};

// Numerator first: 30000 then 1001 is 29.97 per second. A zero denominator is passed on, so
// callers test it before they divide.
MxfRational ReadRational(ByteReader& value) {
  const uint32_t num = value.U32();
  return {num, value.U32()};
}

// Calls `item` with the tag and value of each item that lies wholly inside the set.
template <class Item>
void ForEachLocalItem(Bytes localSet, Item&& item) {
  ByteReader set(localSet);
  // Four bytes are a tag and a length that counts the value alone: 32 0C 00 01 03 is tag 0x320C
  // with the one-byte value 03.
  while (set.Remaining() >= 4) {
    const uint16_t tag = set.U16();
    const uint16_t length = set.U16();
    // A value that overruns the set ends the loop; items already delivered stay in force.
    if (length > set.Remaining()) return;
    // The item gets a reader of its own, so a callback that reads less than the whole value does
    // not shift the next tag.
    ByteReader value = set.Sub(length);
    item(tag, value);
  }
}

}  // namespace

// A repeated tag overwrites the earlier value. An absent frame layout stays 0, which the
// demultiplexer takes as progressive.
MxfPictureDescriptor ParseMxfPictureDescriptor(Bytes localSet) {
  MxfPictureDescriptor d;
  ForEachLocalItem(localSet, [&](uint16_t tag, ByteReader& value) {
    switch (tag) {
      case kLinkedTrackId: d.m_nLinkedTrackId = value.U32(); break;
      case kSampleRate: d.m_sampleRate = ReadRational(value); break;
      case kContainerDuration: d.m_nDuration = value.U64(); break;
      case kFrameLayout: d.m_nFrameLayout = value.U8(); break;
      case kSampledWidth: d.m_nSampledWidth = value.U32(); break;
      case kSampledHeight: d.m_nSampledHeight = value.U32(); break;
      case kStoredWidth: d.m_nStoredWidth = value.U32(); break;
      case kStoredHeight: d.m_nStoredHeight = value.U32(); break;
      case kDisplayWidth: d.m_nDisplayWidth = value.U32(); break;
      case kDisplayHeight: d.m_nDisplayHeight = value.U32(); break;
      case kAspectRatio: d.m_aspect = ReadRational(value); break;
      case kPictureEssenceCoding: d.m_nCodingClass = MxfCodingClass(value.Rest()); break;
      case kComponentDepth: d.m_nComponentDepth = value.U32(); break;
      default: break;
    }
  });
  return d;
}

MxfSoundDescriptor ParseMxfSoundDescriptor(Bytes localSet) {
  MxfSoundDescriptor d;
  ForEachLocalItem(localSet, [&](uint16_t tag, ByteReader& value) {
    switch (tag) {
      case kLinkedTrackId: d.m_nLinkedTrackId = value.U32(); break;
      // Not to be confused with the audio sampling rate: a duration of 250 at a sample rate of
      // 25/1 lasts 10 seconds, even if the audio runs at 48000/1.
      case kSampleRate: d.m_sampleRate = ReadRational(value); break;
      case kContainerDuration: d.m_nDuration = value.U64(); break;
      case kAudioSamplingRate: d.m_samplingRate = ReadRational(value); break;
      case kChannelCount: d.m_nChannelCount = value.U32(); break;
      case kQuantizationBits: d.m_nQuantizationBits = value.U32(); break;
      case kBlockAlign: d.m_nBlockAlign = value.U16(); break;
      case kAverageBytesPerSecond: d.m_nAvgBps = value.U32(); break;
      default: break;
    }
  });
  return d;
}

int32_t MxfCodingClass(Bytes label) {
  // Byte 7, the version of the registry that defined the label, is no part of its meaning
  // (SMPTE ST 298): cameras write the H.264 labels with 0D, FFmpeg with 0A.
  constexpr uint8_t kSmpteLabel[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
  constexpr uint8_t kH264Family[] = {0x04, 0x01, 0x02, 0x02, 0x01};
  constexpr uint8_t kPrivateHevcFamily[] = {0x0E, 0x15, 0x00, 0x05, 0x00};
  // Guards the fixed offsets below, which reach up to byte 15.
  if (label.size() < 16) return -1;
  const auto at = [&](size_t offset, Bytes bytes) {
    return std::ranges::equal(label.subspan(offset, bytes.size()), bytes);
  };
  if (at(0, kSmpteLabel) && at(8, kH264Family)) {
    // SMPTE RP 2008 (31 xx) and ST 381-3 (32 xx).
    struct H264Label {
      uint8_t byte13, byte14;
      bool anyByte15;  // Else byte 15 must be 01.
      int32_t codingClass;
    };
    constexpr H264Label kH264Labels[] = {{0x31, 0x40, false, 0}, {0x31, 0x60, false, 1},
                                         {0x32, 0x50, false, 2}, {0x32, 0x30, false, 3},
                                         {0x32, 0x21, true, 4},  {0x32, 0x31, true, 5}};
    for (const H264Label& row : kH264Labels) {
      if (label[13] == row.byte13 && label[14] == row.byte14 &&
          (row.anyByte15 || label[15] == 0x01)) {
        return row.codingClass;
      }
    }
    return -1;
  }
  if (at(8, kPrivateHevcFamily) && label[15] == 0x00) {
    // Byte 13 selects the range of byte 14: 01 goes with 10 to 40 (classes 7 to 10), 02 with 50 to
    // 80 (11 to 14). So 02 60 gives 6 + 6 = 12.
    if (label[13] == 0x01 && label[14] >= 0x10 && label[14] <= 0x40 && label[14] % 0x10 == 0) {
      return 6 + label[14] / 0x10;
    }
    if (label[13] == 0x02 && label[14] >= 0x50 && label[14] <= 0x80 && label[14] % 0x10 == 0) {
      return 6 + label[14] / 0x10;
    }
  }
  return -1;
}

// On false `facts` is left untouched, and the demultiplexer adds no video stream.
bool MxfCodingClassFacts(int32_t codingClass, MxfCodingFacts& facts) {
  // The profile codes that H264ProfileCode answers for High (2), High 4:2:2 (14) and High 10
  // (10); the intra classes name no single profile.
  switch (codingClass) {
    case 0: facts = {QXVIDEOCODEC_H264, 2}; return true;
    case 1:
    case 3: facts = {QXVIDEOCODEC_H264, 14}; return true;
    case 2: facts = {QXVIDEOCODEC_H264, 10}; return true;
    case 4:
    case 5:
    case 6: facts = {QXVIDEOCODEC_H264, kUnknownProfileCode}; return true;
    default: break;
  }
  // These bounds must follow the HEVC classes that MxfCodingClass returns. The profile stays
  // unknown until the sequence parameter set supplies one.
  if (codingClass >= 7 && codingClass <= 14) {
    facts = {QXVIDEOCODEC_HEVC, kUnknownProfileCode};
    return true;
  }
  return false;
}

}  // namespace qx
