/*
 * Builds small MP4 files in memory, reads them into a box tree and checks the answers computed
 * from it: sample times, sizes, offsets, sync flags and durations. `File` joins a "moov" box with
 * any fragments behind it, reads the tree and keeps pointers to the track for the queries. Plain
 * movies are answered from the tables inside the track, fragmented ones from the "moof" boxes,
 * with "trex" defaults where a fragment states nothing. Sample times are in track units, while
 * track, frame and movie durations are in units of 100 ns.
 */
#include "filedemux/iso/sample_table.h"

#include "filedemux/iso/box_builder.h"
#include "filedemux/iso/table_boxes.h"
#include "filedemux/iso/track_timing.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

// "ctts" rows have the same shape, a count and a value, so `type` lets this build either table.
ByteVector Stts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries,
                const char* type = "stts") {
  ByteVector rows;
  for (const auto& [count, delta] : entries) Append(rows, Join(U32(count), U32(delta)));
  return Box(type, FullBox(), U32(entries.size()), rows);
}

/// A file with one movie and the boxes that follow it at the top level.
struct File {
  // Owns the tree that `trak` and `track` point into, so both are valid only while this File
  // lives.
  std::unique_ptr<Mp4Box> root;
  const Mp4Box* trak = nullptr;
  const Mp4Box* track = nullptr;  // Its first child.

  template <class... Rest>
  explicit File(const ByteVector& moov, const Rest&... rest) {
    MemoryStream stream(Join(moov, rest..., Box("mdat")));
    root = ReadMp4BoxTree(stream, nullptr);
    // A tree that cannot be read leaves both pointers null, which is what the tests assert on
    // before they query.
    if (!root) return;
    trak = FindMp4Box(root->m_pChild.get(), FourCC("trak"));
    if (trak) track = trak->m_pChild.get();
  }
};

TEST(SampleTables, TimesSamplesFromTheTimeToSampleTable) {
  const File file(Box("moov", Track(1, "vide", 30000, Stts({{100, 1001}}),
                                    Box("stsz", FullBox(), U32(100), U32(100)))));
  ASSERT_NE(file.track, nullptr);
  // The time for n is the sum of the first n durations, so the last sample number gives the end of
  // the track: 100 * 1001 = 100,100.
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 1, file.root.get()), 1001U);
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 100, file.root.get()), 100'100U);
  EXPECT_EQ(GetMp4TrackDuration(file.trak, file.root.get()), 33'366'666);
  // 1001 / 30000 s is 333,666.67 units and is rounded to the nearest, while the track duration
  // above drops the fraction of 33,366,666.67.
  EXPECT_EQ(GetMp4FrameDuration(file.track, file.root.get(), 30000), 333'667U);
  EXPECT_FLOAT_EQ(GetMp4AverageSampleDelta(file.track), 1001.0F);

  const File zeroFirst(Box("moov", Track(1, "vide", 30000, Stts({{1, 0}, {99, 1001}}))));
  // The sum of the first duration alone would be 0. After a leading row of one sample with delta
  // 0, the delta of the next row is the answer instead.
  EXPECT_EQ(GetStblSampleDecodeTime(zeroFirst.track, 1), 1001U);

  const File mixed(Box("moov", Track(1, "vide", 1000, Stts({{10, 1000}, {10, 2000}}))));
  // The mean is weighted by the counts: (10 * 1000 + 10 * 2000) / 20.
  EXPECT_FLOAT_EQ(GetMp4AverageSampleDelta(mixed.track), 1500.0F);
}

