// Movie, track, sample-table and fragment boxes (ISO/IEC 14496-12 8.1 to 8.8), as the tree keeps
// them. Field names are the standard's. The sample tables are read where they lie in the box's
// bytes, which the tree keeps (see ParseMp4Box).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filedemux/iso/box.h"
#include "filedemux/iso/growable_array.h"
#include "filedemux/iso/record_table.h"

namespace qx {

struct FileTypeBox : Mp4Box {  // "ftyp"
  uint32_t major_brand = 0;
  uint32_t minor_version = 0;
  std::vector<uint32_t> compatible_brands;  // Each as its four characters, big-endian.
  GrowableU32Array m_writerBrands;
};

/// "mvhd" and "mdhd".
struct TimedHeaderBox : Mp4FullBox {
  uint64_t creation_time = 0;  // Seconds since 1904-01-01 00:00:00 UTC.
  uint64_t modification_time = 0;
  uint32_t timescale = 0;
  uint64_t duration = 0;
};

struct TrackHeaderBox : Mp4FullBox {  // "tkhd"
  uint64_t creation_time = 0;
  uint64_t modification_time = 0;
  uint32_t track_ID = 0;
  uint64_t duration = 0;
  std::array<int32_t, 9> matrix{};  // a, b, u, c, d, v, x, y, w: 16.16 but u, v and w (2.30).
};

struct HandlerBox : Mp4FullBox {  // "hdlr"
  uint32_t handler_type = 0;
  std::optional<std::string> name;
};

struct DataReferenceBox : Mp4FullBox {  // "dref"; its entries are not read.
  uint32_t entry_count = 0;
};

struct DataEntryBox : Mp4FullBox {  // "url " and "urn "
  std::optional<std::string> name;  // "urn " only.
  std::optional<std::string> location;
};

struct SampleDescriptionBox : Mp4FullBox {  // "stsd"
  uint32_t entry_count = 0;
  std::unique_ptr<Mp4Box> entries;  // The sample entries, as a run.
};

struct TimeToSampleBox : Mp4FullBox {  // "stts"; also "ctts", whose offsets are signed.
  struct Entry {
    uint32_t sample_count = 0;
    uint32_t sample_delta = 0;  // "ctts": sample_offset.
    static Entry Read(Bytes bytes, uint64_t at) { return {U32At(bytes, at), U32At(bytes, at + 4)}; }
  };
  RecordTable<Entry, &Entry::Read> entries;
  U32Table sample_counts;  // The counts of the entries alone, for walks that look for a sample.
  GrowableU32Array m_writerValues;
};

struct SyncSampleBox : Mp4FullBox {  // "stss"
  U32Table sample_number;
  GrowableU32Array m_writerFlags;
};

struct SampleSizeBox : Mp4FullBox {  // "stsz"; "stz2" keeps its count alone.
  uint32_t sample_size = 0;          // Of every sample, when it is not 0.
  uint32_t sample_count = 0;         // With sample_size 0, no more than entry_size holds.
  U32Table entry_size;
  uint8_t field_size = 0;  // "stz2".
  GrowableU32Array m_writerSizes;
};

struct SampleToChunkBox : Mp4FullBox {  // "stsc"
  struct Entry {
    uint32_t first_chunk = 0;
    uint32_t samples_per_chunk = 0;
    uint32_t sample_description_index = 0;
    static Entry Read(Bytes bytes, uint64_t at) {
      return {U32At(bytes, at), U32At(bytes, at + 4), U32At(bytes, at + 8)};
    }
  };
  RecordTable<Entry, &Entry::Read> entries;
};

struct ChunkOffsetBox : Mp4FullBox {  // "stco" and "co64"
  size_t ChunkCount() const { return chunk_offset.size() + chunk_offset64.size(); }
  /// Of chunk i, counted from 0 and below ChunkCount().
  uint64_t ChunkOffset(size_t i) const {
    return chunk_offset.empty() ? chunk_offset64[i] : chunk_offset[i];
  }

