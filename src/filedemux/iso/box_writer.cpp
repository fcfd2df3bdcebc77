/*
 * Serialises a finished MP4 track, and the file type box, into byte vectors, and keeps the sample
 * columns that the track is built from. RecordMp4Sample adds a row per sample,
 * UpdateMp4TrackDuration sums the rows into a duration, and WriteMp4Track then turns both into a
 * trak box, deriving the run-length tables on the way. For H.264, ConvertAnnexBAccessUnit prepares
 * the sample bytes and gathers the parameter sets that later go into avcC. A second path works on
 * a linked tree of Mp4Box nodes: it creates the tree, appends sample values to its tables and
 * estimates its size.
 */
#include "filedemux/iso/box_writer.h"

#include <algorithm>
#include <string_view>

#include "esparse/audio/aac.h"
#include "esparse/video/nal.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

/// Big-endian fields into a growing buffer, with boxes whose size is set when they close.
class Writer {
 public:
  void U8(uint64_t value) { m_out.push_back(static_cast<uint8_t>(value)); }
  void U16(uint64_t value) { Number(value, 2); }
  void U24(uint64_t value) { Number(value, 3); }
  void U32(uint64_t value) { Number(value, 4); }
  void U64(uint64_t value) { Number(value, 8); }
  void Type(std::string_view type) { Append(m_out, AsBytes(type.substr(0, 4))); }
  void Raw(Bytes bytes) { Append(m_out, bytes); }
  void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }

  // Returns the position of the size field, not a pointer, because the buffer may move as it
  // grows. Boxes can nest freely as long as each position is later given to Close; until then the
  // size reads 0.
  size_t Open(std::string_view type) {
    const size_t start = m_out.size();
    U32(0);
    Type(type);
    return start;
  }
  size_t OpenFull(std::string_view type, uint8_t version = 0, uint32_t flags = 0) {
    const size_t start = Open(type);
    // The version takes the top byte and the flags the 24 bits below it, so flags must stay under
    // 0x1000000 or they spill into the version.
    U32(uint32_t{version} << 24 | flags);
    return start;
  }
  void Close(size_t start) {
    // The size counts from the size field itself, so it includes the 8 header bytes: an empty box
    // closes with 8. It is patched in place as 32 bits, so inner boxes have to be complete before
    // the outer one is closed.
    const uint64_t size = m_out.size() - start;
    for (size_t i = 0; i < 4; ++i) m_out[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }

  /// An ISO/IEC 14496-1 descriptor: its tag, an expandable size and the body.
  void Descriptor(uint8_t tag, Bytes body) {
    U8(tag);
    const size_t size = body.size();
    // Seven size bits go into each byte, with the top bit set while more follow; leading groups
    // that are zero are skipped. A body of 200 bytes gives 0x81 0x48, since 200 is 1 * 128 + 72.
    // The four groups hold sizes below 2^28.
    for (int shift = 21; shift > 0; shift -= 7) {
      if (size >> shift) U8(0x80 | (size >> shift & 0x7F));
    }
    U8(size & 0x7F);
    Raw(body);
  }

  ByteVector& Bytes() { return m_out; }

 private:
  void Number(uint64_t value, size_t size) {
    // Only the low bytes named by size are kept; higher bits of a larger value are dropped without
    // notice.
    for (size_t i = size; i-- > 0;) m_out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  ByteVector m_out;
};

bool IsVideo(Mp4TrackKind kind) {
  return kind == Mp4TrackKind::kMpeg4Video || kind == Mp4TrackKind::kH264;
}

// The identity transform. The first two columns are 16.16 fixed point, where 1.0 is 0x10000, but
// the last column is 2.30, where 1.0 is 0x40000000.
void WriteMatrix(Writer& out) {
  for (const uint32_t value : {0x10000U, 0U, 0U, 0U, 0x10000U, 0U, 0U, 0U, 0x40000000U})
    out.U32(value);
}

// Version 0 keeps times and duration in 32 bits, which gives the box the 92 bytes that
// GetMp4BoxTreeSize assumes. The duration here is in movie units, unlike the one in mdhd.
void WriteTrackHeader(Writer& out, const Mp4TrackWriter& writer, uint64_t movieDuration) {
  const size_t tkhd = out.OpenFull("tkhd", 0, 7);  // Enabled, in the movie and its preview.
  out.U32(writer.m_nCreationTime);
  out.U32(writer.m_nCreationTime);
  out.U32(writer.m_nTrackId);
  out.U32(0);
  out.U32(movieDuration);
  out.Zeros(8);
  out.U16(0);                                     // layer
  out.U16(0);                                     // alternate_group
  out.U16(IsVideo(writer.m_nKind) ? 0 : 0x0100);  // volume 1.0 for sound
  out.U16(0);
  WriteMatrix(out);
  // Width and height are 16.16 fixed point: 320 is written as 0x01400000. Widening first keeps the
  // shift out of narrower arithmetic.
  out.U32(uint64_t{writer.m_nWidth} << 16);
  out.U32(uint64_t{writer.m_nHeight} << 16);
  out.Close(tkhd);
}

/// ISO/IEC 14496-3 Table 1.16 and 1.19: AAC LC with the rate's index and the channels' code.
uint16_t AudioSpecificConfig(uint32_t sampleRate, uint32_t channels) {
  uint32_t index = 0;
  for (uint32_t i = 0; i < 13; ++i) {
    if (AacSamplingFrequency(i) == sampleRate) index = i;
  }
  const uint32_t configuration = channels >= 1 && channels <= 6 ? channels : channels == 8 ? 7 : 0;
  // Five bits of object type (2 for AAC LC, hence 0x1000), four of rate index, four of channel
  // code, then three zero bits. For 44100 Hz stereo the index is 4, so 0x1000 | 0x200 | 0x10 gives
  // 0x1210.
  return static_cast<uint16_t>(0x1000 | index << 7 | configuration << 3);
}

void WriteEsds(Writer& out, uint8_t objectType, uint8_t streamType, uint32_t bufferSize,
               uint32_t maxBitRate, uint32_t avgBitRate, Bytes specificInfo) {
  // Descriptors state their length ahead of the body, so they are built from the inside out in
  // separate writers instead of being patched like boxes. With a 2-byte AAC config, descriptor 5
  // takes 4 bytes, descriptor 4 takes 19, descriptor 3 takes 27, and the esds box 39.
  Writer config;
  config.U8(objectType);
  config.U8(streamType);
  config.U24(bufferSize);
  config.U32(maxBitRate);
  config.U32(avgBitRate);
  config.Descriptor(5, specificInfo);
  Writer es;
  es.U16(0);  // ES_ID
  es.U8(0);   // No dependence, URL or OCR stream.
  es.Descriptor(4, config.Bytes());
  const uint8_t sl[] = {0x02};  // SLConfigDescriptor: predefined for MP4 files.
  es.Descriptor(6, sl);
  const size_t esds = out.OpenFull("esds");
  out.Descriptor(3, es.Bytes());
  out.Close(esds);
}

// The 78 bytes that mp4v and avc1 share after their box header. Codec boxes such as esds and avcC
// must come directly after them, because readers find those by this fixed length.
void WriteVisualEntryHead(Writer& out, const Mp4TrackWriter& writer) {
  out.Zeros(6);
  out.U16(1);  // data_reference_index
  out.Zeros(16);
  out.U16(writer.m_nWidth);
  out.U16(writer.m_nHeight);
  out.U32(0x00480000);  // 72 dpi
  out.U32(0x00480000);
  out.U32(0);
  out.U16(1);     // frame_count
  out.Zeros(32);  // compressorname
  out.U16(24);    // depth
  out.U16(0xFFFF);
}

// Writes the one entry of stsd for the track's kind. The mode matters to MPEG-4 video alone. A
// false result can leave the caller's boxes open, so the buffer must then be discarded.
bool WriteSampleEntry(Writer& out, const Mp4TrackWriter& writer, Mp4WriteMode mode) {
  switch (writer.m_nKind) {
    case Mp4TrackKind::kMpeg4Video: {
      const size_t entry = out.Open("mp4v");
      WriteVisualEntryHead(out, writer);
      // A copy, so that the recorder's level byte is changed in the output and not in the track.
      ByteVector config = writer.m_mpeg4Config;
      // A recorder's file states Simple Profile level 0b in a leading visual object sequence.
      if (mode == Mp4WriteMode::kRecorder && config.size() > 4) config[4] = 0xF3;
      WriteEsds(out, 0x20, 0x11, 0, writer.m_nMaxVideoBitRate, writer.m_nAvgVideoBitRate, config);
      out.Close(entry);
      return true;
    }
    case Mp4TrackKind::kAac: {
      const size_t entry = out.Open("mp4a");
      out.Zeros(6);
      out.U16(1);
      out.Zeros(8);
      out.U16(writer.m_nChannels);
      out.U16(16);
      out.U32(0);
      // The field is 16.16 and cannot hold a rate above 65535, so 96000 is written as 65535. The
      // rate index inside the AudioSpecificConfig still carries the real one.
      out.U32(uint64_t{std::min<uint32_t>(writer.m_nSampleRate, 0xFFFF)} << 16);
      const uint16_t asc = AudioSpecificConfig(writer.m_nSampleRate, writer.m_nChannels);
      const uint8_t config[] = {static_cast<uint8_t>(asc >> 8), static_cast<uint8_t>(asc)};
      // The buffer size is 6144 bits, or 768 bytes, per channel: 1536 for stereo.
      WriteEsds(out, 0x40, 0x15, 768 * writer.m_nChannels, writer.m_nMaxAudioBitRate,
                writer.m_nAvgAudioBitRate, config);
      out.Close(entry);
      return true;
    }
    case Mp4TrackKind::kAmr: {
      const size_t entry = out.Open("samr");
      out.Zeros(6);
      out.U16(1);
      out.Zeros(8);
      // Channel count, sample width and rate are constants here; the track's own m_nChannels and
      // m_nSampleRate are not consulted for AMR.
      out.U16(2);
      out.U16(16);
      out.U32(0);
      out.U32(8000U << 16);
      const size_t damr = out.Open("damr");
      out.Type("QX  ");
      out.U8(0);        // decoder_version
      out.U16(0x81FF);  // every mode
      out.U8(0);        // mode_change_period
      out.U8(1);        // frames_per_sample
      out.Close(damr);
      out.Close(entry);
      return true;
    }
    case Mp4TrackKind::kH264: {
      const size_t entry = out.Open("avc1");
      WriteVisualEntryHead(out, writer);
      const size_t avcC = out.Open("avcC");
      out.U8(1);
      out.U8(writer.m_nProfile);
      out.U8(writer.m_nCompatibility);
      out.U8(writer.m_nLevel);
      // The upper six bits are reserved and set, so a four-byte length prefix, stored as 3, gives
      // 0xFF. This must agree with the samples: ConvertAnnexBAccessUnit writes four-byte lengths.
      out.U8(0xFC | (writer.m_nLengthSizeMinusOne & 3));
      // Three reserved bits are set above a five-bit count: a single SPS gives 0xE1. The PPS count
      // further down has a whole byte.
      out.U8(0xE0 | (writer.m_sps.size() & 0x1F));
      for (const ByteVector& sps : writer.m_sps) {
        out.U16(sps.size());
        out.Raw(sps);
      }
      out.U8(writer.m_pps.size() & 0xFF);
      for (const ByteVector& pps : writer.m_pps) {
        out.U16(pps.size());
        out.Raw(pps);
      }
      out.Close(avcC);
      out.Close(entry);
      return true;
    }
  }
  return false;
}

/// Run-length entries of a column of values, a new entry where the value changes.
std::vector<std::pair<uint32_t, uint32_t>> RunLengths(const std::vector<uint32_t>& values) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (const uint32_t value : values) {
    // A new run starts with count 0 and is counted by the next line, so 10, 10, 20 becomes (2,
    // 10), (1, 20). No values give no runs.
    if (runs.empty() || runs.back().second != value) runs.emplace_back(0, value);
    ++runs.back().first;
  }
  return runs;
}

