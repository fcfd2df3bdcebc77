/*
 * Covers Open and OpenA at their argument limits and what a detector keeps from one file to the
 * next. Each Open starts afresh: results of the earlier file, the zeroed layout of a new object
 * and a limits selector set beforehand are all gone after it. Outputs are preset to values that a
 * correct answer would not have, which shows whether a call wrote them.
 */
#include <cstring>

#include "support/detector.h"

namespace qx::test {
namespace {

WideString PathOfLength(size_t length) {
  WideString path = Wide(std::filesystem::temp_directory_path() / "qx-");
  // Pads the prefix with x, or cuts it when length is shorter: a prefix of 8 characters asked for
  // 20 gets 12 of them.
  path.resize(length, QX_WIDE('x'));
  return path;
}

TEST(Open, PathsOfUpTo259Characters) {
  Detector detector;
  QXFORMAT format = QXFORMAT_MPEG2_TS;
  EXPECT_EQ(detector->Open(PathOfLength(260).c_str(), &format), E_INVALIDARG);
  // With its terminating null, a path of 259 characters fills the 260 of MAX_PATH. The test
  // creates no file of this name, and Open still answers S_OK, with the format set to unknown.
  EXPECT_EQ(detector->Open(PathOfLength(259).c_str(), &format), S_OK);
  EXPECT_EQ(format, QXFORMAT_UNKNOWN);
  EXPECT_EQ(detector->Open(nullptr, &format), E_INVALIDARG);
  EXPECT_EQ(detector->Open(PathOfLength(20).c_str(), nullptr), E_INVALIDARG);
}

TEST(Open, AnsiPathsAreConverted) {
  Detector detector;
  QXFORMAT format = QXFORMAT_MPEG2_TS;
  const TempFile file(AsBytes("no media here"));
  EXPECT_EQ(detector->OpenA(file.path().string().c_str(), &format), S_OK);
  EXPECT_EQ(format, QXFORMAT_UNKNOWN);
  EXPECT_EQ(detector->OpenA(nullptr, &format), E_INVALIDARG);
  // The limit holds for narrow paths too: 260 characters are one too many.
  EXPECT_EQ(detector->OpenA(std::string(260, 'x').c_str(), &format), E_INVALIDARG);
}

TEST(Open, AnUnknownFileLeavesNothingToAskFor) {
  Detector detector;
  EXPECT_EQ(detector.OpenBytes(AsBytes("no media here")), QXFORMAT_UNKNOWN);
  VideoInfo video{};
  EXPECT_EQ(detector->GetVideoInfo(&video), E_INVALIDARG);
  // Open drops the zeroed layout of a new object.
  EXPECT_FALSE(detector.Layout().has_value());
  // Not zero, so that the check below shows the output being cleared although the call fails.
  int64_t duration = 5;
  EXPECT_EQ(detector->GetDuration(&duration), E_INVALIDARG);
  EXPECT_EQ(duration, 0);
  TimeInfo time{};
  EXPECT_EQ(detector->GetTimeInfo(&time), E_INVALIDARG);
  EXPECT_EQ(detector->GetDuration(nullptr), E_INVALIDARG);
}

TEST(PerFormatMethods, RefuseFormatsThatTheyDoNotServe) {
  Detector detector;
  detector.OpenBytes(AsBytes("no media here"));
  uint32_t count = 0;
  int32_t videoCount = 0, audioCount = 0;
  // The selection and the counts are valid pointers, so the refusals below come from the format of
  // the open file.
  const TrackSelection selection{};
  EXPECT_EQ(detector->GetProgramList(&count, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(detector->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(detector->GetSubtitleList(&count, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(detector->SelectTsStreams(&selection, 0, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(detector->SelectMatroskaTracks(&selection, 0, 0, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(detector->AnalyzeAtOffset(0, nullptr, nullptr), E_INVALIDARG);
  // Missing counts are E_POINTER before anything else.
  EXPECT_EQ(detector->GetStreamList(0, nullptr, nullptr, &audioCount, nullptr, 0), E_POINTER);
  // The same unknown file gave E_INVALIDARG above, which shows that the pointer check comes first.
  EXPECT_EQ(detector->GetStreamList(0, &videoCount, nullptr, nullptr, nullptr, 0), E_POINTER);
  EXPECT_EQ(detector->GetSubtitleList(nullptr, nullptr, 0), E_POINTER);
}

TEST(Open, ResultsOfAnEarlierFileAreDropped) {
  Detector detector;
  // This file fills video, layout and time stamp, and the assertions make sure of it: otherwise
  // their absence later would prove nothing.
  ASSERT_EQ(detector.OpenMedia("program/dvd_ac3_tff.vob"), QXFORMAT_DVD_VIDEO);
  ASSERT_TRUE(detector.Video().has_value());
  ASSERT_TRUE(detector.Layout().has_value());
  ASSERT_TRUE(detector.Get<int64_t>(QXMDINFO_FIRST_VIDEO_PTS).has_value());

  // MPEG audio has no channel layout.
  ASSERT_EQ(detector.OpenMedia("program/mpeg2.mpg"), QXFORMAT_MPEG2_PS);
  EXPECT_TRUE(detector.Audio().has_value());
  EXPECT_FALSE(detector.Layout().has_value());

  EXPECT_EQ(detector.OpenBytes(AsBytes("no media here")), QXFORMAT_UNKNOWN);
  VideoInfo video{};
  EXPECT_EQ(detector->GetVideoInfoEx(&video), E_INVALIDARG);
  // Values asked for by id must go as well as those behind the getters.
  EXPECT_FALSE(detector.Get<int64_t>(QXMDINFO_FIRST_VIDEO_PTS).has_value());
  EXPECT_FALSE(detector.Get<VideoHeaders>(QXMDINFO_VIDEO_HEADERS).has_value());
}

TEST(Open, GetVideoInfoLeavesTheLaterFieldsAlone) {
  Detector detector;
  ASSERT_EQ(detector.OpenMedia("program/dvd_ac3_tff.vob"), QXFORMAT_DVD_VIDEO);
  VideoInfo video;
  // Every byte becomes 0xAB, so a 32-bit field that the call leaves alone reads back as
  // 0xABABABAB.
  std::memset(static_cast<void*>(&video), 0xAB, sizeof(video));
  ASSERT_EQ(detector->GetVideoInfo(&video), S_OK);
  EXPECT_EQ(video.m_nWidth, 720U);
  EXPECT_EQ(static_cast<uint32_t>(video.m_nScanType), 0xABABABABU);
  EXPECT_EQ(video.m_nProfile, 0xABABABABU);
  // The extended getter fills the same structure further, here the scan type that GetVideoInfo
  // left as it was.
  ASSERT_EQ(detector->GetVideoInfoEx(&video), S_OK);
  EXPECT_EQ(video.m_nScanType, QXSCANTYPE_INTERLACED_TFF);
}

TEST(Open, TheLimitsSelectorIsSetAfterOpen) {
  Detector detector;
  const LimitsSelector selector{.m_nGroup = 1, .m_nVariant = 1, .m_nLevelIndex = 3};
  ASSERT_EQ(detector.Set(QXMDPARAM_LIMITS_SELECTOR, selector), S_OK);
  ASSERT_EQ(detector.OpenMedia("iso/h264_aac.mp4"), QXFORMAT_ISOBMFF);
  uint8_t within = 0;
  // The selector set before OpenMedia did not outlast it, so there is no limit to compare with and
  // the query fails.
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_WITHIN_LIMITS, &within), E_INVALIDARG);

  // Set again with the file open, the same selector now gives an answer.
  ASSERT_EQ(detector.Set(QXMDPARAM_LIMITS_SELECTOR, selector), S_OK);
  ASSERT_EQ(detector.Info()->GetInfo(QXMDINFO_WITHIN_LIMITS, &within), S_OK);
  EXPECT_EQ(within, 1);
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_LIMITS_MODE), 1U);
}

}  // namespace
}  // namespace qx::test
