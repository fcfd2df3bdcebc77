#include "filedemux/matroska/mkv_demux.h"

#include <cstring>

#include "filedemux/matroska/ebml_builder.h"
#include "filedemux/matroska/read_window.h"
#include "filedemux/matroska/tracks.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using namespace test;

struct Parsed {
  std::unique_ptr<MKVDemux> demux = std::make_unique<MKVDemux>();
  StreamList streams;
  bool ok = false;
  uint64_t bytesRead = 0;
  uint64_t reads = 0;

  const StreamInfo* Track(uint32_t number) const {
    for (const StreamInfo& s : streams) {
      if (s.m_nStreamID == number) return &s;
    }
    return nullptr;
  }
  TimeInfo Times() const {
    TimeInfo times{};
    demux->GetTimeRange(times);
    return times;
  }
};

/// Parses with a selection of video track `video` and audio track `audio`; 0 and 0 parse a
/// listing.
Parsed ParseBytes(ByteVector file, uint32_t video = 0, uint32_t audio = 0) {
  MemoryStream stream(std::move(file));
  Parsed parsed;
  if (video != 0 || audio != 0) parsed.demux->SetSelection(video, 0, audio, 0);
  parsed.ok = parsed.demux->Parse(stream, &parsed.streams, nullptr);
  parsed.bytesRead = stream.BytesRead();
  parsed.reads = stream.Reads();
  return parsed;
}

const ByteVector kAacTrack = TrackEntry(2, 2, "A_AAC", Element("E1"));
const ByteVector kTracks = Element("1654AE6B", kAacTrack);

TEST(MKVDemux, NeedsAnEbmlHeaderOfMatroskaOrWebm) {
  EXPECT_TRUE(ParseBytes(MkvFile{Join(Info(), kTracks)}.Build()).ok);
  EXPECT_TRUE(ParseBytes(MkvFile{Join(Info(), kTracks), {}, 0, "webm"}.Build()).ok);
  EXPECT_FALSE(ParseBytes(MkvFile{Join(Info(), kTracks), {}, 0, "WebM"}.Build()).ok);
  // Without Info the tracks are still listed, but the parse fails.
  const Parsed noInfo = ParseBytes(MkvFile{kTracks}.Build());
  EXPECT_FALSE(noInfo.ok);
  EXPECT_EQ(noInfo.streams.GetCount(), 1u);
  EXPECT_FALSE(ParseBytes(EbmlHeader("matroska")).ok);  // No Segment.
}

TEST(MKVDemux, DurationIsTheSinglePrecisionProduct) {
  const Parsed parsed = ParseBytes(MkvFile{Join(Info(1'000'000, 7'200'000.0F), kTracks)}.Build());
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.demux->SegmentDuration(), 7'199'999'918'080u);
  EXPECT_EQ(parsed.demux->GetDuration(), 71'999'999'180);
  // The scale counts even when it follows the duration.
  const ByteVector info = Element("1549A966", Float("4489", 10.0F), UInt("2AD7B1", 500'000, 4));
  EXPECT_EQ(ParseBytes(MkvFile{info}.Build()).demux->SegmentDuration(), 5'000'000u);
}

TEST(MKVDemux, StepsOverOtherElementsWithoutReadingThem) {
  // 2 MB of attachments between Info and Tracks cost a seek; Tracks behind them are read. Of the
  // attachments only what came with a read-ahead is read.
  const ByteVector attachments = Join(ElementClaiming("1941A469", 2'000'000, 4), Fill(2'000'000));
  const Parsed parsed = ParseBytes(MkvFile{Join(Info(), attachments, kTracks)}.Build());
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.streams.GetCount(), 1u);
  EXPECT_LT(parsed.bytesRead, 2 * kMkvHeadReadAhead);
  // Small elements in a row come with one read, and a small one stepped over costs none.
  const ByteVector tags = Element("1254C367", Fill(300));
  const Parsed small =
      ParseBytes(MkvFile{Join(Info(), tags, kTracks, tags), {{0, SimpleBlock(2, 0, 10)}}}.Build());
  EXPECT_EQ(small.streams.GetCount(), 1u);
  EXPECT_EQ(small.reads, 1u);
  // Behind 11 MB the Tracks lie beyond what the walk holds.
  const ByteVector big = Join(ElementClaiming("1941A469", 11'000'000, 4), Fill(11'000'000));
  const Parsed beyond = ParseBytes(MkvFile{Join(Info(), big, kTracks)}.Build());
  EXPECT_TRUE(beyond.ok);
  EXPECT_EQ(beyond.streams.GetCount(), 0u);
}

TEST(MKVDemux, SegmentOfUnknownSizeAndASecondTracks) {
  const ByteVector second = Element("1654AE6B", TrackEntry(5, 2, "A_AC3", Element("E1")));
  const ByteVector file = Join(EbmlHeader("matroska"), Hex("18538067"), UnknownSize(), Info(),
                               kTracks, second, Cluster(0, SimpleBlock(2, 0, 10)));
  const Parsed parsed = ParseBytes(file);
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.streams.GetCount(), 1u);
  EXPECT_EQ(parsed.streams.GetAt(0)->m_nStreamID, 2u);
  EXPECT_GT(parsed.demux->FirstClusterPosition(), 0u);
  EXPECT_EQ(parsed.demux->AudioTracks().size(), 1u);
}

