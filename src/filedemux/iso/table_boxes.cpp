/*
 * Turns the bytes of one movie, track, sample-table or fragment box into a typed node.
 * FindTableBoxParser hashes a box type into a table built at compile time and hands back a parser,
 * which takes the whole box, fills in the header and then reads the fields in the order they lie.
 * Large tables are not copied: the nodes keep views into the box's bytes, so those bytes must
 * outlive the nodes. Parsers for the fragment boxes delegate to Read functions that need only
 * flags or version and a payload. The last functions work on the finished tree and find a track,
 * its handler or its timescale.
 */
#include "filedemux/iso/table_boxes.h"

#include <algorithm>
#include <array>

#include "base/byte_reader.h"
#include "filedemux/iso/descriptor.h"

namespace qx {
namespace {

template <class Node>
std::unique_ptr<Node> NewFullBox(Bytes box, ByteReader& payload) {
  // The header goes into the node first, because callers pick field widths and optional fields by
  // its version and flags. What ReadMp4FullBoxHeader returns becomes the caller's reader, placed
  // just after them.
  auto node = std::make_unique<Node>();
  payload = ByteReader(ReadMp4FullBoxHeader(box, *node));
  return node;
}

/// As many entries of `entrySize` bytes as the count claims and the rest of the payload holds.
size_t EntriesHeld(const ByteReader& payload, uint64_t claimed, size_t entrySize) {
  // The reader comes by reference, so a count read in the same call is already consumed when
  // Remaining is taken. The minimum is formed in 64 bits and never exceeds what is left, so the
  // cast loses nothing. A partial record at the end is dropped. entrySize must not be 0.
  return static_cast<size_t>(std::min<uint64_t>(claimed, payload.Remaining() / entrySize));
}

std::unique_ptr<Mp4Box> ParseFileType(Bytes box) {
  Mp4BoxHeader header;
  // 12 bytes are a plain 8-byte header and the major brand; anything shorter gives no node.
  if (!ReadMp4BoxHeader(box, header) || box.size() < 12) return nullptr;
  auto node = std::make_unique<FileTypeBox>();
  SetMp4BoxHeader(*node, header);
  ByteReader payload(box.subspan(header.m_nHeaderLength));
  node->major_brand = payload.U32();
  node->minor_version = payload.U32();
  // Sized before the loop, while Remaining still covers all the brands; one to three stray bytes
  // at the end are ignored.
  node->compatible_brands.resize(payload.Remaining() / 4);
  for (uint32_t& brand : node->compatible_brands) brand = payload.U32();
  return node;
}

/// "mvhd" and "mdhd": version 1 has 64-bit times; any other version is read as 0.
std::unique_ptr<Mp4Box> ParseTimedHeader(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TimedHeaderBox>(box, payload);
  const bool wide = node->m_nVersion == 1;
  // The width applies to both dates and the duration but not to the timescale between them, which
  // stays 32 bits. Whatever follows the duration is left unread.
  const size_t timeSize = wide ? 8 : 4;
  node->creation_time = payload.BigEndian(timeSize);
  node->modification_time = payload.BigEndian(timeSize);
  node->timescale = payload.U32();
  node->duration = payload.BigEndian(timeSize);
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackHeader(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackHeaderBox>(box, payload);
  const size_t timeSize = node->m_nVersion == 1 ? 8 : 4;
  node->creation_time = payload.BigEndian(timeSize);
  node->modification_time = payload.BigEndian(timeSize);
  node->track_ID = payload.U32();
  payload.Skip(4);  // reserved
  node->duration = payload.BigEndian(timeSize);
  payload.Skip(16);  // reserved, layer, alternate_group, volume, reserved
  for (int32_t& value : node->matrix) value = payload.I32();
  return node;
}

std::unique_ptr<Mp4Box> ParseHandler(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<HandlerBox>(box, payload);
  payload.Skip(4);  // pre_defined
  node->handler_type = payload.U32();
  payload.Skip(12);  // reserved
  // A box that ends before its name leaves the name unset, which differs from an empty one.
  if (!payload.Overran()) node->name = CopyBoundedString(payload.Rest());
  return node;
}

std::unique_ptr<Mp4Box> ParseDataReference(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<DataReferenceBox>(box, payload);
  node->entry_count = payload.U32();
  return node;
}

std::unique_ptr<Mp4Box> ParseDataEntry(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<DataEntryBox>(box, payload);
  Bytes rest = payload.Rest();
  if (node->m_nType == FourCC("urn ")) {
    node->name = CopyBoundedString(rest);
    // Steps over the name and its terminator, so that the location starts right behind: for a name
    // of 2 characters at byte 3. This relies on a name being returned only when its terminator
    // lies within the bytes.
    if (node->name) rest = rest.subspan(node->name->size() + 1);
  }
  node->location = CopyBoundedString(rest);
  return node;
}

std::unique_ptr<Mp4Box> ParseTimeToSample(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TimeToSampleBox>(box, payload);
  // With a claimed count of 5 and 20 bytes left, 20 / 8 keeps 2 entries.
  const size_t count = EntriesHeld(payload, payload.U32(), 8);
  node->entries = {payload.Rest(), count, 8};
  // The same bytes with the same step of 8, read as single numbers: this picks the first field of
  // each entry and skips the second.
  node->sample_counts = {payload.Rest(), count, 8};
  return node;
}

/// A count that the box cannot hold refuses the box, as readers of the table rely on it whole.
std::unique_ptr<Mp4Box> ParseSyncSample(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<SyncSampleBox>(box, payload);
  // Without its count the box says nothing: a node of the header alone (the dispatcher fills it
  // in), as for a box of an unknown kind, so that the boxes after it are still read.
  if (payload.Remaining() < 4) return std::make_unique<Mp4Box>();
  // A count larger than the box is held to the entries the box holds, as in the other tables.
  const auto count = static_cast<uint32_t>(EntriesHeld(payload, payload.U32(), 4));
  node->sample_number = {payload.Rest(), count, 4};
  return node;
}

std::unique_ptr<Mp4Box> ParseSampleSize(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<SampleSizeBox>(box, payload);
  node->sample_size = payload.U32();
  node->sample_count = payload.U32();
  // A common size needs no table, so the claimed count then stands as it is, however small the
  // box. Only with size 0 is it cut to the sizes held, which keeps every index below sample_count
  // valid in entry_size.
  if (node->sample_size == 0) {
    node->sample_count = static_cast<uint32_t>(EntriesHeld(payload, node->sample_count, 4));
    node->entry_size = {payload.Rest(), node->sample_count, 4};
  }
  return node;
}

/// "stz2": its sizes are not read, so its track has no sample sizes.
std::unique_ptr<Mp4Box> ParseCompactSampleSize(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<SampleSizeBox>(box, payload);
  payload.Skip(3);
  node->field_size = payload.U8();
  node->sample_count = payload.U32();
  return node;
}

std::unique_ptr<Mp4Box> ParseSampleToChunk(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<SampleToChunkBox>(box, payload);
  const size_t count = EntriesHeld(payload, payload.U32(), 12);
  node->entries = {payload.Rest(), count, 12};
  return node;
}

std::unique_ptr<Mp4Box> ParseChunkOffset(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<ChunkOffsetBox>(box, payload);
  // One of the two tables is filled and the other stays empty; ChunkCount and ChunkOffset depend
  // on that.
  if (node->m_nType == FourCC("co64")) {
    const size_t count = EntriesHeld(payload, payload.U32(), 8);
    node->chunk_offset64 = {payload.Rest(), count, 8};
  } else {
    const size_t count = EntriesHeld(payload, payload.U32(), 4);
    node->chunk_offset = {payload.Rest(), count, 4};
  }
  return node;
}

std::unique_ptr<Mp4Box> ParseMovieExtendsHeader(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<MovieExtendsHeaderBox>(box, payload);
  node->fragment_duration = payload.BigEndian(node->m_nVersion == 1 ? 8 : 4);
  return node;
}

std::unique_ptr<Mp4Box> ParseCount(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<CountBox>(box, payload);
  node->value = payload.U32();
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackFragmentHeader(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackFragmentHeaderBox>(box, payload);
  // Assigns the fields' base class alone, so the box header already read into the node is kept.
  static_cast<TrackFragmentHeader&>(*node) = ReadTrackFragmentHeader(node->Flags(), payload.Rest());
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackFragmentDecodeTime(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackFragmentDecodeTimeBox>(box, payload);
  node->baseMediaDecodeTime = ReadBaseMediaDecodeTime(node->m_nVersion, payload.Rest());
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackRun(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackRunBox>(box, payload);
  static_cast<TrackRun&>(*node) = ReadTrackRun(node->Flags(), payload.Rest());
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackExtends(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackExtendsBox>(box, payload);
  node->track_ID = payload.U32();
  node->default_sample_description_index = payload.U32();
  node->default_sample_duration = payload.U32();
  node->default_sample_size = payload.U32();
  node->default_sample_flags = payload.U32();
  return node;
}

std::unique_ptr<Mp4Box> ParseTrackFragmentRandomAccess(Bytes box) {
  ByteReader payload;
  auto node = NewFullBox<TrackFragmentRandomAccessBox>(box, payload);
  node->track_ID = payload.U32();
  const uint32_t sizes = payload.U32();
  // Three two-bit codes at the low end of the word, stored as coded: 0x1B gives 1, 2 and 3.
  node->length_size_of_traf_num = sizes >> 4 & 3;
  node->length_size_of_trun_num = sizes >> 2 & 3;
  node->length_size_of_sample_num = sizes & 3;
  node->number_of_entry = payload.U32();
  return node;
}

std::unique_ptr<Mp4Box> ParseHeaderOnlyFullBox(Bytes box) {
  auto node = std::make_unique<Mp4FullBox>();
  ReadMp4FullBoxHeader(box, *node);
  return node;
}

// A row whose parser is null marks an empty slot in the hash table.
struct ParserRow {
  uint32_t type;
  Mp4BoxParser parser;
};

constexpr ParserRow kParsers[] = {
    {FourCC("ftyp"), ParseFileType},
    {FourCC("mvhd"), ParseTimedHeader},
    {FourCC("mdhd"), ParseTimedHeader},
    {FourCC("tkhd"), ParseTrackHeader},
    {FourCC("hdlr"), ParseHandler},
    {FourCC("vmhd"), ParseHeaderOnlyFullBox},
    {FourCC("smhd"), ParseHeaderOnlyFullBox},
    {FourCC("dref"), ParseDataReference},
    {FourCC("url "), ParseDataEntry},
    {FourCC("urn "), ParseDataEntry},
    {FourCC("stts"), ParseTimeToSample},
    {FourCC("ctts"), ParseTimeToSample},
    {FourCC("stss"), ParseSyncSample},
    {FourCC("stsz"), ParseSampleSize},
    {FourCC("stz2"), ParseCompactSampleSize},
    {FourCC("stsc"), ParseSampleToChunk},
    {FourCC("stco"), ParseChunkOffset},
    {FourCC("co64"), ParseChunkOffset},
    {FourCC("mehd"), ParseMovieExtendsHeader},
    {FourCC("mfhd"), ParseCount},
    {FourCC("mfro"), ParseCount},
    {FourCC("tfhd"), ParseTrackFragmentHeader},
    {FourCC("tfdt"), ParseTrackFragmentDecodeTime},
    {FourCC("trun"), ParseTrackRun},
    {FourCC("trex"), ParseTrackExtends},
    {FourCC("tfra"), ParseTrackFragmentRandomAccess},
};

/// The rows in a hash table of their types (open addressing, linear probing): every box of every
/// fragment is looked up here.
constexpr size_t kParserSlots = 64;
// At most half of the slots are taken, so each probe meets an empty one and ends. Raise
// kParserSlots before the rows exceed 32.
static_assert(std::size(kParsers) * 2 <= kParserSlots);

// Takes bits 26 to 31 of the product, which gives 0 to 63. With another number of slots the shift
// has to change too.
constexpr size_t ParserSlot(uint32_t type) {
  return static_cast<size_t>((type * uint64_t{0x9E3779B1}) >> 26) % kParserSlots;
}

// Rows are placed in order, each in the first free slot from its hash. If a type were listed
// twice, the earlier row would be the one found.
constexpr auto kParsersByType = [] {
  std::array<ParserRow, kParserSlots> slots{};
  for (const ParserRow& row : kParsers) {
    size_t slot = ParserSlot(row.type);
    while (slots[slot].parser) slot = (slot + 1) % kParserSlots;
    slots[slot] = row;
  }
  return slots;
}();

}  // namespace

// Takes a depth, which the parsers in the table do not, and so is not among them. With an
// entry_count of 0 the rest is not parsed and entries stays null; otherwise the count is kept as
// claimed, without comparing it to the run.
std::unique_ptr<Mp4Box> ParseSampleDescription(Bytes box, int depth) {
  ByteReader payload;
  auto node = NewFullBox<SampleDescriptionBox>(box, payload);
  node->entry_count = payload.U32();
  if (node->entry_count != 0) node->entries = ParseMp4BoxRun(payload.Rest(), nullptr, depth + 1);
  return node;
}

// Optional fields are packed without gaps, so the order of the tests is the order in the box.
// Flags 0x28 put the duration at byte 4 and the sample flags at byte 8. An absent field and a
// stored 0 look alike here; only tfFlags tells them apart.
TrackFragmentHeader ReadTrackFragmentHeader(uint32_t tfFlags, Bytes payload) {
  ByteReader fields(payload);
  TrackFragmentHeader header;
  header.track_ID = fields.U32();
  if (tfFlags & tf_flags::kBaseDataOffset) header.base_data_offset = fields.U64();
  if (tfFlags & tf_flags::kSampleDescriptionIndex) header.sample_description_index = fields.U32();
  if (tfFlags & tf_flags::kDefaultSampleDuration) header.default_sample_duration = fields.U32();
  if (tfFlags & tf_flags::kDefaultSampleSize) header.default_sample_size = fields.U32();
  if (tfFlags & tf_flags::kDefaultSampleFlags) header.default_sample_flags = fields.U32();
  return header;
}

uint64_t ReadBaseMediaDecodeTime(uint8_t version, Bytes payload) {
  // Version 0 reads 4 bytes and version 1 reads 8.
  return version <= 1 ? ByteReader(payload).BigEndian(version ? 8 : 4) : 0;
}

TrackRun ReadTrackRun(uint32_t trFlags, Bytes payload) {
  ByteReader fields(payload);
  TrackRun run;
  run.sample_count = fields.U32();
  if (trFlags & tr_flags::kDataOffset) run.data_offset = fields.I32();
  if (trFlags & tr_flags::kFirstSampleFlags) run.first_sample_flags = fields.U32();

  // The per-sample fields that the flags name, in the order in which each record holds them.
  U32Table* const columns[] = {
      trFlags & tr_flags::kSampleDuration ? &run.sample_duration : nullptr,
      trFlags & tr_flags::kSampleSize ? &run.sample_size : nullptr,
      trFlags & tr_flags::kSampleFlags ? &run.sample_flags : nullptr,
      trFlags & tr_flags::kSampleCompositionTimeOffset ? &run.sample_composition_time_offset
                                                       : nullptr,
  };
  const size_t recordSize = 4 * static_cast<size_t>(std::ranges::count_if(
                                    columns, [](const auto* column) { return column != nullptr; }));
  // Samples without fields of their own take no bytes, so the claimed count cannot be checked
  // against the payload and may be huge in a tiny box. Callers should multiply rather than step
  // through such a run.
  if (recordSize == 0) return run;
  run.sample_count = static_cast<uint32_t>(EntriesHeld(fields, run.sample_count, recordSize));
  const Bytes records = fields.Rest();
  size_t field = 0;
  // Each column starts at its field in the first record and steps by a whole record. With flags
  // 0x300 a record has 8 bytes: durations begin at 0 and sizes at 4, both with step 8. Absent
  // columns stay empty and take no room.
  for (auto* column : columns) {
    if (!column) continue;
    *column = {Tail(records, field), run.sample_count, recordSize};
    field += 4;
  }
  return run;
}

Mp4BoxParser FindTableBoxParser(uint32_t type) {
  // Must start and step exactly as the building of the table does. An empty slot proves the type
  // absent, since its row would have been placed there at the latest.
  for (size_t slot = ParserSlot(type);; slot = (slot + 1) % kParserSlots) {
    const ParserRow& row = kParsersByType[slot];
    if (!row.parser) return nullptr;
    if (row.type == type) return row.parser;
  }
}

uint32_t GetMp4TrackTimescale(const Mp4Box* start) {
  // "mvhd" has the same node type, so the type code is what tells the two apart.
  const auto* mdhd = FindMp4Node<TimedHeaderBox>(start, FourCC("mdhd"));
  return mdhd ? mdhd->timescale : 0;
}

uint32_t GetMp4TrackHandler(const Mp4Box* trak) {
  // A missing "mdia" or "hdlr" ends in a null pointer, which the cast passes on.
  const auto* hdlr = dynamic_cast<const HandlerBox*>(
      FindMp4Child(FindMp4Child(trak, FourCC("mdia")), FourCC("hdlr")));
  return hdlr ? hdlr->handler_type : 0;
}

const Mp4Box* FindMp4Track(const Mp4Box* root, uint32_t handler) {
  const Mp4Box* moov = FindMp4BoxInRun(root, FourCC("moov"));
  for (const Mp4Box* box = moov ? moov->m_pChild.get() : nullptr; box; box = box->m_pNext.get()) {
    // Looks at direct children of "moov" only, in file order. A handler of 0 also matches a track
    // without "hdlr", as GetMp4TrackHandler gives 0 for it.
    if (box->m_nType == FourCC("trak") && GetMp4TrackHandler(box) == handler) return box;
  }
  return nullptr;
}

}  // namespace qx