TEST(SampleTables, MultipliesOutRunsOfEqualSamples) {
  // Four billion samples of one size in one chunk: no answer walks them.
  const File file(
      Box("moov", Track(1, "vide", 90000, Stts({{4'000'000'000U, 3000}}),
                        Box("stsz", FullBox(), U32(1000), U32(4'000'000'000U)),
                        Box("stsc", FullBox(), U32(1), U32(1), U32(4'000'000'000U), U32(1)),
                        Box("stco", FullBox(), U32(1), U32(64)))));
  // The sample number still fits 32 unsigned bits, but the results do not: the last sample starts
  // 3,999,999,999 * 1000 bytes into the chunk, which itself starts at 64.
  EXPECT_EQ(GetStblSampleFileOffset(file.track, 4'000'000'000U), 64 + 3'999'999'999ULL * 1000);
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 4'000'000'000U, file.root.get()),
            12'000'000'000'000ULL);
  EXPECT_EQ(GetMp4TotalSampleSize(file.track, file.root.get()), 4'000'000'000'000ULL);
}

TEST(SampleTables, LocatesSamplesThroughChunks) {
  const File file(Box("moov", Track(1, "vide", 90000, Box("stsz", FullBox(), U32(100), U32(20)),
                                    Box("stsc", FullBox(), U32(1), U32(1), U32(10), U32(1)),
                                    Box("stco", FullBox(), U32(2), U32(1000), U32(5000)))));
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 1, file.root.get()), 1000U);
  // Samples count from 1 and each chunk holds ten, so sample 10 lies nine sizes into the first
  // chunk, 1000 + 9 * 100, and sample 11 opens the second.
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 10, file.root.get()), 1900U);
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 11, file.root.get()), 5000U);
  // Two chunks hold 20 samples; 0 is the answer for a sample outside them.
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 21, file.root.get()), 0U);

  const File wide(
      Box("moov", Track(1, "vide", 90000, Box("stsz", FullBox(), U32(0), U32(2), U32(7), U32(9)),
                        Box("stsc", FullBox(), U32(1), U32(1), U32(2), U32(1)),
                        Box("co64", FullBox(), U32(1), U64(0x1'0000'0010)))));
  // A common size of 0 means that the sizes are listed one by one, so sample 2 starts after the 7
  // bytes of sample 1. The chunk offset lies above 4 GiB and must keep its 64 bits.
  EXPECT_EQ(GetStblSampleFileOffset(wide.track, 2), 0x1'0000'0017U);
  EXPECT_EQ(GetStblSampleSize(wide.track, 2), 9U);
  EXPECT_EQ(GetStblSampleSize(wide.track, 3), 0U);
}

