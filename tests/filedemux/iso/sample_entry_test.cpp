/*
 * Builds sample entry boxes byte by byte, parses them and checks which fields the parser fills in.
 * Visual and Audio write the fixed fields of an entry and append child boxes, Esds builds a
 * descriptor box to pass as such a child, and ParseEntry turns the bytes into a typed entry. The
 * QuickTime sound descriptions are laid out by hand, because their fixed fields differ by version.
 * Several tests cut a box short to pin down which values survive.
 */
#include "filedemux/iso/sample_entry.h"

#include "filedemux/iso/box_builder.h"
#include "filedemux/iso/table_boxes.h"

namespace qx::test {
namespace {

// Returns null both when the parser yields no box and when the box is of another class. `node`
// gives up ownership only after the cast has succeeded, so a box of the wrong class is still
// deleted.
template <class Entry>
std::unique_ptr<Entry> ParseEntry(const ByteVector& box) {
  auto node = ParseMp4Box(box, nullptr);
  auto* entry = dynamic_cast<Entry*>(node.get());
  if (!entry) return nullptr;
  node.release();
  return std::unique_ptr<Entry>(entry);
}

/// A VisualSampleEntry of `type` with its children.
template <class... Children>
ByteVector Visual(std::string_view type, uint16_t width, uint16_t height,
                  const Children&... children) {
  // The fixed fields take 78 bytes, so behind the 8-byte box header the first child starts at
  // offset 86. A field added or resized here would shift the children away from where the parser
  // looks for them.
  return Box(type, Fill(6), U16(1), Fill(16), U16(width), U16(height), U32(0x00480000),
             U32(0x00480000), U32(0), U16(1), Fill(32), U16(24), U16(0xFFFF), children...);
}

/// An AudioSampleEntry of `type` with its children.
template <class... Children>
ByteVector Audio(std::string_view type, uint16_t channels, uint32_t rate,
                 const Children&... children) {
  return Box(type, Fill(6), U16(1), Fill(8), U16(channels), U16(16), U32(0), U32(rate << 16),
             children...);
}

// Nests three MPEG-4 descriptors, tag 3 around 4 around 5, each with a one-byte length. The top
// bit of a length byte announces another one, so lengths must stay below 128; the outermost is 20
// bytes plus `specificInfo`, which may thus have at most 107.
ByteVector Esds(uint8_t objectType, const ByteVector& specificInfo) {
  const ByteVector config = Join(U8(objectType), U8(0x15), U24(0), U32(0), U32(128000), U8(5),
                                 U8(specificInfo.size()), specificInfo);
  const ByteVector es = Join(U16(1), U8(0), U8(4), U8(config.size()), config);
  return Box("esds", FullBox(), U8(3), U8(es.size()), es);
}

TEST(SampleEntries, KeepEveryParameterSetOfAvcCWhole) {
  // A PPS with bytes after what a parser would read of it stays whole.
  const ByteVector sps = Hex("67 42 C0 1E 95 A0 58 25 90");
  const ByteVector pps = Hex("68 CE 38 80 00 00 00 11 22 33");
  // The low two bits of 0xFF are the length size minus one, 3, and the low five bits of 0xE1 count
  // one SPS.
  const ByteVector avcC = Box("avcC", U8(1), U8(0x42), U8(0xC0), U8(0x1E), U8(0xFF), U8(0xE1),
                              U16(sps.size()), sps, U8(1), U16(pps.size()), pps);
  const auto entry = ParseEntry<VisualSampleEntry>(Visual("avc1", 1920, 1080, avcC));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->width, 1920);
  EXPECT_EQ(entry->height, 1080);
  ASSERT_TRUE(entry->avcC.has_value());
  EXPECT_EQ(entry->avcC->sps, std::vector<ByteVector>{sps});
  EXPECT_EQ(entry->avcC->pps, std::vector<ByteVector>{pps});
  EXPECT_EQ(entry->avcC->lengthSizeMinusOne, 3U);

