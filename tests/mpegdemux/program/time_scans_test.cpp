#include "mpegdemux/program/time_scans.h"

#include "base/arithmetic.h"
#include "probe/probe.h"
#include "program_builder.h"
#include "support/bytes_builder.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

struct Range {
  int64_t videoStart, audioStart, videoEnd, audioEnd;
  friend bool operator==(const Range&, const Range&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << r.videoStart << ".." << r.videoEnd << ", " << r.audioStart << ".." << r.audioEnd;
  }
};

Range Scan(ByteVector file, ProgramScanOptions options) {
  MemoryStream stream(std::move(file));
  options.isCdxa = CheckCdxaHeader(stream, options.cdxaDataOffset);
  ProgramStartScan start;
  EXPECT_TRUE(ScanProgramStreamStart(stream, options, start, nullptr));
  if (start.videoFrameDuration == 0 || start.videoFrameDuration > 600'000) {
    start.videoFrameDuration = 333'667;
  }
  ProgramEndScan end;
  EXPECT_TRUE(ScanProgramStreamEnd(stream, options, start, end, nullptr));
  return {start.firstVideoTime, start.firstAudioTime, end.lastVideoTime, end.lastAudioTime};
}

struct FileCase {
  const char* name;
  bool mpeg1;
  Range range;
};

class ProgramFileTimes : public testing::TestWithParam<FileCase> {};

TEST_P(ProgramFileTimes, AreThoseOfTheFirstAndLastFrames) {
  const FileCase& c = GetParam();
  EXPECT_EQ(Scan(LoadMedia(std::string("program/") + c.name), {.isMpeg1 = c.mpeg1}), c.range);
}