TEST(SampleTables, ReadsCompositionOffsetsAndSyncSamples) {
  const File file(Box("moov", Track(1, "vide", 90000, Stts({{1, 2002}, {1, 0}}, "ctts"),
                                    Box("stss", FullBox(), U32(2), U32(1), U32(31)))));
  // Composition offsets are asked for by an index from 0, whereas "stss" and IsStblSyncSample
  // count samples from 1. An index past the table gives 0.
  EXPECT_EQ(GetStblCompositionOffset(file.track, 0), 2002U);
  EXPECT_EQ(GetStblCompositionOffset(file.track, 1), 0U);
  EXPECT_EQ(GetStblCompositionOffset(file.track, 2), 0U);
  // Runs of several samples, one of none, and a sample past the table.
  const File runs(Box("moov", Track(1, "vide", 90000, Stts({{3, 10}, {0, 20}, {2, 30}}, "ctts"))));
  for (const auto& [index, offset] : {std::pair{0, 10U}, {2, 10U}, {3, 30U}, {4, 30U}, {5, 0U}}) {
    EXPECT_EQ(GetStblCompositionOffset(runs.track, index), offset) << index;
  }
  EXPECT_TRUE(IsStblSyncSample(file.track, 31));
  EXPECT_FALSE(IsStblSyncSample(file.track, 2));
  const File noStss(Box("moov", Track(1, "vide", 90000)));
  // Without an "stss" box, every sample is a sync sample.
  EXPECT_TRUE(IsStblSyncSample(noStss.track, 2));

  // The frame duration from the first sample held back by a second: 25 frames at 12800 units a
  // frame, the 25th held back by 1 s; an offset below 0 (version 1) holds nothing back.
  const auto frameDuration = [](int32_t heldBack) {
    const File entry(
        Box("moov",
            Track(1, "vide", 12800, Stts({{25, 512}}), Box("stsz", FullBox(), U32(1000), U32(25)),
                  Stts({{24, 0}, {1, static_cast<uint32_t>(heldBack)}}, "ctts"))));
    return GetMp4FrameDuration(entry.track, entry.root.get(), 12800);
  };
  // The second is spread over the 24 samples before the one held back, which gives 416,666 units
  // instead of the 400,000 that 512 / 12800 s would.
  EXPECT_EQ(frameDuration(12800), 10'000'000U / 24);
  // The cast keeps the bits of -512. Read as unsigned they would be a delay of 4,294,966,784
  // units, so the sign must be honoured for the table's own 400,000 to stand.
  EXPECT_EQ(frameDuration(-512), 400'000U);
}

// The "trex" box names track 1, the track that the fragments in these tests refer to; its defaults
// apply where neither "tfhd" nor "trun" gives a value.
ByteVector Mvex(uint32_t defaultDuration = 0, uint32_t defaultSize = 0, uint32_t defaultFlags = 0) {
  return Box("mvex", Box("trex", FullBox(), U32(1), U32(1), U32(defaultDuration), U32(defaultSize),
                         U32(defaultFlags)));
}

TEST(Fragments, CountTimesFromTheDecodeTimeAndGoOnAcrossRuns) {
  // Two runs in one fragment and a second fragment without "tfdt".
  const ByteVector first =
      Box("moof", Box("traf", Box("tfhd", FullBox(0, 0x08), U32(1), U32(512)),
                      Box("tfdt", FullBox(1), U64(10'000)), Box("trun", FullBox(), U32(3)),
                      Box("trun", FullBox(0, 0x100), U32(3), U32(10), U32(20), U32(30))));
  const ByteVector second =
      Box("moof", Box("traf", Box("tfhd", FullBox(), U32(1)), Box("trun", FullBox(), U32(2))));
  const File file(Box("moov", Box("mvhd", FullBox(), Fill(96)), Track(1, "vide", 12800), Mvex(100)),
                  first, second);
  ASSERT_NE(file.track, nullptr);
  const Mp4Box* root = file.root.get();
  EXPECT_EQ(GetMp4SampleCount(file.track, root), 8U);
  // The first run has no durations of its own and takes 512 from "tfhd": 10,000 + 3 * 512 =
  // 11,536. The second run lists 10, 20 and 30, so sample 5 ends at 11,566 and sample 6 at 11,596,
  // where the next fragment goes on.
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 1, root), 10'512U);
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 3, root), 11'536U);
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 5, root), 11'566U);
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 8, root), 11'796U);  // The trex default: 100.
  EXPECT_EQ(GetMp4SampleDecodeTime(file.track, 9, root), 0U);
  EXPECT_EQ(GetMp4FirstDecodeTime(file.track, root), 10'000U);
  // The length is counted from the first decode time, 11,796 - 10,000 = 1796, not from 0.
  EXPECT_EQ(GetMp4TrackDuration(file.trak, root), 1796 * 10'000'000LL / 12800);
  // 512 / 12800 s, the duration that the first three samples share, and not the mean of all eight.
  EXPECT_EQ(GetMp4FrameDuration(file.track, root, 12800), 400'000U);
  // Without a positive "mehd" a fragmented movie has no length of its own.
  EXPECT_FALSE(GetMp4MovieDuration(root).has_value());
}

TEST(Fragments, LocateSamplesFromTheirFragment) {
  // No base_data_offset: the data offsets count from the "moof"; a run without one follows the
  // run before.
  const ByteVector traf = Box("traf", Box("tfhd", FullBox(0, 0x10), U32(1), U32(50)),
                              Box("trun", FullBox(0, 0x001), U32(2), U32(100)),
                              Box("trun", FullBox(0, 0x200), U32(2), U32(7), U32(9)));
  const ByteVector moof = Box("moof", traf);
  const ByteVector moov = Box("moov", Track(1, "vide", 90000), Mvex());
  const File file(moov, moof);
  // The "moof" box directly follows "moov", which opens the file, so the size of "moov" is its
  // offset.
  const uint64_t moofOffset = moov.size();
  const Mp4Box* root = file.root.get();
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 1, root), moofOffset + 100);
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 2, root), moofOffset + 150);
  // The second run has no data offset and starts where the two 50-byte samples of the first end:
  // 100 + 2 * 50.
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 3, root), moofOffset + 200);
  EXPECT_EQ(GetMp4SampleFileOffset(file.track, 4, root), moofOffset + 207);
  EXPECT_EQ(GetMp4SampleSize(file.track, 4, root), 9U);
  // Two samples at the default of 50, then the listed 7 and 9.
  EXPECT_EQ(GetMp4TotalSampleSize(file.track, root), 116U);

  const ByteVector based = Box("moof", Box("traf", Box("tfhd", FullBox(0, 0x01), U32(1), U64(5000)),
                                           Box("trun", FullBox(0, 0x001), U32(1), U32(8))));
  const File absolute(moov, based);
  // A base_data_offset in "tfhd" counts from the start of the file, so the position of the "moof"
  // box plays no part: 5000 + 8.
  EXPECT_EQ(GetMp4SampleFileOffset(absolute.track, 1, absolute.root.get()), 5008U);
}