  // A set that runs past the box ends the list.
  const ByteVector cut = Box("avcC", U8(1), U8(0x42), U8(0), U8(0x1E), U8(0xFF), U8(0xE2),
                             U16(sps.size()), sps, U16(200), sps);
  // 0xE2 announces two sets, but the second claims 200 bytes with 9 left, so just the first is
  // kept.
  EXPECT_EQ(ParseEntry<VisualSampleEntry>(Visual("avc1", 16, 16, cut))->avcC->sps.size(), 1U);
}

TEST(SampleEntries, TakeRateAndChannelsFromTheAudioSpecificConfig) {
  struct Case {
    const char* name;
    ByteVector config;
    uint32_t rate;
    uint16_t channels;
  };
  // A config starts with 5 bits of object type, 4 of rate index and 4 of channel configuration:
  // "12 10" is 00010 0100 0010, index 4 (44100 Hz) and two channels. In "17 80 AC 44 10" the index
  // is 15, so the next 24 bits are the rate itself, 88200.
  const Case cases[] = {
      {"LC, 44100 Hz, stereo", Hex("12 10"), 44100, 2},
      {"96000 Hz", Hex("10 08"), 96000, 1},
      {"7.1 is eight channels", Hex("11 B8"), 48000, 8},
      {"configuration 0 keeps the entry's count", Hex("11 80"), 48000, 6},
      {"an explicit rate", Hex("17 80 AC 44 10"), 88200, 2},
  };
  for (const auto& [name, config, rate, channels] : cases) {
    // No config states 22050 Hz, so that rate in a result would mean the entry's own value had
    // won.
    const auto entry = ParseEntry<AudioSampleEntry>(Audio("mp4a", 6, 22050, Esds(0x40, config)));
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->samplerate, rate) << name;
    EXPECT_EQ(entry->channelcount, channels) << name;
  }
  // A QuickTime version 1 layout puts 16 more bytes before "esds".
  const auto quickTime = ParseEntry<AudioSampleEntry>(
      Audio("mp4a", 1, 8000, Fill(16, 0xEE), Esds(0x40, Hex("12 10"))));
  EXPECT_EQ(quickTime->samplerate, 44100U);
}

TEST(SampleEntries, ReadTheQuickTimeSoundDescriptions) {
  const ByteVector version2 =
      Box("lpcm", Fill(6), U16(1), U16(2), Fill(6), U16(3), U16(16), U16(0xFFFE), U16(0),
          U32(0x10000), U32(72), U64(0x40E7700000000000), U32(6), U32(0x7F000000), U32(24),
          U32(0x2 | 0x8), U32(18), U32(1));
  const auto lpcm = ParseEntry<AudioSampleEntry>(version2);
  ASSERT_NE(lpcm, nullptr);
  EXPECT_EQ(lpcm->version, 2);
  EXPECT_EQ(lpcm->audioSampleRateBits, 0x40E7700000000000U);  // 48000.0
  EXPECT_EQ(lpcm->numAudioChannels, 6U);
  EXPECT_EQ(lpcm->constBitsPerChannel, 24U);
  EXPECT_EQ(lpcm->formatSpecificFlags, 0xAU);
  // The 3 in the place of the older channel count is a constant of version 2, not a count.
  EXPECT_EQ(lpcm->numberOfChannels, 0);

  const ByteVector wave = Box("wave", Box("frma", Text("in24")), Box("enda", U16(1)));
  const ByteVector in24 = Box("in24", Fill(6), U16(1), U16(1), Fill(6), U16(2), U16(24), U16(0),
                              U16(0), U32(48000U << 16), U32(1), U32(6), U32(3), U32(2), wave);
  EXPECT_TRUE(ParseEntry<AudioSampleEntry>(in24)->littleEndian);
  ByteVector version0 = in24;
  // The 16-bit version follows 8 bytes of box header, 6 reserved and 2 of data reference index, so
  // offset 17 is its low byte.
  version0[17] = 0;  // version 0: no children are read.
  EXPECT_FALSE(ParseEntry<AudioSampleEntry>(version0)->littleEndian);
}

TEST(SampleEntries, ReadTheFieldsOfProResAndTheVolOfMpeg4) {
  const auto fields =
      ParseEntry<VisualSampleEntry>(Visual("apcn", 1920, 1080, Box("fiel", U8(2), U8(9))));
  EXPECT_EQ(fields->scan, 1);
  EXPECT_EQ(fields->fieldDetail, 9);
  EXPECT_EQ(
      ParseEntry<VisualSampleEntry>(Visual("apcn", 1920, 1080, Box("fiel", U8(1), U8(0))))->scan,
      0);
  // A "fiel" box with four bytes of data instead of two is not taken, and -1 tells this unknown
  // scan from the 0 of a single field.
  EXPECT_EQ(
      ParseEntry<VisualSampleEntry>(Visual("apcn", 1920, 1080, Box("fiel", U8(2), U8(9), U16(0))))
          ->scan,
      -1);

  // A video object layer: 720x576, pixel aspect 12:11, interlaced, a fixed rate at resolution 25.
  BitWriter vol;
  vol.Bits(0x00000120, 32).Bits(0, 1).Bits(1, 8).Bits(0, 1).Bits(2, 4).Bits(0, 1);
  // The time increment is as wide as the largest value below the resolution needs: 0 to 24 take 5
  // bits. Any other width would misplace the picture size behind it.
  vol.Bits(0, 2).Bits(1, 1).Bits(25, 16).Bits(1, 1).Bits(1, 1).Bits(3, 5);
  vol.Bits(1, 1).Bits(720, 13).Bits(1, 1).Bits(576, 13).Bits(1, 1).Bits(1, 1).Bits(0, 8);
  // The entry states 0x0, so the size can only come from the layer header.
  const auto mp4v = ParseEntry<VisualSampleEntry>(Visual("mp4v", 0, 0, Esds(0x20, vol.Done())));
  ASSERT_NE(mp4v, nullptr);
  EXPECT_EQ(mp4v->width, 720);
  EXPECT_EQ(mp4v->height, 576);
  EXPECT_EQ(mp4v->parWidth, 12);
  EXPECT_EQ(mp4v->parHeight, 11);
  EXPECT_EQ(mp4v->scan, 1);
  EXPECT_EQ(mp4v->vop_time_increment_resolution, 25U);
}

