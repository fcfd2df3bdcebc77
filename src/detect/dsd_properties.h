// The properties of DSF and DSDIFF files, which carry 1-bit DSD audio, read from their heads.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx {

/// The fields of a WAVEFORMATEX that DSD audio fills, its samples counted in bytes: one byte holds
/// eight 1-bit samples of one channel.
struct DsdFormat {
  uint32_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;  // The DSD sampling frequency / 8.
  uint32_t nAvgBytesPerSec = 0;
  uint32_t nBlockAlign = 0;
  uint32_t wBitsPerSample = 0;  // 8.
};

struct DsdProperties {
  DsdFormat format;
  uint32_t dataOffset = 0;    // Of the first audio byte, from the file's beginning.
  uint64_t trailingSize = 0;  // DSF: the metadata chunk after the audio data.
};

/// A DSF file: a "DSD " chunk, a "fmt " chunk of 1-bit samples, then the "data" chunk. False
/// unless the audio data is reached after a valid "fmt " chunk.
bool ReadDsfProperties(Bytes head, DsdProperties& out);

/// A DSDIFF file: a "FRM8" form of type "DSD " whose "PROP" chunk comes before the "DSD " sound
/// chunk. False for compressed (DST) sound and for anything else.
bool ReadDsdiffProperties(Bytes head, DsdProperties& out);

}  // namespace qx