TEST(Fragments, TellSyncSamplesByTheirFlags) {
  const ByteVector moof =
      Box("moof", Box("traf", Box("tfhd", FullBox(0, 0x20), U32(1), U32(kNonSyncSample)),
                      Box("trun", FullBox(0, 0x004), U32(2), U32(0))));
  const File file(Box("moov", Track(1, "vide", 90000), Mvex()), moof);
  // Flag 0x004 gives the first sample of the run flags of its own, here 0 for a sync sample. The
  // rest of the run falls back on the non-sync default of "tfhd".
  EXPECT_TRUE(IsMp4SyncSample(file.track, 1, file.root.get()));
  EXPECT_FALSE(IsMp4SyncSample(file.track, 2, file.root.get()));

  // Without a "trex" for the track, the fragment's own defaults answer.
  const ByteVector stated =
      Box("moof", Box("traf", Box("tfhd", FullBox(0, 0x28), U32(1), U32(3600), U32(kNonSyncSample)),
                      Box("trun", FullBox(0, 0x004), U32(2), U32(0))));
  const File noTrex(Box("moov", Track(1, "vide", 90000), Box("mvex")), stated);
  EXPECT_EQ(GetMp4SampleDecodeTime(noTrex.track, 2, noTrex.root.get()), 7200U);
  EXPECT_TRUE(IsMp4SyncSample(noTrex.track, 1, noTrex.root.get()));
  EXPECT_FALSE(IsMp4SyncSample(noTrex.track, 2, noTrex.root.get()));
  EXPECT_EQ(GetMp4TypicalSampleDuration(noTrex.track, noTrex.root.get()), 3600U);
}

