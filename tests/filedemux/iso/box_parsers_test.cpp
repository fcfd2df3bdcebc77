/*
 * Checks the parsers of ISO boxes, codec configuration records and descriptors, and the growable
 * array. Boxes are put together from pieces by the builders, with sizes that fit and with counts
 * or lengths that claim too much. Parse() turns such a box into a node of the expected type and
 * keeps the bytes beside it, because the tables of a node point into them. The recurring rule is
 * that the bytes present, not the claimed count, decide how much is read.
 */
#include "filedemux/iso/box_builder.h"
#include "filedemux/iso/config_records.h"
#include "filedemux/iso/descriptor.h"
#include "filedemux/iso/growable_array.h"
#include "filedemux/iso/table_boxes.h"

namespace qx::test {
namespace {

/// A parsed node with the bytes that its tables view.
template <class Node>
struct Parsed {
  // Declared before the node, so it is destroyed after it.
  ByteVector bytes;
  std::unique_ptr<Node> node;
  const Node* operator->() const { return node.get(); }
  // Lets ASSERT_NE compare the whole struct with nullptr, as C++20 derives != from it.
  bool operator==(std::nullptr_t) const { return node == nullptr; }
};

template <class Node>
Parsed<Node> Parse(const ByteVector& box) {
  // The box is copied first and the copy is parsed, since the argument is often a temporary that
  // ends with the caller's statement. Returning the struct moves the vector, which keeps its
  // buffer, so the views stay valid.
  Parsed<Node> parsed{box, nullptr};
  auto node = ParseMp4Box(parsed.bytes, nullptr);
  // The cast gives null both for a refused box and for a node of another type. Ownership is
  // released only after it succeeds, so a node of the wrong type is still freed here.
  if (auto* typed = dynamic_cast<Node*>(node.get())) {
    node.release();
    parsed.node.reset(typed);
  }
  return parsed;
}

template <class Table>
std::vector<typename Table::value_type> Values(const Table& table) {
  // Copies the table into a vector that can be compared with a list of values.
  return {table.begin(), table.end()};
}

TEST(TableBoxes, SizeTablesByTheBytesTheirBoxHolds) {
  // Claimed counts far above what the box holds.
  const auto stco =
      Parse<ChunkOffsetBox>(Box("stco", FullBox(), U32(1'000'000'000), U32(40), U32(80)));
  ASSERT_NE(stco, nullptr);
  // Eight bytes are left for four-byte offsets, so 2 of the claimed 1,000,000,000 count.
  ASSERT_EQ(stco->ChunkCount(), 2U);
  EXPECT_EQ(stco->ChunkOffset(1), 80U);
  const auto co64 = Parse<ChunkOffsetBox>(Box("co64", FullBox(), U32(1), U64(0x1'0000'0010)));
  ASSERT_EQ(co64->ChunkCount(), 1U);
  EXPECT_EQ(co64->ChunkOffset(0), 0x1'0000'0010U);
  const auto stts =
      Parse<TimeToSampleBox>(Box("stts", FullBox(), U32(UINT32_MAX), U32(5), U32(1001)));
  // An entry is a count and a delta, 8 bytes together, so there is one.
  ASSERT_EQ(stts->entries.size(), 1U);
  EXPECT_EQ(stts->entries[0].sample_delta, 1001U);
  const auto stsz =
      Parse<SampleSizeBox>(Box("stsz", FullBox(), U32(0), U32(4'000'000'000U), U32(7)));
  // A sample size of 0 means that a table of sizes follows, and it holds one.
  EXPECT_EQ(stsz->sample_count, 1U);
  const auto uniform = Parse<SampleSizeBox>(Box("stsz", FullBox(), U32(1024), U32(300)));
  // With a common size of 1024 there is no table that could limit the count, so 300 stands.
  EXPECT_EQ(uniform->sample_count, 300U);
  EXPECT_TRUE(uniform->entry_size.empty());
  // Flags 0x300 give each sample a duration and a size. The 8 bytes present are therefore one
  // sample, not two.
  const auto trun =
      Parse<TrackRunBox>(Box("trun", FullBox(0, 0x300), U32(1'000'000), U32(10), U32(20)));
  EXPECT_EQ(trun->sample_count, 1U);
  // Without per-sample fields a run may claim any count: its samples are all alike.
  EXPECT_EQ(Parse<TrackRunBox>(Box("trun", FullBox(), U32(4'000'000'000U)))->sample_count,
            4'000'000'000U);
}

TEST(TableBoxes, HoldSyncTablesToTheirBoxAndRefuseBrandListsThatDoNotFit) {
  // A count larger than the box keeps the entries that the box holds.
  const auto stss = Parse<SyncSampleBox>(Box("stss", FullBox(), U32(10), U32(1), U32(31), U16(0)));
  ASSERT_NE(stss, nullptr);
  // Ten bytes follow the count: two whole entries and two bytes that are dropped.
  EXPECT_EQ(stss->sample_number.size(), 2U);
  EXPECT_EQ(stss->sample_number[1], 31U);
  // Three bytes are too few for the major brand.
  EXPECT_EQ(ParseMp4Box(Box("ftyp", Text("mp4")), nullptr), nullptr);
  const auto ftyp = Parse<FileTypeBox>(Box("ftyp", Text("XAVC"), U32(0), Text("XAVCmp42iso2")));
  ASSERT_NE(ftyp, nullptr);
  EXPECT_EQ(ftyp->major_brand, FourCC("XAVC"));
  EXPECT_EQ(ftyp->compatible_brands.size(), 3U);
  // A refused box ends the run it stands in; a sync table without its count is no table, and the
  // boxes after it are read.
  const auto refused =
      ParseMp4BoxRun(Join(Box("free"), Box("ftyp", Text("mp4")), Box("free")), nullptr);
  // The first box is kept without a successor, so the last one is not reached although it is
  // valid.
  EXPECT_EQ(refused->m_pNext, nullptr);
  const auto run = ParseMp4BoxRun(
      Join(Box("stss", FullBox(), U16(9)), Box("stsz", FullBox(), U32(0), U32(0))), nullptr);
  ASSERT_NE(run, nullptr);
  // The node keeps its type but is not a SyncSampleBox, so code that looks for the table has to
  // check the class and not only the type.
  EXPECT_EQ(run->m_nType, FourCC("stss"));
  EXPECT_EQ(dynamic_cast<const SyncSampleBox*>(run.get()), nullptr);
  ASSERT_NE(run->m_pNext, nullptr);
  EXPECT_EQ(run->m_pNext->m_nType, FourCC("stsz"));
}

TEST(TableBoxes, ReadTheOptionalFieldsOfFragments) {
  // Flags 0x28 are 0x08 for the default duration and 0x20 for the default flags. The absent
  // base_data_offset takes no bytes and reads as 0.
  const auto tfhd =
      Parse<TrackFragmentHeaderBox>(Box("tfhd", FullBox(0, 0x28), U32(3), U32(512), U32(0x10000)));
  EXPECT_EQ(tfhd->track_ID, 3U);
  EXPECT_EQ(tfhd->default_sample_duration, 512U);
  EXPECT_EQ(tfhd->default_sample_flags, 0x10000U);
  EXPECT_EQ(tfhd->base_data_offset, 0U);
  // Flags 0x305 add a data offset and first-sample flags before the samples. Durations and sizes
  // alternate in the box, 10 100 20 200, and are split into two tables.
  const auto trun = Parse<TrackRunBox>(Box("trun", FullBox(0, 0x305), U32(2), U32(-8),
                                           U32(0x2000000), U32(10), U32(100), U32(20), U32(200)));
  EXPECT_EQ(trun->data_offset, -8);
  EXPECT_EQ(trun->first_sample_flags, 0x2000000U);
  EXPECT_EQ(Values(trun->sample_duration), (std::vector<uint32_t>{10, 20}));
  EXPECT_EQ(Values(trun->sample_size), (std::vector<uint32_t>{100, 200}));
  EXPECT_TRUE(trun->sample_flags.empty());
  // Version 2 is not known, so the time stays 0 instead of being read in a guessed width.
  EXPECT_EQ(
      Parse<TrackFragmentDecodeTimeBox>(Box("tfdt", FullBox(2), U64(77)))->baseMediaDecodeTime, 0U);
  EXPECT_EQ(Parse<TrackFragmentDecodeTimeBox>(Box("tfdt", FullBox(1), U64(1ULL << 40)))
                ->baseMediaDecodeTime,
            1ULL << 40);
  // Version 1 widens both times and the duration to 64 bits but leaves the timescale at 32.
  const auto mdhd =
      Parse<TimedHeaderBox>(Box("mdhd", FullBox(1), U64(0), U64(0), U32(90000), U64(1ULL << 33)));
  EXPECT_EQ(mdhd->timescale, 90000U);
  EXPECT_EQ(mdhd->duration, 1ULL << 33);
  const auto hdlr =
      Parse<HandlerBox>(Box("hdlr", FullBox(), U32(0), Text("soun"), Fill(12), Text("no end")));
  EXPECT_EQ(hdlr->handler_type, FourCC("soun"));
  // A name without its closing zero is absent rather than cut at the end of the box.
  EXPECT_FALSE(hdlr->name.has_value());
}

TEST(ConfigRecords, ReadHevcArraysAndTheirParameterSets) {
  const ByteVector vps = Hex("40 01 0C 01"), sps = Hex("42 01 01 01 60"), pps = Hex("44 01 C1 72");
  // An array with a single unit: type byte, unit count, unit length, unit.
  const auto array = [](uint8_t type, const ByteVector& nal) {
    return Join(U8(type), U16(1), U16(nal.size()), nal);
  };
  // The byte 0x22 holds profile space 0, tier 1 and profile 2. The low two bits of the last byte,
  // 0x0F, give lengthSizeMinusOne 3.
  const ByteVector head = Join(U8(1), U8(0x22), U32(0x60000000), Fill(6), U8(93), U16(0xF000),
                               U8(0xFC), U8(0xFD), U8(0xFA), U8(0xFA), U16(0), U8(0x0F));
  const HevcConfigRecord hvcC = ParseHevcConfigBox(
      Box("hvcC", head, U8(3), array(0xA0, vps), array(0xA1, sps), array(0x22, pps)));
  EXPECT_EQ(hvcC.general_profile_idc, 2U);
  EXPECT_EQ(hvcC.general_tier_flag, 1U);
  EXPECT_EQ(hvcC.general_level_idc, 93U);
  EXPECT_EQ(hvcC.bitDepthLumaMinus8, 2U);
  EXPECT_EQ(hvcC.lengthSizeMinusOne, 3U);
  EXPECT_EQ(hvcC.numOfArrays, 3U);
  EXPECT_EQ(hvcC.vps, std::vector<ByteVector>{vps});
  EXPECT_EQ(hvcC.sps, std::vector<ByteVector>{sps});
  EXPECT_EQ(hvcC.pps, std::vector<ByteVector>{pps});
  // The types 0xA0 and 0xA1 have the completeness bit set and 0x22 has not, which leaves the one
  // field of the record at 0.
  EXPECT_EQ(hvcC.array_completeness, 0U);
  // A unit that runs past the box ends the arrays.
  EXPECT_TRUE(
      ParseHevcConfigBox(Box("hvcC", head, U8(1), U8(0x21), U16(1), U16(50), sps)).sps.empty());
}

TEST(ConfigRecords, ReadMvcAv1AndAudioBoxes) {
  const ByteVector nal = Hex("0F 01 02");
  const auto sets = [&](size_t count) {
    ByteVector out;
    for (size_t i = 0; i < count; ++i) Append(out, Join(U16(nal.size()), nal));
    return out;
  };
  const ByteVector mvcHead = Join(U8(1), U8(118), U8(0), U8(40), U8(0xFF));
  // A count byte stands before each group of sets, and 0x82 counts two. The record keeps one SPS
  // and one PPS out of two each, and the single SPS below gives no record at all.
  const auto mvcC = ParseMvcConfigBox(Box("mvcC", mvcHead, U8(0x82), sets(2), U8(2), sets(2)));
  ASSERT_TRUE(mvcC.has_value());
  EXPECT_EQ(mvcC->sps.size(), 1U);
  EXPECT_EQ(mvcC->pps.size(), 1U);
  EXPECT_FALSE(
      ParseMvcConfigBox(Box("mvcC", mvcHead, U8(0x81), sets(1), U8(2), sets(2))).has_value());

  Av1ConfigRecord av1;
  // 0x81 is the marker bit with version 1, and 0x0C sets both subsampling bits. The 01 below lacks
  // the marker.
  EXPECT_TRUE(ParseAv1Config(Hex("81 00 0C"), av1));
  EXPECT_EQ(av1.chroma_subsampling_y, 1);
  Av1ConfigRecord invalid;
  EXPECT_FALSE(ParseAv1Config(Hex("01 00 0C"), invalid));
  EXPECT_FALSE(ParseAv1Config(Hex("81 00 00"), invalid));  // Profile 0 must subsample vertically.

  // fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1, bit_rate_code 14.
  const auto dac3 = ParseAc3SpecificBox(Box("dac3", Hex("10 3D C0")));
  EXPECT_EQ(dac3->acmod, 7);
  EXPECT_EQ(dac3->lfeon, 1);
  EXPECT_EQ(dac3->bit_rate_code, 14);
  const auto dec3 = ParseEac3SpecificBox(Box("dec3", Hex("0C 00 20 0F 00")));
  // The count of independent substreams is stored minus one, so its 0 bits mean one.
  ASSERT_EQ(dec3->substreams.size(), 1U);
  EXPECT_EQ(dec3->substreams[0].acmod, 7);
  EXPECT_EQ(dec3->substreams[0].lfeon, 1);
  EXPECT_EQ(dec3->substreams[0].chan_loc, 0);
}

TEST(Descriptors, ReadExpandableSizesAndBoundedBodies) {
  uint32_t size = 0;
  // Each byte adds seven bits and its top bit says that another follows. The result is the number
  // of bytes read, so padding with 80 makes it longer without changing the size.
  EXPECT_EQ(ReadExpandableSize(Hex("80 80 80 05"), &size), 4);
  EXPECT_EQ(size, 5U);
  EXPECT_EQ(ReadExpandableSize(Hex("81 7F"), &size), 2);
  // 1 * 128 + 127 = 255.
  EXPECT_EQ(size, 255U);
  Mp4DescriptorBuffer descriptor;
  // The size claims 5 bytes and 3 are there, so nothing is consumed and the tag stays -1.
  EXPECT_EQ(ReadMp4Descriptor(Hex("03 05 01 02 03"), descriptor), 0U);
  EXPECT_EQ(descriptor.m_nTag, -1);
  // Tag, size and two bytes of body make 4, and the FF behind them is left for the next read.
  EXPECT_EQ(ReadMp4Descriptor(Hex("05 02 11 90 FF"), descriptor), 4U);
  EXPECT_EQ(descriptor.m_data, Hex("11 90"));
  EXPECT_EQ(FindBoundedSubstring(Text("abc"), "abcd"), kNotFound);
  EXPECT_EQ(FindBoundedSubstring(Text("xxabc"), "abc"), 2U);
  // Without a zero inside the bytes there is no string, so the copy does not read past them.
  EXPECT_FALSE(CopyBoundedString(Text("abc")).has_value());
  EXPECT_EQ(CopyBoundedString(Join(Text("abc"), U8(0))), "abc");
}

TEST(GrowableArrays, DoubleAndAnswer) {
  GrowableU32Array array;
  // An empty array does not count as all equal.
  EXPECT_FALSE(array.AllEqual());
  for (uint32_t i = 0; i < 1025; ++i) array.Append(i);
  // 1025 values do not fit into 1024, so doubling ends at 2048.
  EXPECT_EQ(array.Capacity(), 2048U);
  EXPECT_EQ(array.Largest(), 1024U);
  EXPECT_EQ(array.DeltaAt(0), 0U);
  EXPECT_EQ(array.DeltaAt(5), 1U);
  // An index past the end gives 0 for both the delta and the value.
  EXPECT_EQ(array.DeltaAt(2000), 0U);
  EXPECT_EQ(array.At(2000), 0U);
  array.Clear();
  array.Append(7);
  // Holds only if Clear() also drops what the earlier values left behind.
  EXPECT_TRUE(array.AllEqual());
}

}  // namespace
}  // namespace qx::test
