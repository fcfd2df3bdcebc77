// Sample entries of "stsd" (ISO/IEC 14496-12 8.5.2, 12.1.3, 12.2.3; the QuickTime sound
// description), with the child boxes that each kind understands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "filedemux/iso/box.h"
#include "filedemux/iso/config_records.h"
#include "filedemux/iso/metadata_boxes.h"

namespace qx {

inline constexpr uint32_t kImaAdpcmEntry = 0x6D730011;  // "ms" and the WAVE format tag 0x0011.

struct Mp4SampleEntry : Mp4Box {
  uint16_t data_reference_index = 0;
};

struct VisualSampleEntry : Mp4SampleEntry {
  uint32_t vop_time_increment_resolution = 0;  // "mp4v", from its video object layer.
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t parWidth = -1;  // "mp4v": the pixel aspect of its video object layer; -1 not given.
  int32_t parHeight = -1;
  int32_t scan = -1;        // -1 not given, 0 progressive, 1 interlaced.
  uint8_t fieldDetail = 0;  // The second byte of a "fiel" box.

  std::optional<StereoVideoBox> st3d;
  std::optional<SphericalVideoBox> sv3d;
  std::optional<BitRateBox> btrt;
  std::optional<ColourBox> colr;
  std::optional<ContentLightLevelBox> clli;
  std::optional<MasteringDisplayBox> mdcv;
  std::optional<AvcConfigRecord> avcC;
  std::optional<MvcConfigRecord> mvcC;
  std::optional<HevcConfigRecord> hvcC;
  std::optional<Av1ConfigRecord> av1C;
  std::optional<EsdsRecord> esds;
  std::optional<H263SpecificBox> d263;
};

struct AudioSampleEntry : Mp4SampleEntry {
  // AudioSampleEntry ("mp4a" and the other ISO kinds).
  uint16_t channelcount = 0;
  uint16_t samplesize = 0;
  uint32_t samplerate = 0;  // The integer part of the 16.16 rate.

  // The QuickTime sound description ("lpcm", "ima4", "ms\0\x11", "in24").
  uint16_t version = 0;
  uint16_t numberOfChannels = 0;
  uint16_t sampleSize = 0;
  uint16_t compressionId = 0;
  uint32_t sampleRate = 0;
  uint32_t samplesPerPacket = 0;  // Version 1.
  uint32_t bytesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t bytesPerSample = 0;
  uint64_t audioSampleRateBits = 0;  // Version 2: the IEEE double as stored.
  uint32_t numAudioChannels = 0;
  uint32_t constBitsPerChannel = 0;
  uint32_t formatSpecificFlags = 0;
  bool littleEndian = false;  // "in24": an "enda" box says so.

  std::optional<SpatialAudioBox> sa3d;
  std::optional<EsdsRecord> esds;
  std::optional<Ac3SpecificBox> dac3;
  std::optional<Eac3SpecificBox> dec3;
  std::optional<AmrSpecificBox> damr;
};

/// The first entry of the "stsd" found from a track's child list; null without one.
const Mp4SampleEntry* GetMp4FirstSampleEntry(const Mp4Box* track);

/// The parser of a sample-entry kind, or null for another type.
Mp4BoxParser FindSampleEntryParser(uint32_t type);

/// A configuration box ("dac3", "dec3", "damr", "btrt") that stands on its own in a container
/// rather than inside a sample entry.
template <class Record>
struct ConfigurationBox : Mp4Box {
  Record record;
};

/// The parser of such a configuration box, or null for another type.
Mp4BoxParser FindConfigurationBoxParser(uint32_t type);

}  // namespace qx