void WriteRuns(Writer& out, std::string_view type,
               const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  const size_t box = out.OpenFull(type);
  out.U32(runs.size());
  for (const auto& [count, value] : runs) {
    out.U32(count);
    out.U32(value);
  }
  out.Close(box);
}

void WriteSampleTable(Writer& out, const Mp4TrackWriter& writer) {
  const uint32_t count = writer.m_sizes.Count();
  const uint32_t timescale = writer.m_nMediaTimescale;
  std::vector<uint32_t> durations(count), offsets(count);
  // Sums the converted durations, not the original times, because a reader rebuilds decode times
  // from the rounded stts values. Composition offsets measured against this sum therefore do not
  // drift as rounding adds up.
  int64_t decoded = 0;  // Media units before the sample.
  const int64_t first =
      static_cast<int64_t>(RefTimeToMp4Units(writer.m_durations.At(0), timescale));
  for (uint32_t i = 0; i < count; ++i) {
    durations[i] = static_cast<uint32_t>(RefTimeToMp4Units(writer.m_durations.At(i), timescale));
    const auto presented = static_cast<int64_t>(RefTimeToMp4Units(writer.m_times.At(i), timescale));
    // Adding the first sample's duration leaves room for reordered pictures. With durations of 100
    // and presentation times 0, 300, 100, 200, the offsets are 100, 300, 0, 0. Without reordering,
    // at a constant rate, they are all 100 and ctts is dropped.
    offsets[i] = static_cast<uint32_t>(first + presented - decoded);
    decoded += durations[i];
  }
  WriteRuns(out, "stts", RunLengths(durations));
  // The composition offsets are left out only when they are all one value.
  if (std::ranges::adjacent_find(offsets, std::ranges::not_equal_to{}) != offsets.end()) {
    WriteRuns(out, "ctts", RunLengths(offsets));
  }

  // Samples that follow one another in the file share a chunk.
  std::vector<uint32_t> chunkOffsets, chunkSizes;
  for (uint32_t i = 0; i < count; ++i) {
    // Offsets 40, 50, 90 with sizes 10, 20, 5 give two chunks: 50 is 40 + 10, but 90 is not 50 +
    // 20. The sum is taken in 64 bits so that it cannot wrap to a small offset. Sample 0 opens a
    // chunk in any case, so chunkSizes.back() below is valid.
    const bool follows = i > 0 && writer.m_offsets.At(i) == uint64_t{writer.m_offsets.At(i - 1)} +
                                                                writer.m_sizes.At(i - 1);
    if (!follows) {
      chunkOffsets.push_back(writer.m_offsets.At(i));
      chunkSizes.push_back(0);
    }
    ++chunkSizes.back();
  }
  const size_t stsc = out.OpenFull("stsc");
  std::vector<std::pair<uint32_t, uint32_t>> chunkRuns;  // first_chunk, samples_per_chunk
  for (uint32_t i = 0; i < chunkSizes.size(); ++i) {
    // An entry holds until the next one's first chunk, and chunks are numbered from 1. Chunks of
    // 2, 2 and 1 samples become (1, 2), (3, 1).
    if (chunkRuns.empty() || chunkRuns.back().second != chunkSizes[i])
      chunkRuns.emplace_back(i + 1, chunkSizes[i]);
  }
  out.U32(chunkRuns.size());
  for (const auto& [firstChunk, samples] : chunkRuns) {
    out.U32(firstChunk);
    out.U32(samples);
    // The sample description index, also counted from 1; WriteMp4Track puts a single entry into
    // stsd.
    out.U32(1);
  }
  out.Close(stsc);

  const size_t stsz = out.OpenFull("stsz");
  // One common size replaces the whole table. Otherwise a 0 in its place tells the reader that a
  // size per sample follows.
  if (count > 0 && writer.m_sizes.AllEqual()) {
    out.U32(writer.m_sizes.At(0));
    out.U32(count);
  } else {
    out.U32(0);
    out.U32(count);
    for (uint32_t i = 0; i < count; ++i) out.U32(writer.m_sizes.At(i));
  }
  out.Close(stsz);

  const size_t stco = out.OpenFull("stco");
  out.U32(chunkOffsets.size());
  // These are positions from the start of the file, not within the media data, so the offsets
  // given to RecordMp4Sample must already be final.
  for (const uint32_t offset : chunkOffsets) out.U32(offset);
  out.Close(stco);

  std::vector<uint32_t> sync;
  for (uint32_t i = 0; i < count; ++i) {
    if (writer.m_sync.At(i) == 1) sync.push_back(i + 1);
  }
  // Leaving out stss means that every sample is a sync sample. When none is, an empty box is still
  // written, since its absence would say the opposite.
  if (sync.size() != count) {
    const size_t stss = out.OpenFull("stss");
    out.U32(sync.size());
    for (const uint32_t number : sync) out.U32(number);
    out.Close(stss);
  }
}