  U32Table chunk_offset;    // "stco"
  U64Table chunk_offset64;  // "co64"
};

struct MovieExtendsHeaderBox : Mp4FullBox {  // "mehd"
  uint64_t fragment_duration = 0;
};

/// "mfhd", "mfro": one number.
struct CountBox : Mp4FullBox {
  uint32_t value = 0;
};

namespace tf_flags {
inline constexpr uint32_t kBaseDataOffset = 0x01;
inline constexpr uint32_t kSampleDescriptionIndex = 0x02;
inline constexpr uint32_t kDefaultSampleDuration = 0x08;
inline constexpr uint32_t kDefaultSampleSize = 0x10;
inline constexpr uint32_t kDefaultSampleFlags = 0x20;
}  // namespace tf_flags

namespace tr_flags {
inline constexpr uint32_t kDataOffset = 0x001;
inline constexpr uint32_t kFirstSampleFlags = 0x004;
inline constexpr uint32_t kSampleDuration = 0x100;
inline constexpr uint32_t kSampleSize = 0x200;
inline constexpr uint32_t kSampleFlags = 0x400;
inline constexpr uint32_t kSampleCompositionTimeOffset = 0x800;
}  // namespace tr_flags

/// sample_is_non_sync_sample of the sample flags (ISO/IEC 14496-12 8.8.3.1).
inline constexpr uint32_t kNonSyncSample = 0x10000;

/// The fields of a "tfhd" (ISO/IEC 14496-12 8.8.7); each optional one 0 when absent.
struct TrackFragmentHeader {
  uint32_t track_ID = 0;
  uint64_t base_data_offset = 0;
  uint32_t sample_description_index = 0;
  uint32_t default_sample_duration = 0;
  uint32_t default_sample_size = 0;
  uint32_t default_sample_flags = 0;
};
/// From the payload after the version and flags.
TrackFragmentHeader ReadTrackFragmentHeader(uint32_t tfFlags, Bytes payload);

struct TrackFragmentHeaderBox : Mp4FullBox, TrackFragmentHeader {};  // "tfhd"

struct TrackFragmentDecodeTimeBox : Mp4FullBox {  // "tfdt"
  uint64_t baseMediaDecodeTime = 0;
};
/// baseMediaDecodeTime from the payload after the version and flags: 0 for a version above 1.
uint64_t ReadBaseMediaDecodeTime(uint8_t version, Bytes payload);

/// The fields of a "trun" (ISO/IEC 14496-12 8.8.8).
struct TrackRun {
  /// No more than the box holds records for, when they have fields.
  uint32_t sample_count = 0;
  int32_t data_offset = 0;
  uint32_t first_sample_flags = 0;
  U32Table sample_duration;  // Each present only when its flag is set.
  U32Table sample_size;
  U32Table sample_flags;
  U32Table sample_composition_time_offset;
};
/// From the payload after the version and flags; the tables view the payload.
TrackRun ReadTrackRun(uint32_t trFlags, Bytes payload);

struct TrackRunBox : Mp4FullBox, TrackRun {};  // "trun"

struct TrackExtendsBox : Mp4FullBox {  // "trex"
  uint32_t track_ID = 0;
  uint32_t default_sample_description_index = 0;
  uint32_t default_sample_duration = 0;
  uint32_t default_sample_size = 0;
  uint32_t default_sample_flags = 0;
};

struct TrackFragmentRandomAccessBox : Mp4FullBox {  // "tfra"; its entries are not read.
  uint32_t track_ID = 0;
  uint32_t length_size_of_traf_num = 0;
  uint32_t length_size_of_trun_num = 0;
  uint32_t length_size_of_sample_num = 0;
  uint32_t number_of_entry = 0;
};

/// The parser of one of the kinds above, or null for another type.
Mp4BoxParser FindTableBoxParser(uint32_t type);

/// "stsd", whose entries lie one level deeper than the box at `depth`.
std::unique_ptr<Mp4Box> ParseSampleDescription(Bytes box, int depth);

/// The timescale of the first "mdhd" from `start`; 0 without one.
uint32_t GetMp4TrackTimescale(const Mp4Box* start);

/// The handler_type of the "hdlr" in a "trak" box's "mdia"; 0 without one.
uint32_t GetMp4TrackHandler(const Mp4Box* trak);

/// The first "trak" of the movie in `root` whose handler is `handler`; null without one.
const Mp4Box* FindMp4Track(const Mp4Box* root, uint32_t handler);

}  // namespace qx