ByteVector Seek(std::string_view id, uint64_t position) {
  return Element("4DBB", Element("53AB", Hex(id)), UInt("53AC", position, 4));
}

/// A Segment that begins with a SeekHead naming `first` (an element ID) at the second SeekHead,
/// which stands after the Cues and names `second`. Positions are relative to the Segment's data.
ByteVector ChainedSeekHeads(std::string_view firstNames, std::string_view secondNames) {
  const ByteVector clusters =
      Join(Cluster(0, SimpleBlock(2, 0, 10)), Cluster(2000, SimpleBlock(2, 0, 10)));
  const size_t seekHeadSize = Element("114D9B74", Seek("114D9B74", 0)).size();
  const ByteVector head = Join(Info(), kTracks);
  const uint64_t clustersAt = seekHeadSize + head.size();
  const ByteVector cues = Element(
      "1C53BB6B",
      Element("BB", UInt("B3", 0, 4), Element("B7", UInt("F7", 2), UInt("F1", clustersAt, 4))),
      Element("BB", UInt("B3", 2000, 4),
              Element("B7", UInt("F7", 2), UInt("F1", clustersAt + 23, 4))));
  const uint64_t cuesAt = clustersAt + clusters.size();
  const uint64_t secondAt = cuesAt + cues.size();
  const auto target = [&](std::string_view id) {
    return id == "1C53BB6B" ? cuesAt : id == "114D9B74-self" ? 0 : secondAt;
  };
  const auto seekHead = [&](std::string_view names, uint64_t self) {
    const std::string_view id = names.substr(0, 8);
    const uint64_t position = names.ends_with("-self") ? self : target(id);
    return Element("114D9B74", Seek(id, position));
  };
  return Join(EbmlHeader("matroska"), Element("18538067", seekHead(firstNames, 0), head, clusters,
                                              cues, seekHead(secondNames, secondAt)));
}

TEST(MKVDemux, FindsCuesThroughAChainOfSeekHeads) {
  const Parsed twoJumps = ParseBytes(ChainedSeekHeads("114D9B74", "1C53BB6B"), 0, 2);
  ASSERT_EQ(twoJumps.demux->CuePoints().size(), 2u);
  EXPECT_EQ(twoJumps.demux->CuePoints()[1].m_nTime, 2000u);
  // Cue points of audio are no key frames of a video.
  EXPECT_FLOAT_EQ(twoJumps.demux->GetMaxKeyFrameInterval(), -1.0F);
  // A SeekHead that names only itself, or a chain that comes back, ends the search.
  for (const auto& [first, second] :
       {std::pair{"114D9B74-self", "1C53BB6B"}, std::pair{"114D9B74", "114D9B74-self"}}) {
    const Parsed parsed = ParseBytes(ChainedSeekHeads(first, second), 0, 2);
    EXPECT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.demux->CuePoints().empty()) << first << " " << second;
  }
}