void WriteHandler(Writer& out, Mp4TrackKind kind) {
  const size_t hdlr = out.OpenFull("hdlr");
  out.U32(0);
  const bool video = IsVideo(kind);
  out.Type(video ? "vide" : "soun");
  out.Zeros(12);
  const std::string_view name = video ? "Video Media Handler" : "Sound Media Handler";
  out.Raw(AsBytes(name));
  // The name is a null-terminated string, and the view above does not include the terminator.
  out.U8(0);
  out.Close(hdlr);
}

}  // namespace

// Returns the new sample count, or the old one when the sample was not taken, so a caller detects
// failure by comparing with the count before. The size goes in first: if that column refuses, the
// others are untouched. If a later column falls behind, the counts differ and WriteMp4Track
// returns nothing for the track.
uint32_t RecordMp4Sample(Mp4TrackWriter& writer, uint32_t size, uint64_t time, uint64_t duration,
                         bool sync, uint32_t offset) {
  const uint32_t before = writer.m_sizes.Count();
  // All five columns or none.
  if (writer.m_sizes.Append(size) == before) return before;
  writer.m_times.Append(time);
  writer.m_durations.Append(duration);
  writer.m_sync.Append(sync ? 1 : 0);
  writer.m_offsets.Append(offset);
  const uint32_t count = writer.m_sizes.Count();
  if (writer.m_times.Count() != count || writer.m_durations.Count() != count ||
      writer.m_sync.Count() != count || writer.m_offsets.Count() != count) {
    return before;
  }
  return count;
}

