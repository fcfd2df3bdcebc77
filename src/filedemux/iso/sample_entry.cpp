/*
 * Turns the bytes of one "stsd" entry into a node. A lookup by four-character type picks one of
 * three parsers, and each reads the common header first, then its own fixed fields, then the child
 * boxes behind them. Each field reader answers the offset where the next step starts, so the steps
 * must run in that order. For visual and ISO audio kinds, a row of a table says which children are
 * kept. An "esds" child can overwrite sizes, rate or channels that the fixed fields gave.
 */
#include "filedemux/iso/sample_entry.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "esparse/audio/aac.h"
#include "esparse/video/mpeg_video.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

// The 32-bit size and the 32-bit type; the content of a child starts after them.
constexpr size_t kBoxHeader = 8;

/// The child boxes that an entry kind keeps.
enum Child : uint32_t {
  // Each kind has a bit of its own, since a row joins them with | and the child readers test them
  // one at a time.
  kSt3d = 1 << 0,
  kSv3d = 1 << 1,
  kBtrt = 1 << 2,
  kColr = 1 << 3,
  kClli = 1 << 4,
  kMdcv = 1 << 5,
  kFiel = 1 << 6,
  kAvcC = 1 << 7,
  kMvcC = 1 << 8,
  kHvcC = 1 << 9,
  kAv1C = 1 << 10,
  kEsds = 1 << 11,
  kD263 = 1 << 12,
  kSa3d = 1 << 13,
  kDac3 = 1 << 14,
  kDec3 = 1 << 15,
  kDamr = 1 << 16,
};

constexpr uint32_t kSpherical = kSt3d | kSv3d;

struct EntryKind {
  uint32_t type;
  uint32_t children;
};

