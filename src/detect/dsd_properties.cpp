#include "detect/dsd_properties.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "base/byte_reader.h"

namespace qx {
namespace {

constexpr size_t kChunkHeadSize = 12;  // An id and a 64-bit size.
constexpr uint8_t kDsdBitsPerSample = 8;

// Sound whose channel count or rate is 0 has no byte rate: such a file is not taken.
bool SetFormat(DsdFormat& format, uint32_t channels, uint32_t samplingFrequency,
               uint64_t blockAlign) {
  const uint32_t bytesPerChannel = samplingFrequency / 8;
  if (channels == 0 || bytesPerChannel == 0) return false;
  format.nChannels = channels;
  format.nSamplesPerSec = bytesPerChannel;
  format.nAvgBytesPerSec = SaturateCast<uint32_t>(uint64_t{channels} * bytesPerChannel);
  format.nBlockAlign = SaturateCast<uint32_t>(blockAlign);
  format.wBitsPerSample = kDsdBitsPerSample;
  return true;
}

// DSF (the DSF File Format Specification, Sony 2005): little-endian sizes that count the chunk's
// 12-byte head too.
constexpr uint64_t kDsfHeaderChunkSize = 28;
constexpr uint64_t kDsfFormatChunkSize = 52;
constexpr size_t kDsfHeadsEnd = 92;  // Of the three chunks that come before the audio data.

// DSDIFF (Philips DSDIFF 1.5): big-endian sizes that count only the content.
bool ReadDsdiffPropChunk(ByteReader content, DsdFormat& format) {
  if (content.Remaining() < 13) return false;
  uint32_t samplingFrequency = 0;
  uint32_t channels = 0;
  bool fs = false;
  bool channelCount = false;
  while (content.Remaining() > kChunkHeadSize) {
    const uint32_t id = content.U32();
    const uint64_t size = content.U64();
    ByteReader chunk = content.Sub(size);
    switch (id) {
      case FourCC("FS  "):
        samplingFrequency = chunk.U32();
        fs = true;
        break;
      case FourCC("CHNL"):
        channels = chunk.U16();
        channelCount = true;
        break;
      default: break;  // "CMPR", "ABSS" and others.
    }
    if (fs && channelCount) {
      return SetFormat(format, channels, samplingFrequency, uint64_t{channels} * 8);
    }
  }
  return false;
}

}  // namespace

bool ReadDsfProperties(Bytes head, DsdProperties& out) {
  if (head.size() < kChunkHeadSize) return false;
  ByteReader file(head);
  uint64_t totalSize = 0;
  uint64_t metadataOffset = 0;
  bool format = false;
  // An empty sound chunk may end the file: its head is then the last 12 bytes.
  while (file.Position() < kDsfHeadsEnd && file.Remaining() >= kChunkHeadSize) {
    const uint32_t id = file.U32();
    const uint64_t size = file.U64Le();
    switch (id) {
      case FourCC("DSD "):
        if (size != kDsfHeaderChunkSize) return false;
        totalSize = file.U64Le();
        metadataOffset = file.U64Le();
        break;
      case FourCC("fmt "): {
        if (size != kDsfFormatChunkSize) return false;
        file.Skip(8);  // Format version and format id.
        file.Skip(4);  // Channel type.
        const uint32_t channels = file.U32Le();
        const uint32_t samplingFrequency = file.U32Le();
        const uint32_t bitsPerSample = file.U32Le();
        file.Skip(8);  // Sample count.
        const uint32_t blockSizePerChannel = file.U32Le();
        file.Skip(4);
        if (bitsPerSample != 1 || !SetFormat(out.format, channels, samplingFrequency,
                                             uint64_t{channels} * blockSizePerChannel)) {
          return false;
        }
        format = true;
        break;
      }
      case FourCC("data"):
        if (!format) return false;
        out.dataOffset = static_cast<uint32_t>(file.Position());
        out.trailingSize =
            metadataOffset != 0 && metadataOffset < totalSize ? totalSize - metadataOffset : 0;
        return !file.Overran();
      default:
        if (size < kChunkHeadSize) return false;  // A chunk always holds its own head.
        file.Skip(size - kChunkHeadSize);
        break;
    }
  }
  return false;
}

bool ReadDsdiffProperties(Bytes head, DsdProperties& out) {
  if (head.size() < kChunkHeadSize) return false;
  ByteReader file(head);
  bool properties = false;
  while (file.Remaining() >= kChunkHeadSize) {
    const uint32_t id = file.U32();
    const uint64_t size = file.U64();
    switch (id) {
      case FourCC("DST "): return false;  // Compressed sound is not taken.
      case FourCC("FRM8"):
        if (file.U32() != FourCC("DSD ")) return false;
        break;  // Its chunks follow.
      case FourCC("FVER"): file.Skip(4); break;
      case FourCC("PROP"): {
        if (size < 4 || file.U32() != FourCC("SND ")) return false;
        if (!ReadDsdiffPropChunk(file.Sub(size - 4), out.format)) return false;
        properties = true;
        break;
      }
      case FourCC("DSD "):
        if (!properties) return false;
        out.dataOffset = static_cast<uint32_t>(file.Position());
        return true;
      default: file.Skip(size); break;
    }
  }
  return false;
}

}  // namespace qx