TEST(Fragments, ReadAlikeWhateverElseTheirBoxesHold) {
  // Runs of per-sample durations and flags: sync samples 1 and 4 of five, from a decode time of
  // 1000. The cases with a box nested in a "uuid" box or a box that its parser refuses are read
  // through the tree of nodes, whose rules the others keep too.
  const ByteVector tfhd = Box("tfhd", FullBox(), U32(1));
  const ByteVector tfdt = Box("tfdt", FullBox(1), U64(1000));
  const ByteVector first = Box("trun", FullBox(0, 0x500), U32(3), U32(10), U32(0), U32(20),
                               U32(kNonSyncSample), U32(30), U32(kNonSyncSample));
  const ByteVector second =
      Box("trun", FullBox(0, 0x500), U32(2), U32(40), U32(0), U32(50), U32(kNonSyncSample));
  const ByteVector mfhd = Box("mfhd", FullBox(), U32(1));
  // The durations of the first run add up to 60 and those of the second to 90, so both end at 1000
  // + 150. Sync samples 1 and 4 are 3 apart; a run that the reader does not count leaves one sync
  // sample and a distance of 0.
  const struct {
    const char* name;
    ByteVector moof;
    uint64_t samples;
    uint64_t end;           // Of the last sample.
    // Gathered while the tree is being read, so it can differ from what the later queries count:
    // in the last case the run outside the "traf" box still enters the distance, though not the
    // samples.
    uint32_t syncDistance;  // The largest, in the bookkeeping of the reader.
  } kCases[] = {
      {"plain", Box("moof", mfhd, Box("traf", tfhd, tfdt, first, second)), 5, 1150, 3},
      {"boxes of no parser between",
       Box("moof", mfhd, Box("pssh", Fill(8)),
           Box("traf", tfhd, Box("sdtp", Fill(5)), tfdt, first, Box("free"), second)),
       5, 1150, 3},
      {"a fragment without a header before",
       Box("moof", Box("traf", tfdt, first), Box("traf", tfhd, tfdt, first, second)), 5, 1150, 3},
      // The runs before the header are the fragment's too, but the reader has not yet learnt
      // that they are the video's.
      {"the header after a run", Box("moof", Box("traf", first, tfhd, tfdt, second)), 5, 1150, 0},
      {"the header in a box below",
       Box("moof", Box("traf", Box("uuid", Fill(16, 0x11), tfhd), tfdt, first, second)), 5, 1150,
       3},
      {"a refused box ends the fragment's boxes",
       Box("moof", Box("traf", tfhd, tfdt, first, Box("ftyp", Fill(2)), second)), 3, 1060, 0},
      {"a run at the top of the fragment counts in no fragment",
       Box("moof", tfhd, first, Box("traf", tfhd, tfdt, second)), 2, 1090, 3},
  };
  const ByteVector moov = Box("moov", Track(1, "vide", 1000), Mvex());
  for (const auto& [name, moof, samples, end, syncDistance] : kCases) {
    MemoryStream stream(Join(moov, moof, Box("mdat")));
    // A new context for each case, so that no distance carries over from the case before.
    Mp4ScanContext context;
    const auto root = ReadMp4BoxTree(stream, &context);
    ASSERT_NE(root, nullptr) << name;
    const Mp4Box* track = FindMp4Box(root->m_pChild.get(), FourCC("trak"))->m_pChild.get();
    EXPECT_EQ(GetMp4SampleCount(track, root.get()), samples) << name;
    // Asking for the last sample gives its end, since the time for n includes the duration of
    // sample n.
    EXPECT_EQ(GetMp4SampleDecodeTime(track, samples, root.get()), end) << name;
    EXPECT_EQ(context.m_nMaxSyncDistance, syncDistance) << name;
  }
}

TEST(TimeConversions, RoundAndSaturate) {
  // Integer input drops the fraction of 333,666.67, while the float conversion below rounds it up
  // to 333,667.
  EXPECT_EQ(Mp4UnitsToRefTime(1001, 30000), 333'666U);
  // A result too large for 64 bits stays at the maximum instead of wrapping, and a time scale of 0
  // gives 0 rather than a division by zero.
  EXPECT_EQ(Mp4UnitsToRefTime(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(Mp4UnitsToRefTime(5, 0), 0U);
  EXPECT_EQ(Mp4FloatUnitsToRefTime(1001.0F, 30000), 333'667);
  EXPECT_EQ(RefTimeToMp4Units(333'667, 30000), 1001U);
  const File movie(Box("moov", Box("mvhd", FullBox(), U32(0), U32(0), U32(1000), U32(2500))));
  // 2500 units at 1000 a second are 2.5 s.
  EXPECT_EQ(GetMp4MovieDuration(movie.root.get()), 25'000'000U);
}

}  // namespace
}  // namespace qx::test