// A child that the row does not name is passed over even though a reader for it exists, such as a
// "colr" in "avc1". No row may have an empty set here or in kAudioKinds, because
// FindSampleEntryParser takes 0 for an unknown type.
constexpr EntryKind kVisualKinds[] = {
    {FourCC("avc1"), kAvcC | kMvcC | kBtrt | kSpherical},
    {FourCC("hvc1"), kHvcC | kColr | kBtrt | kSpherical},
    {FourCC("hev1"), kHvcC | kColr | kBtrt | kSpherical},
    {FourCC("av01"), kAv1C | kColr | kClli | kMdcv | kBtrt},
    {FourCC("apch"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("apcn"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("apcs"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("apco"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("ap4h"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("ap4x"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("ap4c"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("v210"), kColr | kBtrt | kFiel | kSpherical},
    {FourCC("jpeg"), kSpherical},
    {FourCC("cvid"), kSpherical},
    {FourCC("png "), kSpherical},
    {FourCC("s263"), kD263 | kSpherical},
    {FourCC("mp4v"), kEsds | kSpherical},
};

// The table that holds a type also decides its layout: these rows are read with the fixed ISO
// fields, those of kSoundDescriptionKinds with the versioned QuickTime description.
constexpr EntryKind kAudioKinds[] = {
    {FourCC("mp4a"), kEsds | kSa3d}, {FourCC("ac-3"), kDac3 | kSa3d},
    {FourCC("ec-3"), kDec3 | kSa3d}, {FourCC("samr"), kDamr | kSa3d},
    {FourCC("sawb"), kDamr | kSa3d}, {FourCC(".mp3"), kSa3d},
    {FourCC("twos"), kSa3d},         {FourCC("sowt"), kSa3d},
    {FourCC("raw "), kSa3d},
};

constexpr EntryKind kSoundDescriptionKinds[] = {
    {FourCC("lpcm"), kSa3d},
    {FourCC("ima4"), 0},
    {kImaAdpcmEntry, 0},
    {FourCC("in24"), 0},
};

// Answers 0 both for a type without a row and for a row without children.
uint32_t ChildrenOf(std::span<const EntryKind> kinds, uint32_t type) {
  const auto row = std::ranges::find(kinds, type, &EntryKind::type);
  return row == kinds.end() ? 0 : row->children;
}

/// The child boxes of an entry from `offset` on, each whole. A child of size 0, below 8 or beyond
/// the entry ends the walk.
template <class Visit>
void WalkChildren(Bytes box, size_t offset, Visit visit) {
  Bytes rest = Tail(box, offset);
  // A bare header of 8 bytes at the very end is not visited. With 30 bytes left and a child of
  // size 20, that child is visited and 10 remain; a next child that claims 12 ends the walk.
  while (rest.size() > kBoxHeader) {
    const uint32_t size = U32At(rest, 0);
    // The lower bound also makes each step move forward, and it ends the walk at a size of 1, the
    // mark of a 64-bit size.
    if (size < kBoxHeader || size > rest.size()) return;
    visit(U32At(rest, 4), rest.first(size));
    rest = rest.subspan(size);
  }
}

/// SampleEntry: reserved, data_reference_index. Answers the offset after it.
size_t ReadMp4SampleEntryHeader(Bytes box, Mp4SampleEntry& entry) {
  Mp4BoxHeader header;
  // A header that cannot be read puts the offset at the end of the entry, so the fields and
  // children that callers look for lie beyond it.
  if (!ReadMp4BoxHeader(box, header)) return box.size();
  SetMp4BoxHeader(entry, header);
  // Six reserved bytes come first: with a header of 8 bytes the index is at 14 and the answer is
  // 16.
  entry.data_reference_index = U16At(box, header.m_nHeaderLength + 6);
  return header.m_nHeaderLength + 8;
}

/// The video object layer in the decoder-specific information of MPEG-4 video tells the size,
/// the pixel aspect and the scan, and the time resolution that its VOP headers are read with.
void ReadMpeg4VolInfo(VisualSampleEntry& entry) {
  if (entry.esds->decoderSpecificInfo.empty()) {
    // An earlier "esds" of the same entry may have set it.
    entry.vop_time_increment_resolution = 0;
    return;
  }
  const auto vol = ParseMpeg4VideoObjectLayer(entry.esds->decoderSpecificInfo);
  // Without a rectangular layer the entry keeps the size from its fixed fields, and the aspect and
  // scan stay as they were.
  if (!vol || !vol->rectangular) return;
  entry.width = static_cast<uint16_t>(vol->video_object_layer_width);
  entry.height = static_cast<uint16_t>(vol->video_object_layer_height);
  const std::optional<Ratio> aspect = Mpeg4PixelAspectRatio(*vol);
  entry.parWidth = aspect ? static_cast<int32_t>(aspect->x) : -1;
  entry.parHeight = aspect ? static_cast<int32_t>(aspect->y) : -1;
  entry.scan = vol->interlaced ? 1 : 0;
  entry.vop_time_increment_resolution = vol->vop_time_increment_resolution;
}

// `child` is the whole box, header included. When a box occurs twice, the later one replaces what
// the earlier one gave.
void ReadVisualChild(VisualSampleEntry& entry, uint32_t allowed, uint32_t type, Bytes child) {
  const auto wanted = [&](Child kind) { return (allowed & kind) != 0; };
  switch (type) {
    case FourCC("st3d"):
      if (wanted(kSt3d)) entry.st3d = ParseStereoVideoBox(child);
      break;
    case FourCC("sv3d"):
      if (wanted(kSv3d)) entry.sv3d = ParseSphericalVideoBox(child);
      break;
    case FourCC("btrt"):
      if (wanted(kBtrt)) entry.btrt = ParseBitRateBox(child);
      break;
    case FourCC("colr"):
      if (wanted(kColr)) entry.colr = ParseColourBox(child);
      break;
    case FourCC("clli"):
      if (wanted(kClli)) entry.clli = ParseContentLightLevelBox(child);
      break;
    case FourCC("mdcv"):
      if (wanted(kMdcv)) entry.mdcv = ParseMasteringDisplayBox(child);
      break;
    case FourCC("fiel"):
      // QuickTime field handling: 1 progressive, 2 two fields, and then their order.
      if (wanted(kFiel) && child.size() == 10) {
        // The content is two bytes, so the box has 10. The bytes 2 and 9 give scan 1 and
        // fieldDetail 9; a first byte other than 1 or 2 gives -1.
        entry.scan = child[8] == 1 ? 0 : child[8] == 2 ? 1 : -1;
        if (child[8] == 2) entry.fieldDetail = child[9];
      }
      break;
    case FourCC("avcC"):
      if (wanted(kAvcC)) entry.avcC = ParseAvcConfigBox(child);
      break;
    case FourCC("mvcC"):
      if (wanted(kMvcC)) entry.mvcC = ParseMvcConfigBox(child);
      break;
    case FourCC("hvcC"):
      if (wanted(kHvcC)) entry.hvcC = ParseHevcConfigBox(child);
      break;
    case FourCC("av1C"):
      if (wanted(kAv1C)) {
        // The record is made first and filled in place, and this parser takes the content without
        // the box header, unlike the others here.
        entry.av1C.emplace();
        ParseAv1Config(child.subspan(kBoxHeader), *entry.av1C);
      }
      break;
    case FourCC("esds"):
      if (wanted(kEsds)) {
        entry.esds = ParseEsdsBox(child);
        // Must follow the line above, since it reads the decoder-specific information from
        // entry.esds.
        ReadMpeg4VolInfo(entry);
      }
      break;
    case FourCC("d263"):
      if (wanted(kD263)) entry.d263 = ParseH263SpecificBox(child);
      break;
    default: break;
  }
}

/// VisualSampleEntry: the header and the coded size. Answers the offset of the first child.
size_t ReadMp4VisualSampleEntry(Bytes box, VisualSampleEntry& entry) {
  // With a header of 8 bytes, o is 16: the width is at 32, the height at 34 and the first child at
  // 86.
  const size_t o = ReadMp4SampleEntryHeader(box, entry);
  entry.width = U16At(box, o + 16);
  entry.height = U16At(box, o + 18);
  return o + 70;
}

/// Every visual kind, the HEVC kinds too (ParseHevcSampleEntry is this reader with their row of
/// children): the children that its row names are kept.
std::unique_ptr<Mp4Box> ParseVisualEntry(Bytes box) {
  auto entry = std::make_unique<VisualSampleEntry>();
  const size_t first = ReadMp4VisualSampleEntry(box, *entry);
  // The type comes from the header just read, so the lookup cannot move above that call.
  const uint32_t allowed = ChildrenOf(kVisualKinds, entry->m_nType);
  WalkChildren(box, first,
               [&](uint32_t type, Bytes child) { ReadVisualChild(*entry, allowed, type, child); });
  return entry;
}

/// The rate and channels of the AudioSpecificConfig replace those of the entry; a configuration
/// that leaves the channels to a program config element keeps the entry's count.
void ReadAudioSpecificConfig(AudioSampleEntry& entry, Bytes data) {
  const auto config = ParseAudioSpecificConfig(data);
  // The entry then keeps the rate and channels of its fixed fields.
  if (!config) return;
  // The 16-bit integer part in the entry ends at 65535, so a rate such as 96000 can only come from
  // here.
  entry.samplerate = config->m_nSampleRate;
  if (config->m_nChannels != 0) entry.channelcount = static_cast<uint16_t>(config->m_nChannels);
}

void ReadAudioChild(AudioSampleEntry& entry, uint32_t allowed, uint32_t type, Bytes child) {
  const auto wanted = [&](Child kind) { return (allowed & kind) != 0; };
  switch (type) {
    case FourCC("SA3D"):
      if (wanted(kSa3d)) entry.sa3d = ParseSpatialAudioBox(child);
      break;
    case FourCC("esds"):
      if (wanted(kEsds)) {
        entry.esds = ParseEsdsBox(child);
        if (entry.esds->decoderSpecific.m_nTag == 5 && !entry.esds->decoderSpecificInfo.empty()) {
          ReadAudioSpecificConfig(entry, entry.esds->decoderSpecificInfo);
        }
      }
      break;
    case FourCC("dac3"):
      if (wanted(kDac3)) entry.dac3 = ParseAc3SpecificBox(child);
      break;
    case FourCC("dec3"):
      if (wanted(kDec3)) entry.dec3 = ParseEac3SpecificBox(child);
      break;
    case FourCC("damr"):
      if (wanted(kDamr)) entry.damr = ParseAmrSpecificBox(child);
      break;
    default: break;
  }
}

/// A QuickTime layout may put other bytes before "esds": the first whole "esds" box is sought.
size_t FindEsds(Bytes box, size_t offset) {
  const Bytes rest = Tail(box, offset);
  const uint8_t type[] = {'e', 's', 'd', 's'};
  // The search goes by the type's bytes, not by box structure, so a match may be chance; one whose
  // size does not fit is dropped and the search goes on one byte later.
  for (size_t at = FindBytes(rest, type, 4); at != kNotFound; at = FindBytes(rest, type, at + 1)) {
    // The size stands in the 4 bytes before the type: a type found at 16 means a box that starts
    // at 12, and the answer is offset + 12.
    const size_t k = at - 4;
    const uint32_t size = U32At(rest, k);
    if (k + 8 < rest.size() && size != 0 && size <= rest.size() - k) return offset + k;
  }
  return offset;
}

/// AudioSampleEntry: the header, channelcount, samplesize and the integer part of samplerate.
/// Answers the offset after them.
size_t ReadMp4AudioSampleEntry(Bytes box, AudioSampleEntry& entry) {
  // With a header of 8 bytes, the channels are at 24, the sample size at 26, the rate at 32 and
  // the first child at 36.
  const size_t o = ReadMp4SampleEntryHeader(box, entry);
  entry.channelcount = U16At(box, o + 8);
  entry.samplesize = U16At(box, o + 10);
  entry.samplerate = U16At(box, o + 16);
  return o + 20;
}

std::unique_ptr<Mp4Box> ParseAudioEntry(Bytes box) {
  auto entry = std::make_unique<AudioSampleEntry>();
  size_t first = ReadMp4AudioSampleEntry(box, *entry);
  const uint32_t allowed = ChildrenOf(kAudioKinds, entry->m_nType);
  // The walk then starts at the "esds" itself, so children that stand before it are not read.
  if (entry->m_nType == FourCC("mp4a")) first = FindEsds(box, first);
  WalkChildren(box, first,
               [&](uint32_t type, Bytes child) { ReadAudioChild(*entry, allowed, type, child); });
  return entry;
}

/// The QuickTime sound description, versions 0 to 2. Answers the offset after it.
size_t ReadQtSoundDescription(Bytes box, size_t o, AudioSampleEntry& entry) {
  // Versions 0 and 1 share the first 20 bytes, and version 1 adds four 32-bit fields, which makes
  // 36. Version 2 fills fields of its own and leaves numberOfChannels, sampleSize and sampleRate
  // at 0, so a user of the entry must look at `version` first.
  ByteReader fields(Tail(box, o));
  entry.version = fields.U16();
  if (entry.version <= 1) {
    fields.Skip(6);  // revision, vendor
    entry.numberOfChannels = fields.U16();
    entry.sampleSize = fields.U16();
    entry.compressionId = fields.U16();
    fields.Skip(2);  // packet size
    entry.sampleRate = fields.U16();
    if (entry.version == 0) return o + 20;
    // The fraction of the 16.16 rate.
    fields.Skip(2);
    entry.samplesPerPacket = fields.U32();
    entry.bytesPerPacket = fields.U32();
    entry.bytesPerFrame = fields.U32();
    entry.bytesPerSample = fields.U32();
    return o + 36;
  }
  if (entry.version == 2) {
    fields.Skip(22);
    entry.audioSampleRateBits = fields.U64();
    entry.numAudioChannels = fields.U32();
    fields.Skip(4);
    entry.constBitsPerChannel = fields.U32();
    entry.formatSpecificFlags = fields.U32();
    // 48 bytes are read up to here; the last 8 of the description are passed over.
    return o + 56;
  }
  // For another version only `version` is set, and the offset does not move.
  return o;
}

/// "enda" (in a "wave" box) tells the byte order of 24-bit samples.
void FindByteOrder(Bytes box, size_t offset, AudioSampleEntry& entry, int depth) {
  // An "enda" counts both directly in the entry and inside a "wave". `depth` lets the walk enter a
  // "wave" only from the entry itself, which bounds the recursion to one level.
  WalkChildren(box, offset, [&](uint32_t type, Bytes child) {
    if (type == FourCC("wave") && child.size() > 16 && depth == 0) {
      FindByteOrder(child, kBoxHeader, entry, depth + 1);
    } else if (type == FourCC("enda") && child.size() == 10) {
      entry.littleEndian = U16At(child, 8) == 1;
    }
  });
}

std::unique_ptr<Mp4Box> ParseSoundDescriptionEntry(Bytes box) {
  auto entry = std::make_unique<AudioSampleEntry>();
  const size_t o = ReadMp4SampleEntryHeader(box, *entry);
  const size_t end = ReadQtSoundDescription(box, o, *entry);
  // Only "lpcm" and version 1 of "in24" have their children walked; the other kinds end with the
  // description.
  if (entry->m_nType == FourCC("lpcm")) {
    WalkChildren(box, end,
                 [&](uint32_t type, Bytes child) { ReadAudioChild(*entry, kSa3d, type, child); });
  } else if (entry->m_nType == FourCC("in24") && entry->version == 1) {
    FindByteOrder(box, end, *entry, 0);
  }
  return entry;
}

// The record parser is a template argument, so each instance is a plain function that can be
// handed out as an Mp4BoxParser. A record that does not parse gives no node.
template <class Record, std::optional<Record> (*Parse)(Bytes)>
std::unique_ptr<Mp4Box> ParseConfigurationBox(Bytes box) {
  std::optional<Record> record = Parse(box);
  if (!record) return nullptr;
  auto node = std::make_unique<ConfigurationBox<Record>>();
  node->record = std::move(*record);
  return node;
}

}  // namespace

const Mp4SampleEntry* GetMp4FirstSampleEntry(const Mp4Box* track) {
  const auto* stsd = FindMp4Node<SampleDescriptionBox>(track, FourCC("stsd"));
  // The cast also answers null when the list is empty or its first node is not a sample entry.
  return stsd ? dynamic_cast<const Mp4SampleEntry*>(stsd->entries.get()) : nullptr;
}

// These are the record parsers that the child readers use, here wrapped in a node because no entry
// holds the record.
Mp4BoxParser FindConfigurationBoxParser(uint32_t type) {
  switch (type) {
    case FourCC("dac3"): return ParseConfigurationBox<Ac3SpecificBox, ParseAc3SpecificBox>;
    case FourCC("dec3"): return ParseConfigurationBox<Eac3SpecificBox, ParseEac3SpecificBox>;
    case FourCC("damr"): return ParseConfigurationBox<AmrSpecificBox, ParseAmrSpecificBox>;
    case FourCC("btrt"): return ParseConfigurationBox<BitRateBox, ParseBitRateBox>;
    default: return nullptr;
  }
}

Mp4BoxParser FindSampleEntryParser(uint32_t type) {
  if (ChildrenOf(kVisualKinds, type) != 0) return ParseVisualEntry;
  if (ChildrenOf(kAudioKinds, type) != 0) return ParseAudioEntry;
  // Looked up by type alone, because rows such as "ima4" have no children and ChildrenOf would
  // answer 0 for them as for an unknown type.
  if (std::ranges::find(kSoundDescriptionKinds, type, &EntryKind::type) !=
      std::ranges::end(kSoundDescriptionKinds)) {
    return ParseSoundDescriptionEntry;
  }
  return nullptr;
}

}  // namespace qx
