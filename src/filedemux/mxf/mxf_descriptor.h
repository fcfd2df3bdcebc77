// The picture and sound essence descriptors of an MXF file (SMPTE ST 377-1 Annex B), read from
// their local sets.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/codec_id.h"

namespace qx {

struct MxfRational {
  uint32_t num = 0;
  uint32_t den = 0;
};

struct MxfPictureDescriptor {
  uint32_t m_nLinkedTrackId = 0;
  MxfRational m_sampleRate;  // Edit units of the container duration.
  uint64_t m_nDuration = 0;  // Container Duration, in edit units.
  uint8_t m_nFrameLayout = 0;
  uint32_t m_nSampledWidth = 0;
  uint32_t m_nSampledHeight = 0;
  uint32_t m_nStoredWidth = 0;
  uint32_t m_nStoredHeight = 0;
  uint32_t m_nDisplayWidth = 0;
  uint32_t m_nDisplayHeight = 0;
  MxfRational m_aspect;
  int32_t m_nCodingClass = -1;  // Of the Picture Essence Coding label; -1 for none.
  uint32_t m_nComponentDepth = 0;
};

struct MxfSoundDescriptor {
  uint32_t m_nLinkedTrackId = 0;
  MxfRational m_sampleRate;
  uint64_t m_nDuration = 0;
  MxfRational m_samplingRate;  // Audio Sampling Rate.
  uint32_t m_nChannelCount = 0;
  uint32_t m_nQuantizationBits = 0;
  uint16_t m_nBlockAlign = 0;
  uint32_t m_nAvgBps = 0;
};

/// The local set of a descriptor: the bytes after its key and length.
MxfPictureDescriptor ParseMxfPictureDescriptor(Bytes localSet);
MxfSoundDescriptor ParseMxfSoundDescriptor(Bytes localSet);

/// The coding class of a Picture Essence Coding label: 0 to 6 for H.264 labels of SMPTE RP 2008
/// and ST 381-3, 7 to 14 for the HEVC labels of a private family; -1 for any other label.
int32_t MxfCodingClass(Bytes label);

/// The codec and profile code of a coding class. False for a class without a codec.
struct MxfCodingFacts {
  QXCODEC codec;
  uint32_t profile;
};
bool MxfCodingClassFacts(int32_t codingClass, MxfCodingFacts& facts);

}  // namespace qx
