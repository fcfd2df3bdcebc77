/*
 * Checks how the demuxer finds the packet size of a transport stream and reads its program tables,
 * on streams built in memory. Most cases build PAT and PMT packets, pad them with null packets,
 * run a new demuxer over them and compare the PIDs it reports. The layout tests call the packet
 * finder directly, on a whole buffer and on a stepwise read, and one limit test feeds PAT packets
 * straight to the program table. A program shows up in a listing only if its PMT is in the stream
 * too, so cases that expect a PID also supply that packet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpegdemux/transport/ts_demux.h"
#include "support/bytes_builder.h"
#include "support/memory_stream.h"
#include "support/transport_builder.h"

namespace qx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint32_t kPmtPid = 0x100;
const ByteVector kNull = TsPacketOf(0x1FFF, false, Fill(184, 0xFF));

/// The packets, with enough null packets after them for the packet size to be found.
ByteVector Padded(std::vector<ByteVector> packets, uint32_t extra = 0) {
  // Eight packets alone are refused as too short (see ShortOrUnsyncedInputFails), so a case of two
  // or three table packets would fail to parse without this padding.
  packets.insert(packets.end(), 12, kNull);
  return Stream(packets, extra);
}

// A getter that returns false leaves its lists empty, so an empty list alone does not tell a
// failed query from a table without entries.
struct Listing {
  bool m_bParsed = false;
  std::vector<uint32_t> m_pmtPids;
  std::vector<uint32_t> m_video;
  std::vector<uint32_t> m_audio;
};

// `program` is the PID of a PMT, not a program number; 0 asks for the first program whose PMT was
// parsed. The getters run even when Parse fails, and m_bParsed keeps that result.
Listing List(ByteVector stream, uint32_t program = 0) {
  MemoryStream input(std::move(stream));
  TSDemux demux;
  Listing listing;
  listing.m_bParsed = demux.Parse(input, nullptr, nullptr);
  uint32_t count = 0;
  // GetPmtPids is not told the size of this array, so it must hold as many PIDs as the program
  // table can: 32, the limit that TableLimits checks.
  uint32_t pids[32] = {};
  if (demux.GetPmtPids(&count, pids)) listing.m_pmtPids.assign(pids, pids + count);
  // The counts need a start value, because a query for an unknown program returns true without
  // writing them.
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  // These arrays are passed without a size as well; 16 is the number of video streams kept from a
  // longer PMT.
  uint32_t video[16] = {};
  uint32_t audio[16] = {};
  if (demux.GetProgramStreams(program, &videoCount, video, &audioCount, audio)) {
    listing.m_video.assign(video, video + videoCount);
    listing.m_audio.assign(audio, audio + audioCount);
  }
  return listing;
}

ByteVector Pat(const std::vector<PatProgram>& programs, uint8_t version = 0) {
  return TsPacketOf(0, true, PatPayload(programs, version));
}
ByteVector Pmt(const std::vector<PmtStream>& streams, uint32_t pid = kPmtPid) {
  return TsPacketOf(pid, true, PmtPayload(streams));
}

TEST(TsPacketLayout, FindsEachPacketSizeFromAnyOffset) {
  const std::vector<ByteVector> packets(12, kNull);
  struct Case {
    const char* name;
    ByteVector stream;
    size_t offset;
    uint32_t extra;
  };
  // With 4 extra bytes the prefix precedes each packet, so the first sync byte is at 4; with 16
  // they follow it and the offset stays 0. The junk holds 0x47 at bytes 0 and 2, but no sync byte
  // follows either of them one packet length later, so the answer is 5.
  const Case kCases[] = {
      {"188 bytes", Stream(packets), 0, 0},
      {"192 bytes, prefix first", Stream(packets, 4), 4, 4},
      {"204 bytes", Stream(packets, 16), 0, 16},
      {"188 bytes after junk", Join(Hex("47 00 47 12 34"), Stream(packets)), 5, 0},
  };
  for (const Case& c : kCases) {
    const auto layout = ts::FindPacketLayout(c.stream);
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->m_nOffset, c.offset) << c.name;
    EXPECT_EQ(layout->m_nExtra, c.extra) << c.name;
  }
  // Every byte here is a sync byte, so the input can only be refused for its length: 1632 bytes,
  // or eight packets of 204.
  EXPECT_FALSE(ts::FindPacketLayout(Fill(1632, 0x47)));
  EXPECT_FALSE(ts::FindPacketLayout(Fill(4000, 0x00)));
}

TEST(TsPacketLayout, AReadInStepsFindsWhatTheWholeReadFinds) {
  // Six sync bytes one packet apart in junk before the packets: where the run begins decides
  // whether the bytes of the first step of the read are enough to see it.
  const ByteVector packets = Stream(std::vector<ByteVector>(12, kNull));
  constexpr size_t kJunk = 100'000;
  // The run from 32,268 lies across byte 32,768, with three of its sync bytes before it and three
  // behind. At kJunk nothing is planted, and the real packets are the run to find.
  for (const size_t run : {size_t{1'000}, size_t{31'000}, size_t{32'268}, size_t{60'000}, kJunk}) {
    SCOPED_TRACE(run);
    ByteVector bytes = Join(Fill(kJunk, 0x00), packets);
    for (size_t k = 0; k < 6 && run < kJunk; ++k) bytes[run + 188 * k] = 0x47;
    MemoryStream stream(bytes);
    // The buffer is as large as the whole stream, so the read can go on to the packets behind all
    // the junk.
    ByteVector room(bytes.size());
    ts::PartialRead read(stream, room);
    const auto layout = ts::FindPacketLayout(read);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->m_nOffset, run);
    EXPECT_EQ(layout->m_nOffset, ts::FindPacketLayout(bytes)->m_nOffset);
    // Only the earliest run has to be found without reading most of the stream; the later ones
    // need more of it.
    if (run == 1'000) EXPECT_LT(stream.BytesRead(), bytes.size() / 2);
  }
  MemoryStream tooShort(Fill(1632, 0x47));
  ByteVector room(4000);
  ts::PartialRead read(tooShort, room);
  EXPECT_FALSE(ts::FindPacketLayout(read));
  // The size is what the stream delivered, not the 4000 bytes of room.
  EXPECT_EQ(read.Size(), 1632U);
}

TEST(TsDemuxTables, AListingReadsNoFurtherThanItsTables) {
  // 3.8 MB of packets: the tables stand at the start, one PMT comes after 30,000 bytes.
  std::vector<ByteVector> packets = {Pat({{1, kPmtPid}, {2, 0x200}}),
                                     Pmt({{0x1B, 0x1011, {}}, {0x0F, 0x1100, {}}})};
  // The second PMT becomes packet 162, at byte 162 x 188 = 30,456, so the listing has to read on
  // past the first PMT to find it.
  packets.insert(packets.end(), 160, kNull);
  packets.push_back(Pmt({{0x02, 0x1211, {}}}, 0x200));
  packets.insert(packets.end(), 20'000, kNull);
  MemoryStream input(Stream(packets));
  TSDemux demux;
  ASSERT_TRUE(demux.Parse(input, nullptr, nullptr));
  uint32_t count = 0;
  // A null array asks for the count alone.
  EXPECT_TRUE(demux.GetPmtPids(&count, nullptr));
  EXPECT_EQ(count, 2U);
  EXPECT_LE(input.BytesRead(), 64U * 1024);
}

TEST(TsDemuxTables, ListsProgramsAndTheirStreamsInEveryPacketSize) {
  const std::vector<ByteVector> packets = {
      Pat({{1, kPmtPid}, {0, 0x10}, {2, 0x200}}),
      Pmt({{0x1B, 0x1011, {}}, {0x0F, 0x1100, {}}, {0x81, 0x1101, {}}}),
      Pmt({{0x02, 0x1211, {}}}, 0x200),
  };
  // Packets of 188, 192 and 204 bytes.
  for (uint32_t extra : {0U, 4U, 16U}) {
    const Listing first = List(Padded(packets, extra));
    EXPECT_TRUE(first.m_bParsed) << extra;
    // Program 0 of the PAT names the network PID, so 0x10 is not among the PMT PIDs.
    EXPECT_THAT(first.m_pmtPids, ElementsAre(kPmtPid, 0x200)) << extra;
    EXPECT_THAT(first.m_video, ElementsAre(0x1011)) << extra;
    EXPECT_THAT(first.m_audio, ElementsAre(0x1100, 0x1101)) << extra;
  }
  const Listing second = List(Padded(packets), 0x200);
  EXPECT_THAT(second.m_video, ElementsAre(0x1211));
  EXPECT_THAT(second.m_audio, ElementsAre());
}

TEST(TsDemuxTables, AnUnknownProgramAnswersTrueAndWritesNothing) {
  MemoryStream input(Padded({Pat({{1, kPmtPid}}), Pmt({{0x1B, 0x1011, {}}})}));
  TSDemux demux;
  ASSERT_TRUE(demux.Parse(input, nullptr, nullptr));
  // No real count is negative, so -7 shows that the call left the variable alone. The null audio
  // pointers show that a caller may ask for video only.
  int32_t videoCount = -7;
  uint32_t video[16] = {};
  EXPECT_TRUE(demux.GetProgramStreams(0x1234, &videoCount, video, nullptr, nullptr));
  EXPECT_EQ(videoCount, -7);
}

TEST(TsDemuxTables, ShortOrUnsyncedInputFails) {
  const ByteVector tooShort = Stream({Pat({{1, kPmtPid}}), kNull, kNull, kNull, kNull, kNull, kNull,
                                      kNull});  // 8 packets: 1504 bytes.
  // The first input has its sync bytes in place but is too short; the second is long enough but
  // holds no sync byte at all.
  for (const ByteVector& stream : {tooShort, Fill(100'000, 0x47 ^ 0xFF)}) {
    MemoryStream input(stream);
    TSDemux demux;
    EXPECT_FALSE(demux.Parse(input, nullptr, nullptr));
  }
}

TEST(TsDemuxTables, AProgramThatIsNotCarriedEndsWithTheFile) {
  const Listing listing =
      List(Padded({Pat({{1, kPmtPid}, {2, 0x300}}), Pmt({{0x02, 0x1011, {}}})}));
  EXPECT_TRUE(listing.m_bParsed);
  EXPECT_THAT(listing.m_pmtPids, ElementsAre(kPmtPid));
}

TEST(TsDemuxTables, APatWithoutProgramsIsNotTheTableAndANewVersionIsReadAgain) {
  const ByteVector pmt2 = Pmt({{0x1B, 0x41, {}}}, 0x200);
  struct Case {
    const char* name;
    std::vector<ByteVector> packets;
    std::vector<uint32_t> pmtPids;
  };
  // In the first two cases both PATs have version 0, so a PAT without programs must not count as
  // that version already read. The last two differ only in the version of the second PAT: the PMT
  // on 0x200 is present in both, but is listed only when the version changes.
  const Case kCases[] = {
      {"an empty PAT, then one with a program",
       {Pat({}), Pat({{1, kPmtPid}}), Pmt({{0x1B, 0x40, {}}})},
       {kPmtPid}},
      {"only the network PID, then a program",
       {Pat({{0, 0x10}}), Pat({{1, kPmtPid}}), Pmt({{0x1B, 0x40, {}}})},
       {kPmtPid}},
      {"a new version adds its program",
       {Pat({{1, kPmtPid}}), Pat({{1, kPmtPid}, {2, 0x200}}, 1), Pmt({{0x1B, 0x40, {}}}), pmt2},
       {kPmtPid, 0x200}},
      {"the same version is not read again",
       {Pat({{1, kPmtPid}}), Pat({{1, kPmtPid}, {2, 0x200}}), Pmt({{0x1B, 0x40, {}}}), pmt2},
       {kPmtPid}},
  };
  for (const Case& c : kCases) {
    EXPECT_THAT(List(Padded(c.packets)).m_pmtPids, ElementsAreArray(c.pmtPids)) << c.name;
  }
}

TEST(TsDemuxTables, ProgramZeroIsTheFirstWithAParsedPmt) {
  // The PAT's first program is not carried.
  const Listing listing =
      List(Padded({Pat({{1, 0x300}, {2, kPmtPid}}), Pmt({{0x1B, 0x40, {}}, {0x0F, 0x41, {}}})}));
  EXPECT_THAT(listing.m_pmtPids, ElementsAre(kPmtPid));
  EXPECT_THAT(listing.m_video, ElementsAre(0x40U));
  EXPECT_THAT(listing.m_audio, ElementsAre(0x41U));
}

TEST(TsDemuxTables, DescriptorsRewriteAndClassifyStreamTypes) {
  const ByteVector hevc = Registration(AsBytes("HEVC"));
  const ByteVector ac3 = Hex("6A 01 00");
  const ByteVector hdmv = Registration(AsBytes("HDMV"));
  // A registration identifier has four bytes, so a zero byte completes "PCM".
  const ByteVector pcm = Registration(Join(AsBytes("PCM"), U8(0)), Hex("02 80 BB 00 00 10"));
  struct Case {
    const char* name;
    std::vector<PmtStream> streams;
    std::vector<uint32_t> video;
    std::vector<uint32_t> audio;
  };
  // The order of streams matters for 0x80: a registration on one stream also affects those listed
  // after it, but not those before. With HDMV on PID 0x32, 0x80 on 0x31 is audio when it comes
  // second and video when it comes first. A stream that is neither video nor audio, such as type
  // 0x99, appears in neither list.
  const Case kCases[] = {
      {"private data with an HEVC registration is HEVC", {{0x06, 0x31, hevc}}, {0x31}, {}},
      {"an AC-3 descriptor makes audio", {{0x06, 0x31, ac3}}, {}, {0x31}},
      {"0x80 first is video", {{0x80, 0x31, {}}, {0x1B, 0x32, hdmv}}, {0x31, 0x32}, {}},
      {"0x80 after a registration is audio",
       {{0x1B, 0x32, hdmv}, {0x80, 0x31, {}}},
       {0x32},
       {0x31}},
      {"private data without registration is neither", {{0x06, 0x31, {}}}, {}, {}},
      {"a PCM registration makes private data audio", {{0x06, 0x31, pcm}}, {}, {0x31}},
      {"DTS-HD and unknown types", {{0x86, 0x31, {}}, {0x99, 0x32, {}}}, {}, {0x31}},
      {"E-AC-3 of ATSC and of Blu-ray", {{0x87, 0x31, {}}, {0x84, 0x32, {}}}, {}, {0x31, 0x32}},
      {"DVB E-AC-3 and DTS descriptors make audio",
       {{0x06, 0x31, Hex("7A 01 00")}, {0x06, 0x32, Hex("7B 05 0000000000")}},
       {},
       {0x31, 0x32}},
      {"0x86 of SCTE 35 is splice data", {{0x86, 0x31, Registration(AsBytes("CUEI"))}}, {}, {}},
  };
  for (const Case& c : kCases) {
    const Listing listing = List(Padded({Pat({{1, kPmtPid}}), Pmt(c.streams)}));
    EXPECT_THAT(listing.m_video, ElementsAreArray(c.video)) << c.name;
    EXPECT_THAT(listing.m_audio, ElementsAreArray(c.audio)) << c.name;
  }
  // A program registered as Blu-ray (as FFmpeg writes its m2ts) or as SCTE 35.
  const struct {
    const char* name;
    // These descriptors belong to the program and hold from its first stream on. The streams below
    // carry none of their own, so a changed classification comes from here alone.
    ByteVector programInfo;
    std::vector<uint32_t> video;
    std::vector<uint32_t> audio;
  } kPrograms[] = {
      {"an HDMV program makes 0x80 LPCM",
       Registration(AsBytes("HDMV"), Hex("ff 1b 44 3f")),
       {0x30},
       {0x31, 0x32}},
      {"a CUEI program carries splice data in 0x86",
       Registration(AsBytes("CUEI")),
       {0x30, 0x31},
       {}},
  };
  for (const auto& c : kPrograms) {
    // Built by hand because Pmt() has no parameter for program descriptors.
    const ByteVector pmt = TsPacketOf(
        kPmtPid, true,
        PmtPayload({{0x1B, 0x30, {}}, {0x80, 0x31, {}}, {0x86, 0x32, {}}}, c.programInfo));
    const Listing listing = List(Padded({Pat({{1, kPmtPid}}), pmt}));
    EXPECT_THAT(listing.m_video, ElementsAreArray(c.video)) << c.name;
    EXPECT_THAT(listing.m_audio, ElementsAreArray(c.audio)) << c.name;
  }
}

TEST(TsDemuxTables, TheSelectionTakesThePmtStreamTypes) {
  MemoryStream input(Padded({Pat({{1, kPmtPid}}), Pmt({{0x06, 0x31, Registration(AsBytes("HEVC"))},
                                                       {0x06, 0x34, Hex("6A 01 00")}})}));
  TSDemux demux;
  // The types given here differ from what the PMT yields, so the checks can tell that Parse
  // replaced them: 0x06 becomes 0x27 through the HEVC registration and 0x81 through the AC-3
  // descriptor.
  demux.SetSelection(0x31, 0x1B, 0x34, 0x03);
  demux.Parse(input, nullptr, nullptr);
  ASSERT_TRUE(demux.Selection());
  EXPECT_EQ(demux.Selection()->m_nVideoType, 0x27U);
  EXPECT_EQ(demux.Selection()->m_nAudioType, 0x81U);
}

TEST(TsDemuxTables, TableLimits) {
  std::vector<PatProgram> programs;
  for (uint16_t i = 1; i <= 33; ++i) programs.push_back({i, 0x100U + i});
  EXPECT_THAT(List(Padded({Pat(programs)})).m_pmtPids, ElementsAre());

  std::vector<PmtStream> streams;
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < 17; ++i) {
    streams.push_back({0x1B, 0x40 + i, {}});
    // PIDs 0x40 to 0x4F are kept. The seventeenth stream, 0x50, is dropped without the rest of the
    // table being lost.
    if (i < 16) kept.push_back(0x40 + i);
  }
  EXPECT_THAT(List(Padded({Pat({{1, kPmtPid}}), Pmt(streams)})).m_video, ElementsAreArray(kept));

  // A table that holds 32 programs takes none from a further section.
  std::vector<PatProgram> first;
  std::vector<PatProgram> second;
  for (uint16_t i = 1; i <= 32; ++i) {
    first.push_back({i, 0x100U + i});
    second.push_back({i, 0x200U + i});
  }
  ts::ProgramTable table;
  EXPECT_TRUE(table.OnPatPacket(ts::TsPacket(Pat(first))));
  // The new version is needed for this section to be read at all. It is accepted although nothing
  // from it is stored, so the last entry stays 0x100 + 32 = 0x120 and does not become 0x220.
  EXPECT_TRUE(table.OnPatPacket(ts::TsPacket(Pat(second, 1))));
  EXPECT_EQ(table.Programs().size(), ts::kMaxPrograms);
  EXPECT_EQ(table.Programs().back().m_nPmtPid, 0x120U);
}

TEST(TsDemuxTables, APatSplitOverTwoPacketsIsGathered) {
  std::vector<PatProgram> programs;
  std::vector<uint32_t> pids;
  for (uint16_t i = 1; i <= 30; ++i) {
    programs.push_back({i, 0x100U + i});
    pids.push_back(0x100U + i);
  }
  const ByteVector pat = PatPayload(programs);  // 1 + 3 + 5 + 120 + 4 bytes.
  std::vector<ByteVector> packets = {TsPacketOf(0, true, Head(pat, 184)),
                                     TsPacketOf(0, false, Join(Tail(pat, 184), Fill(184, 0xFF)))};
  // Each of the 30 PIDs needs a PMT of its own to be listed. All of them may name the same video
  // PID, as only the PMT PIDs are compared.
  for (uint32_t pid : pids) {
    packets.push_back(TsPacketOf(pid, true, PmtPayload({{0x1B, 0x1011, {}}})));
  }
  EXPECT_THAT(List(Padded(packets)).m_pmtPids, ElementsAreArray(pids));
}

}  // namespace
}  // namespace qx::test
