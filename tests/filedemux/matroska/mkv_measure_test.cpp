// What a selection measures from the Cues and Clusters, and what damaged files cost.
#include "filedemux/matroska/cluster_scan.h"
#include "filedemux/matroska/ebml_builder.h"
#include "filedemux/matroska/mkv_demux.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using namespace test;

// Video track 1 (VP9 at 25 fps) and audio track 2 (AC-3, 32 ms frames).
const ByteVector kTracks =
    Element("1654AE6B", TrackEntry(1, 1, "V_VP9", UInt("23E383", 40'000'000, 4), Element("E0")),
            TrackEntry(2, 2, "A_AC3", UInt("23E383", 32'000'000, 4), Element("E1")));

struct Measured {
  MKVDemux demux;
  StreamList streams;
  uint64_t bytesRead = 0;
  uint64_t fileSize = 0;

  explicit Measured(const MkvFile& file, uint32_t video = 1, uint32_t audio = 2) {
    MemoryStream stream(file.Build());
    fileSize = stream.GetSize();
    demux.SetSelection(video, 0, audio, 0);
    demux.Parse(stream, &streams, nullptr);
    bytesRead = stream.BytesRead();
  }
  TimeInfo Times() const {
    TimeInfo times{};
    demux.GetTimeRange(times);
    return times;
  }
  const StreamInfo* Track(uint32_t number) const {
    for (const StreamInfo& s : streams) {
      if (s.m_nStreamID == number) return &s;
    }
    return nullptr;
  }
};

MkvFile WithClusters(std::initializer_list<uint64_t> times, uint8_t cueTrack,
                     uint64_t timecodeScale = 1'000'000) {
  MkvFile file{Join(Info(timecodeScale), kTracks)};
  for (const uint64_t time : times) file.clusters.push_back({time, SimpleBlock(1, 0, 20)});
  file.cueTrack = cueTrack;
  return file;
}

TEST(MkvMeasure, KeyFrameIntervalFromCues) {
  // In seconds between increasing cue times; a time that goes back is passed over.
  EXPECT_FLOAT_EQ(Measured(WithClusters({0, 2000, 4000, 9000}, 1)).demux.GetMaxKeyFrameInterval(),
                  5.0F);
  EXPECT_FLOAT_EQ(Measured(WithClusters({0, 5000, 3000, 4000}, 1)).demux.GetMaxKeyFrameInterval(),
                  5.0F);
  EXPECT_FLOAT_EQ(Measured(WithClusters({0}, 1)).demux.GetMaxKeyFrameInterval(), -1.0F);
}

TEST(MkvMeasure, CuePointsAroundATime) {
  const Measured measured(WithClusters({0, 2000, 4000}, 1));
  EXPECT_TRUE(measured.demux.HasCues());
  const auto around = measured.demux.FindCuePointsAround(1, 30'000'000);  // 3 s.
  ASSERT_TRUE(around.before && around.atOrAfter);
  EXPECT_EQ(around.before->m_rtTime, 20'000'000);
  EXPECT_EQ(around.atOrAfter->m_rtTime, 40'000'000);
  EXPECT_LT(around.before->m_nClusterPosition, around.atOrAfter->m_nClusterPosition);
  const auto first = measured.demux.FindCuePointsAround(1, 0);
  EXPECT_FALSE(first.before);
  ASSERT_TRUE(first.atOrAfter);
  EXPECT_EQ(first.atOrAfter->m_rtTime, 0);
  EXPECT_FALSE(measured.demux.FindCuePointsAround(2, 0).atOrAfter);
  EXPECT_FALSE(Measured(WithClusters({0, 2000}, 0)).demux.HasCues());
}