// The times of ffprobe: the first presentation time of each stream, and the last one in
// presentation order plus a frame.
INSTANTIATE_TEST_SUITE_P(
    , ProgramFileTimes,
    testing::Values(FileCase{"mpeg1.mpg", true, {5'400'000, 5'290'888, 15'400'000, 15'478'682}},
                    FileCase{"vcd.mpg", true, {4'800'000, 4'690'888, 10'000'000, 9'915'446}},
                    FileCase{"svcd.mpg", false, {5'400'000, 5'290'888, 10'600'000, 10'515'446}},
                    FileCase{
                        "dvd_ac3_tff.vob", false, {5'400'000, 5'346'666, 10'600'000, 10'466'666}},
                    FileCase{"mpeg2.mpg", false, {5'333'666, 5'233'444, 15'343'667, 15'313'444}},
                    FileCase{"sound_only.mpg", false, {-1, 999'899'777, 0, 1'009'979'777}}),
    [](const auto& test) { return FileTestName(test.param.name); });

TEST(ProgramTimeScans, EndWhereTheProgramStreamEndsBeforeOtherData) {
  const ByteVector plain = LoadMedia("program/mpeg2.mpg");
  const Range range = Scan(plain, {});
  // Behind the stream: less than the end scan's windows, more than forty of them, and data of
  // another kind; the last packet, which nothing follows, counts all the same.
  for (const ByteVector& other :
       {ByteVector(1 << 20, 0), ByteVector(24 << 20, 0), Repeat(Hex("47 1F FF 10"), 1 << 18)}) {
    EXPECT_EQ(Scan(Join(plain, other), {}), range) << other.size();
  }
}

TEST(ProgramTimeScans, BisectWithoutReadingTheFileAgainAtEachProbe) {
  ByteVector sound;
  const ByteVector frames = Repeat(MpegAudioFrame(), 4);
  for (uint64_t pts = 90'000; sound.size() < 1'000'000; pts += 9404) {
    Append(sound, Join(Mpeg2Pack(), PesPacket(0xC0, pts, frames)));
  }
  const ByteVector file = Join(sound, ByteVector(16 << 20, 0));
  MemoryStream stream(file);
  const ProgramScanOptions options{.headProbeCode = QXPROBEFORMAT_MPEG2_PS};
  ProgramStartScan start;
  ASSERT_TRUE(ScanProgramStreamStart(stream, options, start, nullptr));
  start.videoFrameDuration = 333'667;
  const uint64_t before = stream.BytesRead();
  ProgramEndScan end;
  ASSERT_TRUE(ScanProgramStreamEnd(stream, options, start, end, nullptr));
  EXPECT_EQ(end.lastAudioTime, Scan(sound, options).audioEnd);
  EXPECT_LT(end.dataEnd, static_cast<int64_t>(sound.size() + 600'000));
  // The probes of the bisection and the windows: far less than the file.
  EXPECT_LT(stream.BytesRead() - before, file.size() / 2);
}

TEST(ProgramTimeScans, ReadMpeg4PartTwoVideoByItsVops) {
  // The video object layer states no fixed rate: the last VOP counts as a frame of 29.97 fps.
  EXPECT_EQ(Scan(LoadMedia("program/mpeg4.mpg"), {.mpeg4Video = true}),
            (Range{5'100'222, 5'000'000, 14'700'222 + 333'667, 15'080'000}));
}

// A RIFF/CDXA file of Video CD sectors, each carrying 2,324 bytes of `data`.
ByteVector Cdxa(Bytes data) {
  ByteVector file = Join(Text("RIFF"), LittleEndian(0, 4), Text("CDXA"), Fill(32));
  for (size_t at = 0; at < data.size(); at += kProgramBlockSize) {
    const Bytes payload = Slice(data, at, kProgramBlockSize);
    Append(file,
           Join(Hex("00 FFFFFFFFFFFFFFFFFFFF 00"), Hex("000000 02"), Hex("01 00 64 00"),
                Hex("01 00 64 00"), payload, Fill(kProgramBlockSize - payload.size()), Fill(4)));
  }
  return file;
}

TEST(ProgramTimeScans, ReadTheSectorsOfCdxaFiles) {
  const ByteVector plain = LoadMedia("program/vcd.mpg");
  const ByteVector cdxa = Cdxa(plain);
  MemoryStream stream(cdxa);
  uint32_t offset = 0;
  EXPECT_TRUE(CheckCdxaHeader(stream, offset));
  EXPECT_EQ(offset, 44U);
  EXPECT_EQ(Scan(cdxa, {.isMpeg1 = true}), Scan(plain, {.isMpeg1 = true}));
  // A last sector cut short ends the file as its end would.
  EXPECT_EQ(Scan(Join(cdxa, Fill(1000)), {.isMpeg1 = true}), Scan(plain, {.isMpeg1 = true}));
  // The Video CD's own mux rate, from the pack in the first sector's payload.
  EXPECT_EQ(
      ReadProgramStreamMuxRate(stream, {.isMpeg1 = true, .isCdxa = true, .cdxaDataOffset = 44}),
      1'411'200);
  MemoryStream plainStream(plain);
  EXPECT_EQ(ReadProgramStreamMuxRate(plainStream, {.isMpeg1 = true}), 1'411'200);
}

TEST(ProgramTimeScans, TellCdxaFilesByTheirRiffHeader) {
  for (const ByteVector& file : {Join(Text("RIFF"), Fill(4), Text("CDXA"), Fill(20)),
                                 Join(Text("RIFF"), Fill(4), Text("WAVE"), Fill(36))}) {
    MemoryStream stream(file);
    uint32_t offset = 7;
    EXPECT_FALSE(CheckCdxaHeader(stream, offset));
    EXPECT_EQ(offset, 0U);
  }
}

TEST(ProgramTimeScans, ReadTheMuxRateOfThePackAtAnOffset) {
  MemoryStream stream(Join(Fill(4), Mpeg1Pack(0, 3528), Fill(16)));
  EXPECT_EQ(ReadMpeg1PackMuxRate(stream, false, 4), 0);  // Offset 0: no pack there.
  EXPECT_EQ(ReadMpeg1PackMuxRate(stream, true, 4), 1'411'200);
  MemoryStream mpeg2(Join(Mpeg2Pack(0, 0, 25'200), Fill(16)));
  EXPECT_EQ(ReadMpeg2PackMuxRate(mpeg2, false, 0), 10'080'000);
}

TEST(ProgramTimeScans, MeasureTheByteRateOverClockSteps) {
  // Packs 2,000 bytes apart, 9,000 ticks (0.1 s) apart: 20,000 bytes per second.
  const auto packs = [](std::initializer_list<uint64_t> clocks) {
    ByteVector data;
    for (const uint64_t clock : clocks) Append(data, Join(Mpeg2Pack(clock), Fill(1986)));
    return data;
  };
  double rate = 0;
  MemoryStream steady(packs({9000, 18000, 27000, 36000}));
  ASSERT_TRUE(MeasureProgramStreamByteRate(steady, false, rate));
  EXPECT_DOUBLE_EQ(rate, 20'000.0 / 1e7);
  // A clock that restarts at 0 continues from where the first part ended.
  MemoryStream restarted(packs({9000, 18000, 0, 9000}));
  ASSERT_TRUE(MeasureProgramStreamByteRate(restarted, false, rate));
  EXPECT_DOUBLE_EQ(rate, 6000.0 / (18000 * 1000.0 / 9.0));

  for (const ByteVector& data : {packs({9000}), packs({9000, 9000, 9000})}) {
    MemoryStream stream(data);
    EXPECT_FALSE(MeasureProgramStreamByteRate(stream, false, rate));
  }
}

TEST(ProgramTimeScans, StopTheStartScanOfSoundAloneAfterAFewThousandBlocks) {
  ByteVector data;
  for (int i = 0; i < 4000; ++i)
    Append(data, Join(Mpeg2Pack(), PesPacket(0xC0, std::nullopt, Fill(2000))));
  MemoryStream stream(data);
  ProgramStartScan start;
  ASSERT_TRUE(ScanProgramStreamStart(stream, {}, start, nullptr));
  EXPECT_EQ(start.firstVideoTime, kNoTime);
  EXPECT_EQ(start.videoFrameDuration, kUnknownFrameDuration);
  EXPECT_EQ(stream.BytesRead(), 3002U * kProgramBlockSize);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(ProgramTimeSearch, FindsTheFirstFrameOrGroupAtATime) {
  const ByteVector file = LoadMedia("program/mpeg2.mpg");
  for (const int64_t time : {0LL, 3'000'000LL, 6'000'000LL}) {
    SCOPED_TRACE(time);
    MemoryStream stream(file);
    int64_t found = -1;
    // Only the first frame of each audio packet has a time: they lie about 0.24 s apart.
    ASSERT_TRUE(FindProgramStreamAudioFrameAt(stream, {}, time, found));
    EXPECT_GE(found, time);
    EXPECT_LT(found, time + 3'000'000);
    // Groups of 12 pictures at 29.97 fps.
    ASSERT_TRUE(FindProgramStreamGopAt(stream, {}, time, found));
    EXPECT_GE(found, time);
    EXPECT_LT(found, time + 4'100'000);
  }
  MemoryStream stream(file);
  int64_t found = 0;
  EXPECT_FALSE(FindProgramStreamGopAt(stream, {}, 20'000'000, found));  // Beyond the end.
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(ProgramTimeScans, LookForNoVideoAtTheEndOfSoundAlone) {
  ByteVector data;
  const ByteVector frames = Repeat(MpegAudioFrame(), 4);
  for (uint64_t pts = 90'000; data.size() < 2'000'000; pts += 9404) {
    Append(data, Join(Mpeg2Pack(), PesPacket(0xC0, pts, frames)));
  }
  MemoryStream stream(data);
  const ProgramScanOptions options{.headProbeCode = QXPROBEFORMAT_SVCD};
  ProgramStartScan start;
  ASSERT_TRUE(ScanProgramStreamStart(stream, options, start, nullptr));
  EXPECT_FALSE(start.videoSeen);
  start.videoFrameDuration = 333'667;
  const uint64_t before = stream.BytesRead();
  ProgramEndScan end;
  ASSERT_TRUE(ScanProgramStreamEnd(stream, options, start, end, nullptr));
  EXPECT_GT(end.lastAudioTime, 0);
  EXPECT_EQ(end.lastVideoTime, 0);
  // One window of 500,000 bytes, and the first piece of the look for packs at the end.
  EXPECT_LT(stream.BytesRead() - before, 530'000U);
}

}  // namespace
}  // namespace qx::test
