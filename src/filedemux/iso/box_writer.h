// Writes the boxes of one ISO base media / 3GP track ("trak" and all below it) from a track
// description and its recorded samples, and turns H.264 access units of ITU-T H.264 Annex B into
// length-prefixed samples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filedemux/iso/box.h"
#include "filedemux/iso/config_records.h"
#include "filedemux/iso/growable_array.h"

namespace qx {

enum class Mp4TrackKind : uint32_t { kMpeg4Video = 1, kAac = 3, kAmr = 4, kH264 = 5 };

/// How a track is written: plain, or with the edit list and the metadata box of 3GP recorders.
enum class Mp4WriteMode : uint32_t { kPlain = 1, kRecorder = 2 };

struct Mp4TrackWriter {
  Mp4TrackKind m_nKind = Mp4TrackKind::kH264;
  uint32_t m_nMovieTimescale = 1000;
  uint32_t m_nMediaTimescale = 90000;
  ByteVector m_mpeg4Config;  // The video object layer (and what precedes it) of MPEG-4 video.
  int64_t m_rtDuration = 0;  // 100 ns.
  uint32_t m_nTrackId = 1;
  uint32_t m_nCreationTime = 0;  // Seconds since 1904-01-01.

  // H.264: the fields of its "avcC", and its parameter sets as NAL units.
  uint8_t m_nProfile = 0;
  uint8_t m_nCompatibility = 0;
  uint8_t m_nLevel = 0;
  uint8_t m_nLengthSizeMinusOne = 3;
  std::vector<ByteVector> m_sps;
  std::vector<ByteVector> m_pps;

  // AAC.
  uint32_t m_nSampleRate = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nMaxAudioBitRate = 0;
  uint32_t m_nAvgAudioBitRate = 0;

  // Video.
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nMaxVideoBitRate = 0;
  uint32_t m_nAvgVideoBitRate = 0;
  bool m_bKeyPicture = false;  // Of the access unit converted last.

  // The samples, in decode order.
  GrowableU32Array m_sizes;
  GrowableU64Array m_times;      // Presentation times, 100 ns.
  GrowableU64Array m_durations;  // 100 ns.
  GrowableU32Array m_sync;       // 1 for a sync sample.
  GrowableU32Array m_offsets;    // In the file.
};

/// Answers the number of samples.
uint32_t RecordMp4Sample(Mp4TrackWriter& writer, uint32_t size, uint64_t time, uint64_t duration,
                         bool sync, uint32_t offset);

/// Sums the durations in media units and keeps the sum as the track's duration.
void UpdateMp4TrackDuration(Mp4TrackWriter& writer);

/// The "trak" box; none for a kind without a sample description or a sample without its fields.
std::optional<ByteVector> WriteMp4Track(const Mp4TrackWriter& writer, Mp4WriteMode mode);

/// "ftyp" with its brands.
ByteVector WriteMp4FileType(uint32_t majorBrand, uint32_t minorVersion,
                            const std::vector<uint32_t>& compatibleBrands);

/// Takes the H.264 configuration of a read "avcC".
void TakeAvcConfig(Mp4TrackWriter& writer, const AvcConfigRecord& avcC);

/// An Annex B access unit as a sample of length-prefixed NAL units. Parameter sets go to the
/// writer (each one once), filler data is dropped.
ByteVector ConvertAnnexBAccessUnit(Mp4TrackWriter& writer, Bytes accessUnit);

/// Seconds from 1904-01-01 00:00:00 to the date; 0 for a year before 1904.
uint64_t SecondsSince1904(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                          uint32_t minute, uint32_t second);

/// An empty track tree: "trak" { "tkhd", "mdia" { "mdhd", "hdlr", "minf" { the media header,
/// "dinf" { "dref" }, "stbl" { "stsd", "stts", "stsc", "stsz", "stco", "stss" } } } }.
std::unique_ptr<Mp4Box> CreateMp4TrackTree();

/// Records a sample into such a tree: its size, a time value and whether it is a sync sample.
void RecordMp4TreeSample(Mp4Box& trak, uint32_t size, uint32_t time, bool sync);

/// The bytes that a tree of known header boxes and containers takes when written.
uint64_t GetMp4BoxTreeSize(const Mp4Box* box);

}  // namespace qx