/// Clusters at 0 and 1000 ms, Cues behind them that a SeekHead names, and `after` behind the Cues.
ByteVector CuesBehindClusters(size_t cuePoints, const ByteVector& after,
                              const ByteVector& inSeek = {}) {
  const ByteVector first = Cluster(0, SimpleBlock(2, 0, 10));
  const ByteVector clusters = Join(first, Cluster(1000, SimpleBlock(2, 0, 10)));
  const auto seekHead = [&](uint64_t position) {
    return Element("114D9B74", Element("4DBB", Element("53AB", Hex("1C53BB6B")),
                                       UInt("53AC", position, 4), inSeek));
  };
  const ByteVector head = Join(Info(), kTracks);
  const uint64_t clustersAt = seekHead(0).size() + head.size();
  ByteVector points;
  for (size_t i = 0; i < cuePoints; ++i) {
    const uint64_t cluster = i + 1 < cuePoints ? clustersAt : clustersAt + first.size();
    Append(points, Element("BB", UInt("B3", i + 1 < cuePoints ? 0 : 1000, 4),
                           Element("B7", UInt("F7", 2), UInt("F1", cluster, 4))));
  }
  const uint64_t cuesAt = clustersAt + clusters.size();
  return Join(EbmlHeader("matroska"), Element("18538067", seekHead(cuesAt), head, clusters,
                                              Element("1C53BB6B", points), after));
}

TEST(MKVDemux, TheTailEndsWhereTheCuesBeginWhenNoClusterFollows) {
  // The Cues make most of the file, and are read once, for themselves.
  const ByteVector tags = Element("1254C367", Fill(100));
  for (const ByteVector& after : {ByteVector{}, tags}) {
    const ByteVector file = CuesBehindClusters(5000, after);
    const Parsed parsed = ParseBytes(file, 0, 2);
    EXPECT_EQ(parsed.Times().m_rtAudioStart, 0);
    EXPECT_GE(parsed.Times().m_rtAudioEnd, 10'000'000);
    EXPECT_LT(parsed.bytesRead, file.size() * 3 / 2);
  }
  // A Cluster behind the Cues is the last one still.
  const Parsed later =
      ParseBytes(CuesBehindClusters(5000, Cluster(5000, SimpleBlock(2, 0, 10))), 0, 2);
  EXPECT_GE(later.Times().m_rtAudioEnd, 50'000'000);
}

