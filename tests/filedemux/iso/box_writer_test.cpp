/*
 * Feeds samples to an Mp4TrackWriter, writes the track as bytes and has the reader parse them
 * again, so writer and reader are checked against each other. ReadBack wraps the written track in
 * a movie and looks up its boxes; the sample-table functions then answer questions about size,
 * time and file position. Two further tests cover recording into a tree of nodes instead of a
 * writer, and the conversion of a date to seconds since 1904.
 */
#include "filedemux/iso/box_writer.h"

#include "filedemux/iso/box_builder.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"

namespace qx::test {
namespace {

/// What a reader makes of a written track, in a movie with media data.
struct ReadBack {
  // Owns the nodes that `track` and the results of Find and FirstEntry point into.
  std::unique_ptr<Mp4Box> root;
  // The first box inside the "trak", not the "trak" itself, so that searches start in the run of
  // its children. Null if the movie was refused.
  const Mp4Box* track = nullptr;

  explicit ReadBack(const ByteVector& trak) {
    root = ReadMp4BoxTreeFromBuffer(Join(Box("moov", trak), Box("mdat")));
    if (root) track = root->m_pChild->m_pChild.get();
  }
  // Null both when there is no such box and when its node is of another class than Node. The
  // parameter type accepts a literal of exactly four characters and its terminator.
  template <class Node>
  const Node* Find(const char (&type)[5]) const {
    return dynamic_cast<const Node*>(
        FindMp4Box(track, U32At(AsBytes(std::string_view(type, 4)), 0)));
  }
  template <class Entry>
  const Entry* FirstEntry() const {
    const auto* stsd = Find<SampleDescriptionBox>("stsd");
    return stsd ? dynamic_cast<const Entry*>(stsd->entries.get()) : nullptr;
  }
};

const ByteVector kSps =
    Hex("67 64 00 1F AC D9 40 50 05 BB 01 10 00 00 03 00 10 00 00 03 03 20 F1 83 19 60");
const ByteVector kPps = Hex("68 EB E3 CB 22 C0");

Mp4TrackWriter H264Writer() {
  Mp4TrackWriter writer;
  writer.m_nKind = Mp4TrackKind::kH264;
  writer.m_nWidth = 1280;
  writer.m_nHeight = 720;
  writer.m_nMediaTimescale = 90000;
  writer.m_nMovieTimescale = 1000;
  writer.m_nTrackId = 1;
  // Mixes start codes of three and four bytes and adds a filler unit (type 12) between the
  // parameter sets and the IDR picture.
  const ByteVector accessUnit = Join(Hex("00 00 00 01"), kSps, Hex("00 00 01"), kPps,
                                     Hex("00 00 00 01 0C FF FF"), Hex("00 00 01 65 88 84 10"));
  const ByteVector sample = ConvertAnnexBAccessUnit(writer, accessUnit);
  // The picture alone remains, with a 4-byte length in place of its start code. The parameter sets
  // are kept in the writer and the filler is dropped.
  EXPECT_EQ(sample, Hex("00 00 00 04 65 88 84 10"));
  EXPECT_TRUE(writer.m_bKeyPicture);
  return writer;
}

TEST(Mp4BoxWriter, WritesAnH264TrackThatReadsBack) {
  Mp4TrackWriter writer = H264Writer();
  // Three frames of 40 ms shown in the order 1, 3, 2; the first two share a chunk.
  RecordMp4Sample(writer, 100, 0, 400'000, true, 1000);
  RecordMp4Sample(writer, 50, 800'000, 400'000, false, 1100);
  RecordMp4Sample(writer, 60, 400'000, 400'000, false, 5000);
  UpdateMp4TrackDuration(writer);
  // Times are in units of 100 ns, so three frames of 400,000 make 120 ms.
  EXPECT_EQ(writer.m_rtDuration, 1'200'000);
  const auto trak = WriteMp4Track(writer, Mp4WriteMode::kPlain);
  ASSERT_TRUE(trak.has_value());

  const ReadBack read(*trak);
  ASSERT_NE(read.track, nullptr);
  EXPECT_EQ(GetMp4SampleCount(read.track, nullptr), 3U);
  EXPECT_EQ(GetStblSampleSize(read.track, 2), 50U);
  EXPECT_EQ(GetStblSampleFileOffset(read.track, 1), 1000U);
  // Recorded at 1100, which is 1000 plus the 100 bytes of the first sample: the two adjoin and can
  // share a chunk.
  EXPECT_EQ(GetStblSampleFileOffset(read.track, 2), 1100U);
  EXPECT_EQ(GetStblSampleFileOffset(read.track, 3), 5000U);
  // Three durations of 40 ms at 90 kHz, 3 x 3600.
  EXPECT_EQ(GetStblSampleDecodeTime(read.track, 3), 10'800U);
  // Shown minus decoded time is 0, +40 and -40 ms. The offsets are raised by 40 ms so that none is
  // negative, which gives 3600, 7200 and 0. The index counts from 0 here, while the size and file
  // offset calls above count from 1.
  EXPECT_EQ(GetStblCompositionOffset(read.track, 0), 3600U);
  EXPECT_EQ(GetStblCompositionOffset(read.track, 1), 7200U);
  EXPECT_EQ(GetStblCompositionOffset(read.track, 2), 0U);
  EXPECT_TRUE(IsStblSyncSample(read.track, 1));
  EXPECT_FALSE(IsStblSyncSample(read.track, 2));
  EXPECT_EQ(GetMp4TrackTimescale(read.track), 90000U);

  const auto* entry = read.FirstEntry<VisualSampleEntry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->width, 1280);
  ASSERT_TRUE(entry->avcC.has_value());
  EXPECT_EQ(entry->avcC->AVCProfileIndication, 0x64U);
  EXPECT_EQ(entry->avcC->AVCLevelIndication, 0x1FU);
  EXPECT_EQ(entry->avcC->sps, std::vector<ByteVector>{kSps});
  EXPECT_EQ(entry->avcC->pps, std::vector<ByteVector>{kPps});
  EXPECT_EQ(read.Find<HandlerBox>("hdlr")->handler_type, FourCC("vide"));
}

TEST(Mp4BoxWriter, LeavesOutTablesOnlyWhenTheyHoldNothing) {
  Mp4TrackWriter writer = H264Writer();
  // Equal sizes, all sync samples, offsets all one value (one frame of delay).
  for (uint32_t i = 0; i < 4; ++i)
    RecordMp4Sample(writer, 10, (i + 1) * 400'000ULL, 400'000, true, 100 + 10 * i);
  const auto trak = WriteMp4Track(writer, Mp4WriteMode::kPlain);
  ASSERT_TRUE(trak.has_value());
  const ReadBack read(*trak);
  // A track without "stss" consists of sync samples throughout, so the table would add nothing.
  EXPECT_EQ(read.Find<SyncSampleBox>("stss"), nullptr);
  // Each sample is shown 40 ms after it is decoded, and a delay common to them all needs no table.
  EXPECT_EQ(read.Find<TimeToSampleBox>("ctts"), nullptr);
  const auto* stsz = read.Find<SampleSizeBox>("stsz");
  ASSERT_NE(stsz, nullptr);
  // Header, version and flags, the common size and the count: 8 + 4 + 4 + 4, with no entry per
  // sample.
  EXPECT_EQ(stsz->m_nSize, 20U);
  EXPECT_EQ(stsz->sample_size, 10U);
  // The samples adjoin in the file, so the fourth starts at 100 + 3 x 10.
  EXPECT_EQ(GetStblSampleFileOffset(read.track, 4), 130U);

  // A changed parameter set of the same length is kept as well.
  ByteVector other = kPps;
  // Flips one bit, so that comparing lengths alone would take the set for the one already stored.
  other.back() ^= 1;
  ConvertAnnexBAccessUnit(writer, Join(Hex("00 00 01"), other, Hex("00 00 01 41 9A")));
  EXPECT_EQ(writer.m_pps.size(), 2U);
  // The flag was true after H264Writer; the unit 41 is a picture of type 1, not an IDR picture,
  // and clears it.
  EXPECT_FALSE(writer.m_bKeyPicture);
}

TEST(Mp4BoxWriter, WritesAacAndRecorderTracks) {
  Mp4TrackWriter writer;
  writer.m_nKind = Mp4TrackKind::kAac;
  writer.m_nSampleRate = 48000;
  writer.m_nChannels = 2;
  writer.m_nMediaTimescale = 48000;
  RecordMp4Sample(writer, 300, 0, 213'333, true, 40);
  const auto trak = WriteMp4Track(writer, Mp4WriteMode::kRecorder);
  ASSERT_TRUE(trak.has_value());
  const ReadBack read(*trak);
  const auto* entry = read.FirstEntry<AudioSampleEntry>();
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->esds.has_value());
  EXPECT_EQ(entry->esds->objectTypeIndication, 0x40U);
  // The bits are 00010 for AAC LC, 0011 for 48 kHz and 0010 for two channels, then three zeros.
  EXPECT_EQ(entry->esds->decoderSpecificInfo, Hex("11 90"));
  EXPECT_EQ(entry->samplerate, 48000U);
  EXPECT_EQ(entry->channelcount, 2);
  EXPECT_EQ(read.Find<HandlerBox>("hdlr")->handler_type, FourCC("soun"));
  // Asks for the base class, so the mere presence of the box counts, whatever node was made for
  // it.
  EXPECT_NE(read.Find<Mp4Box>("edts"), nullptr);
  EXPECT_NE(read.Find<Mp4Box>("uuid"), nullptr);
}

// Here the samples go into lists held by the table nodes themselves, one entry per sample in each.
TEST(Mp4BoxWriter, RecordsSamplesIntoAnEmptyTrackTree) {
  const auto trak = CreateMp4TrackTree();
  RecordMp4TreeSample(*trak, 100, 3000, true);
  RecordMp4TreeSample(*trak, 40, 3000, false);
  const Mp4Box* children = trak->m_pChild.get();
  const auto* stsz = FindMp4Node<SampleSizeBox>(children, FourCC("stsz"));
  const auto* stts = FindMp4Node<TimeToSampleBox>(children, FourCC("stts"));
  const auto* stss = FindMp4Node<SyncSampleBox>(children, FourCC("stss"));
  ASSERT_TRUE(stsz && stts && stss);
  EXPECT_EQ(stsz->m_writerSizes.Count(), 2U);
  EXPECT_EQ(stsz->m_writerSizes.At(1), 40U);
  EXPECT_EQ(stts->m_writerValues.At(1), 3000U);
  EXPECT_EQ(stss->m_writerFlags.At(0), 1U);
  // The list keeps a flag for each sample, not the numbers of the sync samples that a finished
  // "stss" holds.
  EXPECT_EQ(stss->m_writerFlags.At(1), 0U);
  // "trak" and "tkhd", then the containers down to "stbl"; boxes of unknown size count nothing.
  EXPECT_EQ(GetMp4BoxTreeSize(trak.get()), 8U + 92 + 8 + 8 + 8 + 8);
}

TEST(Mp4BoxWriter, CountsSecondsFrom1904) {
  // 35,123 days from the start of 1904, 24 leap days before 2000 among them, plus 12 hours. A date
  // before 1904 gives 0 instead of wrapping around.
  EXPECT_EQ(SecondsSince1904(2000, 2, 29, 12, 0, 0), 3'034'670'400U);
  EXPECT_EQ(SecondsSince1904(1904, 1, 1, 0, 0, 1), 1U);
  EXPECT_EQ(SecondsSince1904(1903, 12, 31, 0, 0, 0), 0U);
}

}  // namespace
}  // namespace qx::test