TEST(SampleEntries, ReadSphericalAndColourBoxes) {
  const ByteVector proj =
      Box("proj", Box("prhd", FullBox(), U32(90 << 16), U32(-(45 << 16)), U32(0)),
          Box("equi", FullBox(), Fill(16)));
  const ByteVector sv3d = Box("sv3d", Box("svhd", FullBox(), U8(0)), proj);
  const ByteVector colr = Box("colr", Text("nclx"), U16(9), U16(16), U16(9), U8(0x80));
  const auto entry = ParseEntry<VisualSampleEntry>(
      Visual("hvc1", 64, 64, Box("st3d", FullBox(), U8(1)), sv3d, colr));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->sv3d && entry->sv3d->proj && entry->sv3d->proj->prhd);
  EXPECT_TRUE(entry->sv3d->svhd);
  EXPECT_EQ(entry->sv3d->proj->kind, Mp4Projection::kEquirectangular);
  EXPECT_EQ(entry->sv3d->proj->prhd->pose_yaw_degrees, 90 << 16);
  EXPECT_EQ(entry->st3d->stereo_mode, 1);
  EXPECT_EQ(entry->colr->colour_primaries, 9);
  EXPECT_EQ(entry->colr->transfer_characteristics, 16);
  EXPECT_TRUE(entry->colr->full_range_flag);

  const auto icc =
      ParseEntry<VisualSampleEntry>(Visual("hvc1", 64, 64, Box("colr", Text("prof"), Fill(40))));
  EXPECT_EQ(icc->colr->colour_primaries, 0);
  const auto shortNclx =
      ParseEntry<VisualSampleEntry>(Visual("hvc1", 64, 64, Box("colr", Text("nclx"), Fill(6))));
  // "nclx" needs seven bytes, three 16-bit codes and the range byte. With six, `colr` is still set
  // but its codes stay 0.
  EXPECT_EQ(shortNclx->colr->colour_primaries, 0);
}

TEST(SampleEntries, ReadTheSpatialAudioMapOnlyWhenItIsAllThere) {
  const ByteVector full =
      Box("SA3D", U8(0), U8(0), U32(1), U8(0), U8(0), U32(4), U32(0), U32(1), U32(2), U32(3));
  const ByteVector cut = Box("SA3D", U8(0), U8(0), U32(1), U8(0), U8(0), U32(4), U32(0), U32(1));
  const auto withMap = ParseEntry<AudioSampleEntry>(Audio("mp4a", 4, 48000, full));
  EXPECT_EQ(withMap->sa3d->channel_map, (std::vector<uint32_t>{0, 1, 2, 3}));
  const auto withoutMap = ParseEntry<AudioSampleEntry>(Audio("mp4a", 4, 48000, cut));
  // Two of the four promised entries are there; the partial map is dropped while the channel count
  // is kept.
  EXPECT_TRUE(withoutMap->sa3d->channel_map.empty());
  EXPECT_EQ(withoutMap->sa3d->num_channels, 4U);
}

TEST(SampleEntries, StopAtAChildThatDoesNotFit) {
  const ByteVector entry =
      Visual("avc1", 16, 16, Box("btrt", U32(1), U32(2), U32(3)), U32(1000), Text("avcC"));
  const auto parsed = ParseEntry<VisualSampleEntry>(entry);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->btrt->avgBitrate, 3U);
  // The last child claims 1000 bytes but has only its header, so reading ends there and the "btrt"
  // box before it stays valid.
  EXPECT_FALSE(parsed->avcC.has_value());
  // An entry cut off inside its own fields keeps the defaults.
  const ByteVector cut(entry.begin(), entry.begin() + 20);
  ByteVector sized = cut;
  // The box size must match the 20 bytes left, or the box itself would run past its data instead
  // of ending inside its fields.
  sized[3] = 20;
  EXPECT_NE(ParseEntry<VisualSampleEntry>(sized), nullptr);
}

}  // namespace
}  // namespace qx::test