// Converts each duration before adding, as WriteSampleTable does, so the total follows the stts
// entries and not the unrounded times. WriteMp4Track reads the stored m_rtDuration and does not
// sum the column itself, so this belongs after the last recorded sample and before writing.
void UpdateMp4TrackDuration(Mp4TrackWriter& writer) {
  uint64_t units = 0;
  for (uint64_t i = 0; i < writer.m_durations.Count(); ++i) {
    units += RefTimeToMp4Units(writer.m_durations.At(i), writer.m_nMediaTimescale);
  }
  writer.m_rtDuration = static_cast<int64_t>(
      std::min<uint64_t>(Mp4UnitsToRefTime(units, writer.m_nMediaTimescale), INT64_MAX));
}

// Returns a complete trak box, or nothing when the columns differ in length or the track's kind
// has no sample entry. The columns are indexed together throughout, hence the check before any
// output.
std::optional<ByteVector> WriteMp4Track(const Mp4TrackWriter& writer, Mp4WriteMode mode) {
  const uint32_t count = writer.m_sizes.Count();
  if (writer.m_times.Count() != count || writer.m_durations.Count() != count ||
      writer.m_sync.Count() != count || writer.m_offsets.Count() != count) {
    return std::nullopt;
  }
  const auto duration = static_cast<uint64_t>(std::max<int64_t>(writer.m_rtDuration, 0));
  // The track header and edit list count in movie units, mdhd in media units. Two seconds at
  // timescales of 1000 and 90000 are 2000 in the former and 180000 in the latter.
  const uint64_t movieDuration = RefTimeToMp4Units(duration, writer.m_nMovieTimescale);
  Writer out;
  const size_t trak = out.Open("trak");
  WriteTrackHeader(out, writer, movieDuration);
  if (mode == Mp4WriteMode::kRecorder) {
    const size_t edts = out.Open("edts");
    const size_t elst = out.OpenFull("elst");
    // A single edit that plays the whole track from media time 0.
    out.U32(1);
    out.U32(movieDuration);
    out.U32(0);        // media_time
    out.U32(0x10000);  // media_rate 1.0
    out.Close(elst);
    out.Close(edts);
  }
  const size_t mdia = out.Open("mdia");
  const size_t mdhd = out.OpenFull("mdhd");
  out.U32(writer.m_nCreationTime);
  out.U32(writer.m_nCreationTime);
  out.U32(writer.m_nMediaTimescale);
  out.U32(RefTimeToMp4Units(duration, writer.m_nMediaTimescale));
  out.U16(0x55C4);  // "und" (ISO 639-2/T in three 5-bit letters)
  out.U16(0);
  out.Close(mdhd);
  WriteHandler(out, writer.m_nKind);

  const size_t minf = out.Open("minf");
  if (IsVideo(writer.m_nKind)) {
    const size_t vmhd = out.OpenFull("vmhd", 0, 1);
    out.Zeros(8);
    out.Close(vmhd);
  } else {
    const size_t smhd = out.OpenFull("smhd");
    out.Zeros(4);
    out.Close(smhd);
  }
  const size_t dinf = out.Open("dinf");
  const size_t dref = out.OpenFull("dref");
  out.U32(1);
  // Flag 1 stands in place of a location, so the box is closed at once with no string in it.
  out.Close(out.OpenFull("url ", 0, 1));  // The data are in this file.
  out.Close(dref);
  out.Close(dinf);

  const size_t stbl = out.Open("stbl");
  const size_t stsd = out.OpenFull("stsd");
  out.U32(1);
  // The boxes still open at this point exist only in the local buffer and vanish with it.
  if (!WriteSampleEntry(out, writer, mode)) return std::nullopt;
  out.Close(stsd);
  WriteSampleTable(out, writer);
  out.Close(stbl);
  out.Close(minf);
  out.Close(mdia);

  if (mode == Mp4WriteMode::kRecorder) {
    static constexpr uint8_t kMetadataUuid[] = {0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                                0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    const size_t uuid = out.Open("uuid");
    out.Raw(kMetadataUuid);
    const size_t mtdt = out.Open("MTDT");
    out.U16(1);       // One entry,
    // The count includes this field itself: 2 + 4 + 2 + 2 + 8 bytes.
    out.U16(18);      // of 18 bytes:
    out.U32(10);      // its type,
    out.U16(0x55C4);  // language "und",
    out.U16(1);       // encoding,
    out.Zeros(8);     // and an empty value.
    out.Close(mtdt);
    out.Close(uuid);
  }
  out.Close(trak);
  // Bytes returns a reference to the buffer, so the move hands it over without copying the track.
  return std::move(out.Bytes());
}

// Brands are written from the top byte down, so the first character must sit in the highest byte.
// The box takes 16 bytes plus 4 per compatible brand, the same sum GetMp4BoxTreeSize uses.
ByteVector WriteMp4FileType(uint32_t majorBrand, uint32_t minorVersion,
                            const std::vector<uint32_t>& compatibleBrands) {
  Writer out;
  const size_t ftyp = out.Open("ftyp");
  out.U32(majorBrand);
  out.U32(minorVersion);
  for (const uint32_t brand : compatibleBrands) out.U32(brand);
  out.Close(ftyp);
  return std::move(out.Bytes());
}

// Replaces the parameter sets held so far, whereas ConvertAnnexBAccessUnit adds to them. Calling
// this after conversion discards the sets gathered from the stream.
void TakeAvcConfig(Mp4TrackWriter& writer, const AvcConfigRecord& avcC) {
  writer.m_nProfile = static_cast<uint8_t>(avcC.AVCProfileIndication);
  writer.m_nCompatibility = static_cast<uint8_t>(avcC.profile_compatibility);
  writer.m_nLevel = static_cast<uint8_t>(avcC.AVCLevelIndication);
  writer.m_nLengthSizeMinusOne = static_cast<uint8_t>(avcC.lengthSizeMinusOne);
  writer.m_sps = avcC.sps;
  writer.m_pps = avcC.pps;
}

// Replaces start codes by four-byte lengths: 00 00 01 65 AA BB becomes 00 00 00 03 65 AA BB.
// Parameter sets move into the track and filler is dropped; other units, such as SEI, stay in the
// sample. The result is empty for fewer than 4 bytes, and also when the access unit held nothing
// but parameter sets or filler.
ByteVector ConvertAnnexBAccessUnit(Mp4TrackWriter& writer, Bytes accessUnit) {
  ByteVector sample;
  if (accessUnit.size() < 4) return sample;
  // A three-byte start code grows by one byte when it becomes a length, so some room is reserved
  // beyond the input size.
  sample.reserve(accessUnit.size() + 128);
  const auto keep = [](std::vector<ByteVector>& sets, Bytes nal) {
    // A parameter set is taken once; a changed one with the same length is a new set.
    if (std::ranges::none_of(
            sets, [&](const ByteVector& held) { return std::ranges::equal(held, nal); })) {
      sets.push_back(ToVector(nal));
    }
  };
  AnnexBNalReader reader(accessUnit);
  while (const auto unit = reader.Next()) {
    const Bytes nal = unit->m_nal;
    if (nal.empty()) continue;
    switch (H264NalTypeOf(nal[0])) {
      case kH264NalSps:
        // profile_idc, the constraint flags and level_idc as they stand.
        writer.m_nProfile = U8At(nal, 1);
        writer.m_nCompatibility = U8At(nal, 2);
        writer.m_nLevel = U8At(nal, 3);
        keep(writer.m_sps, nal);
        break;
      case kH264NalPps: keep(writer.m_pps, nal); break;
      case 12: break;  // filler data
      default:
        // The last slice decides the flag. An access unit without either slice type leaves the
        // value of the previous one.
        if (H264NalTypeOf(nal[0]) == kH264NalIdrSlice) writer.m_bKeyPicture = true;
        if (H264NalTypeOf(nal[0]) == kH264NalSlice) writer.m_bKeyPicture = false;
        for (size_t i = 4; i-- > 0;) sample.push_back(static_cast<uint8_t>(nal.size() >> (8 * i)));
        Append(sample, nal);
        break;
    }
  }
  return sample;
}

// Counts whole days first, then seconds, in 64 bits. 1 January 1970 is 66 years with 17 leap days,
// or 24107 days, which gives 2082844800. Years before 1904 return 0, and a month or day of 0
// counts as the first.
uint64_t SecondsSince1904(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                          uint32_t minute, uint32_t second) {
  if (year < 1904) return 0;
  const auto leap = [](uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  static constexpr uint32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint64_t days = 0;
  for (uint64_t y = 1904; y < year; ++y) days += leap(y) ? 366 : 365;
  // The bound of 12 keeps an excessive month inside the table; it then counts as the whole year.
  for (uint32_t m = 1; m < month && m <= 12; ++m)
    days += kMonthDays[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  days += day > 0 ? day - 1 : 0;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// Builds the tree from the leaves up, since linking moves a node into its parent and each subtree
// has to be complete by then. The tables start without samples; RecordMp4TreeSample fills some of
// them.
std::unique_ptr<Mp4Box> CreateMp4TrackTree() {
  const auto box = [](uint32_t type) { return std::make_unique<Mp4Box>(type); };
  const auto link = [](std::unique_ptr<Mp4Box>& parent,
                       std::vector<std::unique_ptr<Mp4Box>> children) {
    Mp4Box* previous = nullptr;
    // Each child is put in front of the list, so walking backwards leaves them in the vector's
    // order. A node owns its next sibling, and the parent owns only the first child.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      (*it)->m_pNext = std::move(parent->m_pChild);
      parent->m_pChild = std::move(*it);
    }
    // The back pointers do not own anything and are set in a second pass, once the order is final;
    // the first child's stays null.
    for (Mp4Box* child = parent->m_pChild.get(); child; child = child->m_pNext.get()) {
      child->m_pPrev = previous;
      previous = child;
    }
  };
  const auto make = [&](auto node, uint32_t type) {
    node->m_nType = type;
    return std::unique_ptr<Mp4Box>(std::move(node));
  };
  std::vector<std::unique_ptr<Mp4Box>> tables;
  tables.push_back(make(std::make_unique<SampleDescriptionBox>(), FourCC("stsd")));
  tables.push_back(make(std::make_unique<TimeToSampleBox>(), FourCC("stts")));
  tables.push_back(make(std::make_unique<SampleToChunkBox>(), FourCC("stsc")));
  tables.push_back(make(std::make_unique<SampleSizeBox>(), FourCC("stsz")));
  tables.push_back(make(std::make_unique<ChunkOffsetBox>(), FourCC("stco")));
  tables.push_back(make(std::make_unique<SyncSampleBox>(), FourCC("stss")));
  auto stbl = box(FourCC("stbl"));
  link(stbl, std::move(tables));
  auto dinf = box(FourCC("dinf"));
  std::vector<std::unique_ptr<Mp4Box>> refs;
  refs.push_back(make(std::make_unique<DataReferenceBox>(), FourCC("dref")));
  link(dinf, std::move(refs));
  auto minf = box(FourCC("minf"));
  std::vector<std::unique_ptr<Mp4Box>> media;
  media.push_back(std::make_unique<Mp4Box>());  // The media header, of the kind still unknown.
  media.push_back(std::move(dinf));
  media.push_back(std::move(stbl));
  link(minf, std::move(media));
  auto mdia = box(FourCC("mdia"));
  std::vector<std::unique_ptr<Mp4Box>> mdiaChildren;
  mdiaChildren.push_back(make(std::make_unique<TimedHeaderBox>(), FourCC("mdhd")));
  mdiaChildren.push_back(std::make_unique<HandlerBox>());
  mdiaChildren.push_back(std::move(minf));
  link(mdia, std::move(mdiaChildren));
  auto trak = box(FourCC("trak"));
  std::vector<std::unique_ptr<Mp4Box>> trakChildren;
  trakChildren.push_back(make(std::make_unique<TrackHeaderBox>(), FourCC("tkhd")));
  trakChildren.push_back(std::move(mdia));
  link(trak, std::move(trakChildren));
  return trak;
}

// Appends one sample to the writer columns of whichever tables the tree has; a missing table is
// skipped. The same time goes to both stts and ctts, and the chunk tables are not touched. Casting
// away const is legitimate because the trak itself is passed as mutable.
void RecordMp4TreeSample(Mp4Box& trak, uint32_t size, uint32_t time, bool sync) {
  const Mp4Box* children = trak.m_pChild.get();
  if (auto* stsz =
          const_cast<SampleSizeBox*>(FindMp4Node<SampleSizeBox>(children, FourCC("stsz")))) {
    stsz->m_writerSizes.Append(size);
  }
  for (const uint32_t type : {FourCC("stts"), FourCC("ctts")}) {
    if (auto* table = const_cast<TimeToSampleBox*>(FindMp4Node<TimeToSampleBox>(children, type))) {
      table->m_writerValues.Append(time);
    }
  }
  if (auto* stss =
          const_cast<SyncSampleBox*>(FindMp4Node<SyncSampleBox>(children, FourCC("stss")))) {
    stss->m_writerFlags.Append(sync ? 1 : 0);
  }
}

// Adds up sizes by box type: fixed ones for headers, and 8 bytes plus the children for containers.
// Other types, sample tables among them, count as 0, so the result is not the length of a written
// file. Siblings of the given box are not included.
uint64_t GetMp4BoxTreeSize(const Mp4Box* box) {
  if (!box) return 0;
  switch (box->m_nType) {
    case FourCC("mvhd"): return 108;
    // Version 1 widens two times and the duration from 4 to 8 bytes, hence the 12 extra. The
    // static cast relies on a node of this type being an Mp4FullBox.
    case FourCC("tkhd"): return static_cast<const Mp4FullBox*>(box)->m_nVersion == 1 ? 104 : 92;
    case FourCC("ftyp"): {
      const auto* ftyp = dynamic_cast<const FileTypeBox*>(box);
      return 16 + 4 * (ftyp ? ftyp->compatible_brands.size() : 0);
    }
    case FourCC("moov"):
    case FourCC("trak"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("dinf"):
    case FourCC("stbl"):
    case FourCC("udta"):
    case FourCC("mvex"):
    case FourCC("moof"):
    case FourCC("traf"):
    case FourCC("mfra"): {
      uint64_t size = 8;
      for (const Mp4Box* child = box->m_pChild.get(); child; child = child->m_pNext.get()) {
        size += GetMp4BoxTreeSize(child);
      }
      return size;
    }
    default: return 0;
  }
}

}  // namespace qx