TEST(MKVDemux, InfoAndSeekHeadReadTheSameInEveryLayout) {
  // Each Info as writers lay it out, and again with a child that no Part names, which the
  // libraries then read: both give the same scale and duration.
  uint64_t bits = 0;
  const double seconds = 12.5;
  std::memcpy(&bits, &seconds, sizeof bits);
  const struct {
    const char* name;
    ByteVector children;
    uint64_t scale;
    uint64_t duration;
  } kCases[] = {
      {"scale and float duration", Join(UInt("2AD7B1", 500'000, 3), Float("4489", 8000.0F)),
       500'000, 4'000'000'000},
      {"double duration", Join(UInt("2AD7B1", 1'000'000, 4), Element("4489", BigEndian(bits, 8))),
       1'000'000, 12'500'000},
      {"the last scale counts", Join(UInt("2AD7B1", 7, 1), UInt("2AD7B1", 2'000'000, 4)), 2'000'000,
       0},
      {"strings and a Void",
       Join(Str("4D80", "muxer"), Element("EC", Fill(3)), Float("4489", 2.0F)), 1'000'000,
       2'000'000},
  };
  for (const auto& c : kCases) {
    for (const ByteVector& extra : {ByteVector{}, Element("5555", Fill(2))}) {
      const ByteVector info = Element("1549A966", c.children, extra);
      const Parsed parsed = ParseBytes(MkvFile{Join(info, kTracks)}.Build());
      EXPECT_TRUE(parsed.ok) << c.name;
      EXPECT_EQ(parsed.demux->TimecodeScale(), c.scale) << c.name << extra.size();
      EXPECT_EQ(parsed.demux->SegmentDuration(), c.duration) << c.name << extra.size();
    }
  }
  // A SeekHead whose Seek holds a child that no Part names is read by the libraries; the Cues
  // it names are found either way.
  for (const ByteVector& extra : {ByteVector{}, Element("5555", Fill(2))}) {
    const ByteVector file = CuesBehindClusters(3, {}, extra);
    EXPECT_EQ(ParseBytes(file, 0, 2).demux->CuePoints().size(), 3u) << extra.size();
  }
}

TEST(MKVDemux, AudioAndSubtitleCodecIds) {
  const struct {
    const char* codec;
    uint8_t type;
    std::optional<QXCODEC> expected;
    uint32_t aacProfile = 0;
  } kCases[] = {
      {"A_AAC/MPEG2/MAIN", 2, QXAUDIOCODEC_AAC, 1},
      {"A_AAC", 2, QXAUDIOCODEC_AAC, 2},
      {"A_AAC/MPEG4/LC/SBR", 2, QXAUDIOCODEC_AAC, 2},
      {"XA_AAC", 2, std::nullopt},
      {"A_AC-3", 2, std::nullopt},
      {"A_MPEG/L2", 2, QXAUDIOCODEC_MPEG1},
      {"A_EAC3", 2, QXAUDIOCODEC_EAC3},
      {"A_TRUEHD", 2, QXAUDIOCODEC_TRUEHD},
      {"A_OPUS", 2, QXAUDIOCODEC_OPUS},
      {"S_TEXT/ASS", 17, QXSUBTITLECODEC_TEXT_ASS},
      {"S_VOBSUB", 17, std::nullopt},
      {"A_AAC", 3, std::nullopt},
  };
  for (const auto& c : kCases) {
    const ByteVector entry = TrackEntry(1, c.type, c.codec, Element("E1"));
    const Parsed parsed = ParseBytes(MkvFile{Join(Info(), Element("1654AE6B", entry))}.Build());
    ASSERT_EQ(parsed.streams.GetCount(), c.expected ? 1u : 0u) << c.codec;
    if (!c.expected) continue;
    EXPECT_EQ(parsed.streams.GetAt(0)->m_nCodec, *c.expected) << c.codec;
    if (c.aacProfile != 0) {
      EXPECT_EQ(parsed.streams.GetAt(0)->m_nAacProfile, c.aacProfile) << c.codec;
    }
  }
  // An audio track needs its Audio element.
  const Parsed noAudio =
      ParseBytes(MkvFile{Join(Info(), Element("1654AE6B", TrackEntry(1, 2, "A_AC3")))}.Build());
  EXPECT_EQ(noAudio.streams.GetCount(), 0u);
}

/// The record of audio track 1, selected, with these children of its entry and its Audio element.
StreamInfo SelectedAudio(const ByteVector& entryChildren, const ByteVector& audioChildren,
                         std::string_view codec = "A_AAC") {
  const ByteVector entry = TrackEntry(1, 2, codec, Element("E1", audioChildren), entryChildren);
  Parsed parsed = ParseBytes(MkvFile{Join(Info(), Element("1654AE6B", entry))}.Build(), 0, 1);
  return parsed.streams.GetCount() == 1 ? *parsed.streams.GetAt(0) : StreamInfo{};
}

TEST(MKVDemux, SelectedAudioTrack) {
  const struct {
    const char* name;
    ByteVector entry;
    ByteVector audio;
    uint32_t profile, rate, channels;
  } kCases[] = {
      {"LC at 44.1 kHz", Element("63A2", Hex("12 10")), {}, 2, 44'100, 2},
      {"LC at 48 kHz", Element("63A2", Hex("11 90")), {}, 2, 48'000, 2},
      // A configuration without channels keeps the track's count.
      {"channel configuration 0", Element("63A2", Hex("11 80")), UInt("9F", 6), 2, 48'000, 6},
      {"explicit rate", Element("63A2", Hex("17 80 15 88 90 00")), {}, 2, 11'025, 2},
      {"one byte", Element("63A2", Hex("12")), {}, 2, 8'000, 1},
      // Matroska's defaults stand for absent elements.
      {"no CodecPrivate", {}, {}, 2, 8'000, 1},
      {"the track's own", {}, Join(Float("B5", 22'050.0F), UInt("9F", 2)), 2, 22'050, 2},
  };
  for (const auto& c : kCases) {
    const StreamInfo audio = SelectedAudio(c.entry, c.audio);
    EXPECT_EQ(audio.m_nAacProfile, c.profile) << c.name;
    EXPECT_EQ(audio.m_nSampleRate, c.rate) << c.name;
    EXPECT_EQ(audio.m_nChannels, c.channels) << c.name;
  }
  const StreamInfo plain = SelectedAudio({}, {});
  EXPECT_EQ(plain.m_nDefaultDuration, 21'333'333u);
  EXPECT_STREQ(plain.m_szLanguage.data(), "eng");
  EXPECT_TRUE(plain.m_bDefault);
  const StreamInfo named =
      SelectedAudio(Join(Str("22B59C", "fre"), Str("536E", "Voix \xC3\xA9"), UInt("88", 0)), {});
  EXPECT_STREQ(named.m_szLanguage.data(), "fre");
  EXPECT_EQ(named.m_wszName, u"Voix \u00e9");
  EXPECT_FALSE(named.m_bDefault);
  // Malformed UTF-8 is no name (and the library is not asked to convert it).
  EXPECT_TRUE(SelectedAudio(Str("536E", "bad \xC3\x28"), {}).m_wszName.empty());
  // A WAVEFORMATEX states the byte rate; a short one states nothing.
  const ByteVector wave = Hex("0100 0200 80BB0000 C05D0000 0400 1000 0000");
  EXPECT_EQ(SelectedAudio(Element("63A2", wave), {}, "A_MS/ACM").m_nBytesPerSec, 24'000u);
  EXPECT_EQ(SelectedAudio(Element("63A2", Head(wave, 17)), {}, "A_MS/ACM").m_nBytesPerSec, 0u);
}

TEST(MKVDemux, UnselectedTracksCarryOnlyWhatListsNeed) {
  const ByteVector tracks = Element(
      "1654AE6B", TrackEntry(1, 2, "A_AAC", Element("E1", UInt("9F", 2)), Str("22B59C", "ger")),
      TrackEntry(2, 17, "S_TEXT/UTF8", Element("63A2", Text("x"))));
  const Parsed parsed = ParseBytes(MkvFile{Join(Info(), tracks)}.Build());
  const StreamInfo* audio = parsed.Track(1);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->m_nChannels, 0u);
  EXPECT_EQ(audio->m_szLanguage[0], 0);
  const StreamInfo* subtitle = parsed.Track(2);
  ASSERT_TRUE(subtitle);
  EXPECT_FALSE(subtitle->m_bDefault);  // Unlike audio, not without the flag.
  EXPECT_STREQ(subtitle->m_szLanguage.data(), "eng");
  EXPECT_EQ(subtitle->m_codecPrivate, Text("x"));
}

TEST(MKVDemux, HeaderStrippingEncodingsAreKept) {
  const auto encoding = [](uint8_t algorithm) {
    return Element("6240",
                   Element("5034", UInt("4254", algorithm), Element("4255", Hex("000001"))));
  };
  const StreamInfo audio = SelectedAudio(Element("6D80", encoding(3), encoding(0)), {}, "A_AC3");
  ASSERT_EQ(audio.m_lstEntries.size(), 1u);
  EXPECT_EQ(audio.m_lstEntries[0].m_nCompAlgo, 3u);
  EXPECT_EQ(audio.m_lstEntries[0].m_settings, Hex("000001"));
}

TEST(MKVDemux, TrackTimeScales) {
  const ByteVector tracks =
      Element("1654AE6B", TrackEntry(1, 2, "A_AC3", Element("E1"), Float("23314F", 0.5F)),
              TrackEntry(2, 2, "A_AC3", Element("E1")));
  const Parsed parsed = ParseBytes(MkvFile{Join(Info(500'000), tracks)}.Build());
  EXPECT_EQ(parsed.demux->GetTrackTimeScale(1), 0u);  // A factor below 1 truncates to 0.
  EXPECT_EQ(parsed.demux->GetTrackTimeScale(2), 500'000u);
  EXPECT_EQ(parsed.demux->GetTrackTimeScale(3), 0u);
}

TEST(MKVDemux, SelectionTakesTheArgumentsInTrackSelectionOrder) {
  const ByteVector tracks = Element("1654AE6B", TrackEntry(5, 1, "V_VP9", Element("E0")),
                                    TrackEntry(6, 2, "A_AC3", Element("E1")));
  MemoryStream stream(MkvFile{Join(Info(), tracks)}.Build());
  MKVDemux demux;
  demux.SetSelection(5, 7, 6, 8);
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  ASSERT_TRUE(demux.Selection());
  EXPECT_EQ(demux.Selection()->m_nVideoId, 5u);
  EXPECT_EQ(demux.Selection()->m_nAudioId, 6u);
  EXPECT_EQ(demux.Selection()->m_nVideoType, 7u);
  EXPECT_EQ(demux.Selection()->m_nAudioType, 8u);
}

TEST(ParseVorbisHeaderSizes, ReadsXiphLacing) {
  const auto sizes = ParseVorbisHeaderSizes(Join(Hex("02 1E FF 05"), Fill(30 + 260 + 100)));
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes->offset, 4u);
  EXPECT_EQ(sizes->identification, 30u);
  EXPECT_EQ(sizes->comment, 260u);
  EXPECT_EQ(sizes->setup, 100u);
  EXPECT_FALSE(ParseVorbisHeaderSizes(Join(Hex("02 1E FF 05"), Fill(100))));
  EXPECT_FALSE(ParseVorbisHeaderSizes(Hex("02 FF FF")));
}

}  // namespace
}  // namespace qx
