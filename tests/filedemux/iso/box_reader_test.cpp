/*
 * Builds small MP4 files in memory out of nested boxes and checks the tree of nodes that the
 * reader makes of them. A test hands its bytes to the stream reader, the buffer reader or the
 * parser of a single box or run, then walks the result: m_pNext leads to the next sibling and
 * m_pChild to the first box inside. Expected sizes and offsets are added up from the same parts
 * the file was joined from. An Mp4ScanContext passed along gathers sync-sample statistics while
 * the fragments are parsed.
 */
#include "filedemux/iso/box.h"

#include <vector>

#include "filedemux/iso/box_builder.h"
#include "filedemux/iso/metadata_boxes.h"
#include "filedemux/iso/movie_fragment.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/table_boxes.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

// Follows m_pNext alone, so boxes nested inside the run do not appear, and a null run gives an
// empty list.
std::vector<uint32_t> TypesOf(const Mp4Box* run) {
  std::vector<uint32_t> types;
  for (; run; run = run->m_pNext.get()) types.push_back(run->m_nType);
  return types;
}

// The stream is local and gone once the tree is returned, so what a test reads from the tree
// afterwards must not depend on it. A null result means that the bytes were refused as a movie.
std::unique_ptr<Mp4Box> ReadFile(ByteVector file, Mp4ScanContext* context = nullptr) {
  MemoryStream stream(std::move(file));
  return ReadMp4BoxTree(stream, context);
}

// 116 bytes: two headers of 8, 4 of version and flags, and 96 zeros as the body of "mvhd".
const ByteVector kMoov = Box("moov", Box("mvhd", FullBox(), Fill(96)));