TEST(MkvMeasure, KeyFrameIntervalFromTheClusterIndexInSeconds) {
  // Without Cues each Cluster counts, at its time in the segment's ticks.
  const Measured halfMs(WithClusters({0, 4000, 10'000}, 0, 500'000));
  EXPECT_FLOAT_EQ(halfMs.demux.GetMaxKeyFrameInterval(), 3.0F);
  ASSERT_EQ(halfMs.demux.ClusterIndex().size(), 3u);
  EXPECT_EQ(halfMs.demux.ClusterIndex()[1].m_nTimecode, 4000u);
  EXPECT_LT(halfMs.demux.ClusterIndex()[0].m_nPosition, halfMs.demux.ClusterIndex()[1].m_nPosition);
}

TEST(MkvMeasure, KeyFrameIntervalOfTheVideoTrackOnly) {
  // Without Cues, Clusters that begin with another track or with a frame that is no key frame
  // hold no key frame of the video to count.
  MkvFile indexed = WithClusters({0, 1000, 2000, 3000, 4000}, 0);
  indexed.clusters[1].second = Join(SimpleBlock(2, 0, 20), SimpleBlock(1, 0, 20, false));
  indexed.clusters[2].second = Join(SimpleBlock(2, 0, 20), SimpleBlock(1, 5, 20));
  indexed.clusters[3].second =
      Element("A0", Element("A1", Vint(1), U16(0), U8(0), Fill(8, 0x11)), UInt("FB", 1));
  // Key frames at 0, 2.005 and 4 s: at the time of the block, not of its Cluster.
  EXPECT_FLOAT_EQ(Measured(indexed).demux.GetMaxKeyFrameInterval(), 2.005F);
}

TEST(MkvMeasure, KeyFrameIntervalOfFilesWithOtherKeyPositions) {
  // Key frames 2 s apart: mkvmerge writes cue points for subtitles at 1, 3 and 5 s too, and
  // FFmpeg cuts live Clusters by size as well (tests/media/matroska/recipes.sh).
  const std::pair<const char*, uint32_t> kFiles[] = {{"matroska/gop_subtitles.mkv", 0},
                                                     {"matroska/live.webm", 2}};
  for (const auto& [name, audio] : kFiles) {
    MemoryStream stream(LoadMedia(name));
    MKVDemux demux;
    StreamList streams;
    demux.SetSelection(1, 0, audio, 0);
    ASSERT_TRUE(demux.Parse(stream, &streams, nullptr)) << name;
    EXPECT_FLOAT_EQ(demux.GetMaxKeyFrameInterval(), 2.0F) << name;
  }
}

TEST(BuildClusterIndex, AClusterOfUnknownSizeEndsAtTheNextElementThatIsNoChild) {
  const ByteVector unknown =
      Join(Hex("1F43B675"), UnknownSize(), UInt("E7", 80), SimpleBlock(1, 0, 10));
  const ByteVector clusters = Join(
      Cluster(0, SimpleBlock(1, 0, 10)), Element("EC", Fill(5)), Cluster(40, SimpleBlock(1, 0, 10)),
      unknown, Element("1254C367", Fill(3)), unknown, Cluster(120, {}), unknown);
  MemoryStream stream(clusters);
  const std::vector<MkvClusterEntry> index = BuildClusterIndex(stream, 0);
  ASSERT_EQ(index.size(), 6u);
  EXPECT_EQ(index[1].m_nPosition, Cluster(0, SimpleBlock(1, 0, 10)).size() + 7);
  EXPECT_EQ(index[1].m_nTimecode, 40u);
  // Tags, a Cluster and the end of the file end the three of unknown size.
  for (const size_t k : {2, 3, 5}) {
    EXPECT_EQ(index[k].m_nTimecode, 80u) << k;
    EXPECT_EQ(index[k].m_nTotalSize, unknown.size()) << k;
    EXPECT_EQ(index[k].m_nDataSize, unknown.size() - 12) << k;
  }
  EXPECT_EQ(index[4].m_nTimecode, 120u);
}

TEST(ClusterScanner, ReadsAClusterOfUnknownSizeUpToTheNextElementThatIsNoChild) {
  const ByteVector unknown = Join(Hex("1F43B675"), UnknownSize(), UInt("E7", 80),
                                  SimpleBlock(1, 0, 10), SimpleBlock(2, 5, 10));
  MemoryStream stream(Join(unknown, Cluster(120, SimpleBlock(1, 0, 10)), unknown,
                           Hex("1F43B675 01FFFFFFFFFFFFFF E781 50 A3 90")));
  ScanBuffer buffer;
  ClusterScanner scanner(stream, 0, buffer);
  MkvFrameList frames;
  std::vector<size_t> counts;
  std::vector<int64_t> times;
  while (scanner.Next(frames)) {
    counts.push_back(frames.size());
    times.push_back(frames.empty() ? -1 : frames.back().m_nTimecode);
  }
  // The last one's block is cut off by the end of the file: its Cluster has its time alone.
  EXPECT_EQ(counts, (std::vector<size_t>{2, 1, 2, 0}));
  EXPECT_EQ(times, (std::vector<int64_t>{85, 120, 85, -1}));
}

TEST(MkvMeasure, TimeRangesOfBothTracks) {
  MkvFile file{Join(Info(), kTracks)};
  file.clusters = {
      {100, Join(SimpleBlock(2, 0, 10), SimpleBlock(1, 20, 10))},
      // Frames in decoding order: the latest shown is among the last ones stored.
      {1000, Join(SimpleBlock(1, 10, 10), SimpleBlock(1, 50, 10), SimpleBlock(1, 30, 10),
                  SimpleBlock(1, 40, 10), SimpleBlock(1, 20, 10),
                  Element("A3", Hex("82 0030 82 02 05 05"), Fill(15)))},  // Three audio frames.
  };
  file.cueTrack = 1;
  const Measured measured(file);
  const TimeInfo times = measured.Times();
  EXPECT_EQ(times.m_rtVideoStart, 1'000'000);  // The cue point's time.
  EXPECT_EQ(times.m_rtAudioStart, 1'000'000);
  EXPECT_EQ(times.m_rtStart, 1'000'000);
  EXPECT_EQ(times.m_rtVideoEnd, 10'500'000 + 400'000);
  EXPECT_EQ(times.m_rtAudioEnd, 10'480'000 + 3 * 320'000);
  EXPECT_EQ(times.m_nVideoFrameDuration, 400'000u);
  EXPECT_EQ(times.m_nAudioFrameDuration, 320'000u);
}

TEST(MkvMeasure, EachEndFromTheLastClusterThatHoldsTheTrack) {
  MkvFile file{Join(Info(), kTracks)};
  file.clusters = {{0, Join(SimpleBlock(1, 0, 10), SimpleBlock(2, 5, 10))},
                   {1000, Join(SimpleBlock(2, 0, 10), SimpleBlock(1, 40, 10))},
                   {2000, SimpleBlock(1, 0, 10)},
                   {3000, SimpleBlock(1, 0, 10)}};
  file.cueTrack = 1;
  const TimeInfo times = Measured(file).Times();
  EXPECT_EQ(times.m_rtVideoEnd, 30'000'000 + 400'000);
  EXPECT_EQ(times.m_rtAudioEnd, 10'000'000 + 320'000);
}

TEST(MkvMeasure, WithoutAudioTheSelectionDropsIt) {
  const ByteVector videoOnly =
      Element("1654AE6B", TrackEntry(1, 1, "V_VP9", UInt("23E383", 40'000'000, 4), Element("E0")));
  MkvFile file{Join(Info(), videoOnly), {{500, SimpleBlock(1, 0, 10)}}, 1};
  const Measured measured(file);
  ASSERT_TRUE(measured.demux.Selection());
  EXPECT_EQ(measured.demux.Selection()->m_nAudioId, 0u);
  const TimeInfo times = measured.Times();
  EXPECT_EQ(times.m_rtStart, 5'000'000);
  EXPECT_EQ(times.m_nAudioFrameDuration, UINT32_MAX);
}

TEST(MkvMeasure, BitRateOverOneCluster) {
  // Five blocks of 1,000 bytes 40 ms apart: 4,000 bytes before the last one in 160 ms.
  ByteVector blocks;
  for (int16_t time = 0; time <= 160; time += 40) Append(blocks, SimpleBlock(1, time, 1000));
  MkvFile file{Join(Info(), kTracks), {{0, blocks}}, 1};
  EXPECT_EQ(Measured(file).Track(1)->m_nBitRate, 200'000u);
  file.cueTrack = 0;
  EXPECT_EQ(Measured(file).Track(1)->m_nBitRate, 200'000u);
}

TEST(MkvMeasure, AbsentTrackCostsLinearTime) {
  // Audio track 2 has no frames at all: each search for it must not scan from every cue point
  // to the end of the file again, whatever the order of the cue points.
  for (const bool reverse : {false, true}) {
    MkvFile file{Join(Info(), kTracks)};
    for (uint64_t k = 0; k < 300; ++k) file.clusters.push_back({k * 40, SimpleBlock(1, 0, 200)});
    file.cueTrack = 1;
    file.reverseCues = reverse;
    const Measured measured(file);
    EXPECT_EQ(measured.Times().m_rtAudioStart, 0) << reverse;
    EXPECT_LT(measured.bytesRead, 12 * measured.fileSize) << reverse;
  }
}

TEST(MkvMeasure, NoFrameRateEstimateFromFramesWithoutPictureTypes) {
  // A DefaultDuration of 3 ms asks for an estimate from the frames, but VP9 frames do not tell
  // their picture type: nothing is read for it, and the stated duration stands.
  const ByteVector tracks =
      Element("1654AE6B", TrackEntry(1, 1, "V_VP9", UInt("23E383", 3'000'000, 4), Element("E0")));
  MkvFile file{Join(Info(), tracks)};
  for (uint64_t k = 0; k < 600; ++k) file.clusters.push_back({k * 40, SimpleBlock(1, 0, 10000)});
  file.cueTrack = 1;
  const Measured measured(file, 1, 0);
  EXPECT_EQ(measured.Track(1)->m_nDefaultDuration, 3'000'000u);
  // The end of the file and a few Clusters for the bit rate.
  EXPECT_LT(measured.bytesRead, measured.fileSize / 2);
}

TEST(MkvMeasure, ScansShareWhatTheyRead) {
  // The scans of both tracks start in the same few Clusters: a small file is read about once.
  MkvFile file{Join(Info(), kTracks)};
  for (uint64_t k = 0; k < 3; ++k) {
    file.clusters.push_back({k * 40, Join(SimpleBlock(1, 0, 2000), SimpleBlock(2, 0, 500))});
  }
  file.cueTrack = 1;
  const Measured measured(file);
  EXPECT_LT(measured.bytesRead, 3 * measured.fileSize);
}

TEST(MkvMeasure, ReadsTheClustersItMeasuresAndFewOthers) {
  // Eight Clusters of 100 KB with a cue point each: the first frames come from the head of the
  // first, the bit rate from three whole Clusters, the end times from the last.
  MkvFile file{Join(Info(), kTracks)};
  for (uint64_t k = 0; k < 8; ++k) {
    file.clusters.push_back({k * 1000, Join(SimpleBlock(2, 0, 300), SimpleBlock(1, 0, 50'000),
                                            SimpleBlock(1, 40, 50'000), SimpleBlock(2, 32, 300))});
  }
  file.cueTrack = 1;
  const Measured measured(file);
  EXPECT_GT(measured.Track(1)->m_nBitRate, 0U);
  EXPECT_EQ(measured.Times().m_rtVideoEnd, 70'400'000 + 400'000);  // 7.04 s and one frame.
  EXPECT_LT(measured.bytesRead, 5 * 101'000U);
}

TEST(MkvMeasure, FirstFramesBehindALargeBlockAreReadWithoutTheRestOfTheirCluster) {
  // A first Cluster of 1.2 MB that begins with a video frame of 200 KB, then one of audio.
  MkvFile file{Join(Info(), kTracks)};
  ByteVector first = Join(SimpleBlock(1, 0, 200'000), SimpleBlock(2, 8, 300));
  for (int16_t k = 1; k <= 10; ++k) Append(first, SimpleBlock(1, k * 40, 100'000));
  file.clusters.push_back({0, first});
  for (uint64_t k = 1; k < 8; ++k) {
    file.clusters.push_back({k * 1000, Join(SimpleBlock(1, 0, 500), SimpleBlock(2, 0, 300))});
  }
  file.cueTrack = 1;
  const Measured measured(file);
  EXPECT_EQ(measured.Times().m_rtAudioStart, 80'000);
  EXPECT_LT(measured.bytesRead, 500'000u);
}

TEST(MkvMeasure, AFileSmallerThanTheTailIsReadOnce) {
  // The tail holds all Clusters; the start times, the bit-rate samples of both tracks and the
  // first frames then come from what it read.
  MkvFile file{Join(Info(), kTracks)};
  for (uint64_t k = 0; k < 8; ++k) {
    file.clusters.push_back({k * 1000, Join(SimpleBlock(2, 0, 300), SimpleBlock(1, 0, 5000),
                                            SimpleBlock(1, 40, 3000), SimpleBlock(2, 32, 300))});
  }
  file.cueTrack = 1;
  const Measured measured(file);
  EXPECT_GT(measured.Track(1)->m_nBitRate, 0u);
  EXPECT_LT(measured.bytesRead, measured.fileSize * 5 / 4);
}

TEST(MkvMeasure, DtsFrameWithItsStrippedHeaderPutBack) {
  // A 5.1 DTS frame whose sync word the muxer stripped into the track's content encoding. The
  // track itself says 2 channels; the frame, made whole again, says 6.
  const ByteVector stream = LoadMedia("es/audio/dts_48k_51.dts");
  const Bytes frame = Head(stream, 2012);
  const auto dtsTrack = [](const ByteVector& encodings) {
    return Element("1654AE6B", TrackEntry(1, 2, "A_DTS", Element("E1", UInt("9F", 2)), encodings));
  };
  const ByteVector stripping = Element(
      "6D80", Element("6240", Element("5034", UInt("4254", 3), Element("4255", Head(frame, 4)))));
  const ByteVector block = Element("A3", Hex("81 0000 80"), Tail(frame, 4));
  const Measured stripped(MkvFile{Join(Info(), dtsTrack(stripping)), {{0, block}}, 1}, 0, 1);
  ASSERT_TRUE(stripped.Track(1));
  EXPECT_EQ(stripped.Track(1)->m_nChannels, 6u);
  EXPECT_EQ(stripped.Track(1)->m_nCodec, QXAUDIOCODEC_DTS);  // No extension substream.
  // Without the encoding the frame has no sync word, and the track's count stands.
  const Measured plain(MkvFile{Join(Info(), dtsTrack({})), {{0, block}}, 1}, 0, 1);
  EXPECT_EQ(plain.Track(1)->m_nChannels, 2u);
}

TEST(ClusterScanner, PassesOverKnownElementsAndStopsAtOthers) {
  const ByteVector first = Cluster(0, SimpleBlock(1, 0, 10));
  const ByteVector second = Cluster(40, SimpleBlock(1, 0, 10));
  const auto clustersOf = [](const ByteVector& data) {
    MemoryStream stream(data);
    ScanBuffer buffer;
    ClusterScanner scanner(stream, 0, buffer);
    MkvFrameList frames;
    int count = 0;
    while (scanner.Next(frames)) count += static_cast<int>(frames.size());
    return count;
  };
  EXPECT_EQ(clustersOf(Join(first, Element("EC", Fill(30)), second)), 2);
  EXPECT_EQ(clustersOf(Join(first, Element("1254C367", Fill(100)), second)), 2);
  EXPECT_EQ(clustersOf(Join(first, Hex("00 11 22"), second)), 1);
  // Before a first Cluster, anything is stepped over.
  EXPECT_EQ(clustersOf(Join(Fill(100, 0x42), first, second)), 2);
  // A Cluster that the file cuts off gives nothing.
  EXPECT_EQ(clustersOf(Join(first, Head(second, second.size() - 1))), 1);
}

TEST(MkvHazards, DeepNestingAndHugeClaims) {
  // 20,000 nested masters in 180 KB: read to a fixed depth, without recursing that far.
  constexpr size_t kLevels = 20'000;
  ByteVector nested;
  for (size_t level = 0; level < kLevels; ++level) {
    Append(nested, Join(Hex("E0"), Vint((kLevels - 1 - level) * 9, 8)));
  }
  const ByteVector deep =
      Element("1654AE6B", Element("AE", UInt("D7", 1), UInt("83", 1), Str("86", "V_VP9"), nested));
  MemoryStream deepStream(MkvFile{Join(Info(), deep)}.Build());
  MKVDemux deepDemux;
  StreamList streams;
  EXPECT_TRUE(deepDemux.Parse(deepStream, &streams, nullptr));
  EXPECT_EQ(deepDemux.VideoTracks().size(), 1u);

  // A CodecPrivate that claims 1.75 GiB in a file of a few hundred bytes is not read.
  const ByteVector claim =
      Element("1654AE6B", Join(Hex("AE 98"), UInt("D7", 1), UInt("83", 2), Str("86", "A_AAC"),
                               Element("E1"), ElementClaiming("63A2", 0x70000000, 4), Fill(4)));
  MemoryStream claimStream(MkvFile{Join(Info(), claim)}.Build());
  MKVDemux claimDemux;
  claimDemux.SetSelection(0, 0, 1, 0);
  StreamList claimStreams;
  EXPECT_TRUE(claimDemux.Parse(claimStream, &claimStreams, nullptr));
  ASSERT_EQ(claimStreams.GetCount(), 1u);
  EXPECT_TRUE(claimStreams.GetAt(0)->m_codecPrivate.empty());
}

TEST(MkvHazards, UnknownSizeOnlyForSegmentAndCluster) {
  // Tracks of unknown size end the walk; a Cluster of unknown size is where it ends anyway.
  const ByteVector file = MkvFile{Join(Info(), Hex("1654AE6B"), UnknownSize(),
                                       TrackEntry(1, 2, "A_AC3", Element("E1")))}
                              .Build();
  MemoryStream stream(file);
  MKVDemux demux;
  StreamList streams;
  EXPECT_TRUE(demux.Parse(stream, &streams, nullptr));
  EXPECT_EQ(streams.GetCount(), 0u);

  const ByteVector live =
      Join(EbmlHeader("webm"), Hex("18538067"), UnknownSize(), Info(), kTracks, Hex("1F43B675"),
           UnknownSize(), UInt("E7", 0), SimpleBlock(1, 0, 10));
  MemoryStream liveStream(live);
  MKVDemux liveDemux;
  liveDemux.SetSelection(1, 0, 2, 0);
  StreamList liveStreams;
  EXPECT_TRUE(liveDemux.Parse(liveStream, &liveStreams, nullptr));
  EXPECT_EQ(liveStreams.GetCount(), 2u);
  EXPECT_GT(liveDemux.FirstClusterPosition(), 0u);
}

}  // namespace
}  // namespace qx