TEST(Mp4BoxTree, KeepsTheTopLevelInFileOrderWithoutReadingMediaDataOrFreeSpace) {
  const ByteVector mdat = Box("mdat", Fill(100'000, 0xAB));
  MemoryStream stream(Join(Box("ftyp", Text("isom"), U32(0), Text("isomavc1")), mdat, kMoov,
                           Box("free", Fill(200'000))));
  const auto tree = ReadMp4BoxTree(stream, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TypesOf(tree.get()),
            (std::vector{FourCC("ftyp"), FourCC("mdat"), FourCC("moov"), FourCC("free")}));
  const Mp4Box* mdatNode = tree->m_pNext.get();
  EXPECT_EQ(mdatNode->BoxSize(), mdat.size());
  // The "ftyp" before it takes 8 + 4 + 4 + 8 = 24 bytes.
  EXPECT_EQ(mdatNode->m_nOffset, 24U);
  // The file is over 300,000 bytes long, so staying below 1000 shows that the two large bodies
  // were skipped by their sizes and not read through.
  EXPECT_LT(stream.BytesRead(), 1000U);
  EXPECT_FALSE(IsMp4MoovBeforeMdat(tree.get()));
}

TEST(Mp4BoxTree, ReadsFragmentsOfEverySizeWithoutTheirMediaData) {
  // Each fragment larger than the one before, the last larger than one read of the top level
  // holds, and a last box too short for a 64-bit header.
  const auto fragment = [](uint32_t samples) {
    // The flag 0x200 says that the run lists a size for each sample. The sizes count up from 1, so
    // the last one equals the number of samples. A fragment takes 48 + 4 x samples bytes: 56, 288
    // and 8048 for the three used below.
    ByteVector sizes;
    for (uint32_t i = 0; i < samples; ++i) Append(sizes, U32(i + 1));
    return Box("moof", Box("traf", Box("tfhd", FullBox(), U32(1)),
                           Box("trun", FullBox(0, 0x200), U32(samples), sizes)));
  };
  const ByteVector mdat = Box("mdat", Fill(50'000, 0xAB));
  const std::vector<ByteVector> moofs = {fragment(2), fragment(60), fragment(2000)};
  ByteVector file = kMoov;
  for (const ByteVector& moof : moofs) file = Join(file, moof, mdat);
  MemoryStream stream(Join(file, Box("free")));
  const auto tree = ReadMp4BoxTree(stream, nullptr);
  ASSERT_NE(tree, nullptr);

  // Tracks where the next "moof" must start. The first stands at 116, right after the movie; the
  // second at 116 + 56 + 50,008 = 50,180.
  uint64_t offset = kMoov.size();
  const Mp4Box* box = tree->m_pNext.get();
  for (const ByteVector& moof : moofs) {
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_nType, FourCC("moof"));
    EXPECT_EQ(box->m_nOffset, offset);
    const auto* read = AsMp4Node<Mp4MovieFragmentBox>(box);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->fragments.size(), 1U);
    ASSERT_EQ(read->fragments[0].runs.size(), 1U);
    const Mp4FragmentRun& trun = read->fragments[0].runs[0];
    // Looks at the end of the size table on purpose: a table cut off where one read of the top
    // level ends would still have the right first entries. With 2000 samples, entry 1999 must hold
    // 2000.
    EXPECT_EQ(trun.sample_size[trun.sample_count - 1], trun.sample_count);
    box = box->m_pNext.get();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_nType, FourCC("mdat"));
    offset += moof.size() + mdat.size();
    box = box->m_pNext.get();
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_nType, FourCC("free"));
  EXPECT_EQ(box->m_nOffset, offset);
  // The boxes themselves and a few hundred bytes of the media data after each.
  EXPECT_LT(stream.BytesRead(), file.size() - 3 * mdat.size() + 3 * 1000);
}

// Media data alone gives no tree, whereas a "moov" is enough without either "ftyp" or "mdat".
TEST(Mp4BoxTree, NeedsAMovie) {
  // An initialisation segment, or a file that holds its header alone.
  EXPECT_NE(ReadFile(kMoov), nullptr);
  EXPECT_NE(ReadFile(Join(Box("ftyp", Text("isom"), U32(0)), kMoov)), nullptr);
  EXPECT_EQ(ReadFile(Box("mdat", Fill(8))), nullptr);
  EXPECT_NE(ReadFile(Join(kMoov, Box("mdat"))), nullptr);
}

// A 32-bit size of 1 announces a 64-bit size after the type. When that is 0 in turn, the box
// reaches to the end of the buffer, as a 32-bit 0 would say.
TEST(Mp4BoxTreeFromBuffer, TakesA64BitSizeOf0ForTheRestOfTheBuffer) {
  const ByteVector ftyp = Box("ftyp", Text("isom"), U32(0));
  const auto tree =
      ReadMp4BoxTreeFromBuffer(Join(ftyp, U32(1), Text("moov"), U64(0), Box("trak"), Box("udta")));
  ASSERT_NE(tree, nullptr);
  const Mp4Box* moov = tree->m_pNext.get();
  ASSERT_NE(moov, nullptr);
  EXPECT_EQ(moov->m_nType, FourCC("moov"));
  // The wide header of 16 bytes plus two empty boxes of 8, so the size is worked out from the
  // buffer and does not stay 0.
  EXPECT_EQ(moov->BoxSize(), 16U + 16U);
  ASSERT_NE(FindMp4Child(moov, FourCC("udta")), nullptr);
  // Media data that runs to the end is not read.
  EXPECT_NE(ReadMp4BoxTreeFromBuffer(Join(ftyp, kMoov, U32(1), Text("mdat"), U64(0), Fill(9))),
            nullptr);
}

// A bad box ends the walk but does not spoil it: the "moov" and "mdat" already read are still
// returned. Two of the tails carry another "moov" behind the bad box, which would raise the count
// if the reader went on past it.
TEST(Mp4BoxTree, EndsTheWalkAtABoxThatDoesNotFitOrIsSmallerThanItsHeader) {
  struct Case {
    const char* name;
    ByteVector tail;
    // Length of the top-level run: 2 for "moov" and "mdat" alone, 3 when the box of the tail is
    // accepted as well.
    size_t nodes;
  };
  const Case cases[] = {
      {"larger than the file", Join(U32(1000), Text("free")), 2},
      {"size 4", Join(U32(4), Text("free"), kMoov), 2},
      {"64-bit size below 16", Join(U32(1), Text("free"), U64(12), kMoov), 2},
      {"size 0 runs to the end", Join(U32(0), Text("free"), Fill(20)), 3},
  };
  for (const auto& [name, tail, nodes] : cases) {
    const auto tree = ReadFile(Join(kMoov, Box("mdat"), tail));
    ASSERT_NE(tree, nullptr) << name;
    EXPECT_EQ(TypesOf(tree.get()).size(), nodes) << name;
  }
}

// Both boxes use the 64-bit form. The size of "moov" is its 16-byte header plus an "mvhd" of 8 + 4
// + 96 = 108, together 124; the 16 of "mdat" covers just its own header. Finding "mvhd" shows that
// children are looked for after 16 bytes and not after 8.
TEST(Mp4BoxTree, ReadsAMovieWithA64BitSizeAndMediaDataBeyond4GiB) {
  const ByteVector moov =
      Join(U32(1), Text("moov"), U64(16 + 8 + 96 + 4), Box("mvhd", FullBox(), Fill(96)));
  const auto tree = ReadFile(Join(moov, U32(1), Text("mdat"), U64(16)));
  ASSERT_NE(tree, nullptr);
  EXPECT_NE(FindMp4Box(tree.get(), FourCC("mvhd")), nullptr);
}

TEST(Mp4BoxTree, TakesTheMediaDataUpToAMovieAtTheEndAfterASecondWideBox) {
  // A recording whose "mdat" size was left at 8, with the media data after the second "wide".
  const ByteVector file = Join(Box("wide"), Box("mdat"), Box("wide"), Fill(40, 9), kMoov);
  const auto tree = ReadFile(file);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TypesOf(tree.get()), (std::vector{FourCC("wide"), FourCC("mdat"), FourCC("moov")}));
  // The file has 180 bytes; without the "moov" (116) and the first "wide" (8) the stretched "mdat"
  // has 56: its header, the second "wide" and 40 bytes of media. That is why the second "wide" is
  // missing from the list of types.
  EXPECT_EQ(tree->m_pNext->BoxSize(), file.size() - kMoov.size() - 8);
  EXPECT_NE(FindMp4Box(tree.get(), FourCC("mvhd")), nullptr);
}

TEST(Mp4BoxTree, FindsFromTheStartItsRunBeforeTheBoxesBelow) {
  // Two tracks: the search from the root meets the later siblings' children first, so a track's
  // boxes are looked for from its own first child.
  const auto tree = ReadFile(Join(Box("moov", Track(1, "vide", 90000), Track(2, "soun", 48000)),
                                  Box("free"), Box("mdat")));
  ASSERT_NE(tree, nullptr);
  const Mp4Box* moov = tree.get();
  const Mp4Box* first = moov->m_pChild.get();
  const Mp4Box* second = first->m_pNext.get();
  const auto* fromRoot = FindMp4Node<TrackHeaderBox>(tree.get(), FourCC("tkhd"));
  ASSERT_NE(fromRoot, nullptr);
  // Both tracks have a "tkhd", and the search from the root returns that of the second. Code that
  // wants a certain track must therefore not start at the root.
  EXPECT_EQ(fromRoot->track_ID, 2U);
  const auto* hdlr = FindMp4Node<HandlerBox>(first->m_pChild.get(), FourCC("hdlr"));
  ASSERT_NE(hdlr, nullptr);
  EXPECT_EQ(hdlr->handler_type, FourCC("vide"));
  EXPECT_EQ(FindMp4Node<HandlerBox>(second->m_pChild.get(), FourCC("hdlr"))->handler_type,
            FourCC("soun"));
  // The search covers the siblings of its starting node too: "mdat" stands beside "moov", not
  // below it.
  EXPECT_NE(FindMp4Box(tree.get(), FourCC("mdat")), nullptr);
  EXPECT_EQ(FindMp4Box(tree.get(), FourCC("nope")), nullptr);
}

TEST(Mp4BoxTree, CopesWithLongRunsAndDeepNesting) {
  // A hundred thousand siblings are built, searched and released without deep recursion.
  const ByteVector frees = Repeat(Box("free"), 100'000);
  const auto run = ParseMp4BoxRun(Join(frees, Box("udta")), nullptr);
  EXPECT_NE(FindMp4Box(run.get(), FourCC("udta")), nullptr);

  // A "free" wrapped in 1000 "udta" boxes, 1001 levels in all. The parser goes down kMaxBoxDepth
  // levels and still returns the tree up to there, so hostile nesting costs depth but not the
  // whole result.
  ByteVector nested = Box("free");
  for (int i = 0; i < 1000; ++i) nested = Box("udta", nested);
  const auto deep = ParseMp4Box(nested, nullptr);
  ASSERT_NE(deep, nullptr);
  // The outermost box counts as the first level.
  int depth = 0;
  for (const Mp4Box* box = deep.get(); box; box = box->m_pChild.get()) ++depth;
  EXPECT_EQ(depth, kMaxBoxDepth);
}

TEST(Mp4BoxTree, ReadsChildrenAfterTheUserTypeOfAUuidBox) {
  // The 16-byte user type is "PROF" and 12 zeros. For this type 8 more bytes come before the first
  // child; for the other one, below, the children follow the user type at once.
  const ByteVector prof = Box("uuid", Text("PROF"), Fill(12), Fill(8), Box("free"));
  const ByteVector other = Box("uuid", Fill(16, 1), Box("free"));
  EXPECT_EQ(ParseMp4Box(prof, nullptr)->m_pChild->m_nType, FourCC("free"));
  EXPECT_EQ(ParseMp4Box(other, nullptr)->m_pChild->m_nType, FourCC("free"));

  const ByteVector xml = Text(
      "<rdf:SphericalVideo><GSpherical:Spherical>true</GSpherical:Spherical>"
      "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
      "<GSpherical:StereoMode>top-bottom</GSpherical:StereoMode>"
      "<GSpherical:InitialViewHeadingDegrees> 90.5</GSpherical:InitialViewHeadingDegrees>"
      "<GSpherical:InitialViewPitchDegrees>-12</GSpherical:InitialViewPitchDegrees>");
  const auto node = ParseMp4Box(Box("uuid", kSphericalV1UserType, xml), nullptr);
  // The cast fails unless the parser made the specialised node for a "uuid" box, and v1 is used
  // only after that has been checked.
  const auto* v1 = dynamic_cast<const Mp4UuidBox*>(node.get());
  ASSERT_NE(v1, nullptr);
  ASSERT_TRUE(v1->m_bSphericalV1);
  // The payload is XML, so it must not be walked as if it were child boxes.
  EXPECT_EQ(v1->m_pChild, nullptr);
  const Mp4SphericalRecord& record = *v1->m_pSphericalV1;
  EXPECT_TRUE(record.m_bSpherical);
  // The text has no Stitched tag: the flag is set unless a tag changes it.
  EXPECT_TRUE(record.m_bStitched);
  EXPECT_EQ(record.m_nProjection, 1U);
  EXPECT_EQ(record.m_nStereoMode, 3U);
  // The value is written as " 90.5": the leading space is skipped and the fraction dropped.
  EXPECT_EQ(record.m_nHeading, 90);
  EXPECT_EQ(record.m_nPitch, -12);

  const auto cubemap =
      ParseSphericalV1(Text("<GSpherical:ProjectionType>cubemap</GSpherical:ProjectionType>"
                            "<GSpherical:StereoMode>mono</GSpherical:StereoMode>"));
  EXPECT_EQ(cubemap.m_nProjection, 0U);
  EXPECT_EQ(cubemap.m_nStereoMode, 1U);
  EXPECT_TRUE(cubemap.m_bStitched);

  // A tag met twice is applied twice: "true" after "false" leaves the flag clear, and the later
  // heading stands.
  const auto twice = ParseSphericalV1(
      Text("<GSpherical:Stitched>false</GSpherical:Stitched>"
           "<GSpherical:Stitched>true</GSpherical:Stitched>"
           "<GSpherical:InitialViewHeadingDegrees>10</GSpherical:InitialViewHeadingDegrees>"
           "<GSpherical:InitialViewHeadingDegrees>20</GSpherical:InitialViewHeadingDegrees>"));
  EXPECT_FALSE(twice.m_bStitched);
  // This text has no Spherical tag either, yet the flag is set.
  EXPECT_TRUE(twice.m_bSpherical);
  EXPECT_EQ(twice.m_nHeading, 20);
}

TEST(Mp4BoxTree, ReleasesTheNodesBelowABoxWithIt) {
  // The boxes of a fragment hold nothing but their memory, which goes with the arena of the box
  // of the top level; a handler's name and a spherical record are memory of their own, which
  // their nodes release (the leak check of the sanitizer build tells).
  const ByteVector fragment = Join(Box("mfhd", FullBox(), U32(1)),
                                   Box("traf", Box("tfhd", FullBox(0, 0x20), U32(1), U32(0)),
                                       Box("trun", FullBox(0, 0x100), U32(2), U32(10), U32(20))));
  // Two boxes whose nodes own memory outside the arena. The closing tag of Stitched is left out,
  // so the text ends right after its value.
  const ByteVector owners =
      Join(Box("hdlr", FullBox(), U32(0), Text("vide"), Fill(12), Text("Video"), U8(0)),
           Box("uuid", kSphericalV1UserType, Text("<GSpherical:Stitched>false")));
  // The first round has just arena memory to give back; the second mixes in nodes whose
  // destructors must run. Each tree is released at the end of its round, before the bytes in
  // `box`, as it is declared after them.
  for (const ByteVector& body : {fragment, Join(fragment, owners)}) {
    const ByteVector box = Box("moof", body);  // The tables view it.
    const auto moof = ParseMp4Box(box, nullptr);
    ASSERT_NE(moof, nullptr);
    const auto* trun = FindMp4Node<TrackRunBox>(moof->m_pChild.get(), FourCC("trun"));
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sample_duration[1], 20U);
  }
}

TEST(Mp4BoxTree, KeepsConfigurationBoxesThatStandOnTheirOwnInAContainer) {
  // acmod 7, lfeon 1, bit_rate_code 14.
  const auto udta = ParseMp4Box(
      Box("udta", Box("dac3", Hex("10 3D C0")), Box("btrt", U32(1), U32(2), U32(3)), Box("free")),
      nullptr);
  ASSERT_NE(udta, nullptr);
  EXPECT_EQ(TypesOf(udta->m_pChild.get()),
            (std::vector{FourCC("dac3"), FourCC("btrt"), FourCC("free")}));
  const auto* dac3 =
      FindMp4Node<ConfigurationBox<Ac3SpecificBox>>(udta->m_pChild.get(), FourCC("dac3"));
  ASSERT_NE(dac3, nullptr);
  // After 2 + 5 + 3 bits of other fields, 10 3D C0 continues with 111 for acmod, 1 for lfeon and
  // 01110 for bit_rate_code, which is 14 and crosses from the second byte into the third.
  EXPECT_EQ(dac3->record.acmod, 7);
  EXPECT_EQ(dac3->record.bit_rate_code, 14);
  const auto* btrt =
      FindMp4Node<ConfigurationBox<BitRateBox>>(udta->m_pChild.get(), FourCC("btrt"));
  ASSERT_NE(btrt, nullptr);
  EXPECT_EQ(btrt->record.avgBitrate, 3U);
}

/// A fragment of track `id` with runs whose per-sample flags mark only the first as sync.
ByteVector Fragment(uint32_t id, size_t runs, uint32_t samples) {
  // The flag 0x400 in the runs below announces this table of one flags word per sample. With 30
  // samples it is one 0 and 29 times kNonSyncSample.
  ByteVector flags;
  for (uint32_t i = 0; i < samples; ++i) Append(flags, U32(i == 0 ? 0 : kNonSyncSample));
  ByteVector traf = Box("tfhd", FullBox(), U32(id));
  for (size_t i = 0; i < runs; ++i)
    Append(traf, Box("trun", FullBox(0, 0x400), U32(samples), flags));
  return Box("moof", Box("traf", traf));
}

TEST(Mp4BoxTree, MeasuresTheKeyFrameDistanceOfTheVideoTrackInFragments) {
  Mp4ScanContext context;
  const auto tree = ReadFile(Join(Box("moov", Track(1, "vide", 90000), Track(2, "soun", 48000)),
                                  Fragment(1, 3, 30), Fragment(2, 2, 7), Box("mdat")),
                             &context);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(context.m_nVideoTrackId, 1U);
  // Three runs of 30 for track 1. The 14 samples of the sound track's fragment are left out, or
  // this would be 104.
  EXPECT_EQ(context.m_nSampleCount, 90U);
  // Sync samples fall on 0, 30 and 60, counted from 0 across the runs, so the largest and the
  // smallest distance are both 30.
  EXPECT_EQ(context.m_nLastSyncSample, 60U);
  EXPECT_EQ(context.m_nMaxSyncDistance, 30U);
  EXPECT_EQ(context.m_nMinSyncDistance, 30U);

  // First-sample flags count the first sample as a sync sample, whatever they say.
  Mp4ScanContext first;
  // There is no "moov" here from which the video track could be learned, so its number is set by
  // hand to match the "tfhd".
  first.m_nVideoTrackId = 1;
  ParseMp4Box(Box("traf", Box("tfhd", FullBox(), U32(1)),
                  Box("trun", FullBox(0, 0x4), U32(10), U32(kNonSyncSample)),
                  Box("trun", FullBox(0, 0x4), U32(10), U32(kNonSyncSample))),
              &first);
  // The runs start at samples 0 and 10. The flags given say non-sync, so a reader that believed
  // them would find no distance at all.
  EXPECT_EQ(first.m_nMaxSyncDistance, 10U);
}

}  // namespace
}  // namespace qx::test
