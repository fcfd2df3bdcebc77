/*
 * Runs CheckVideoLimits over a table of small variations on one H.264 subject that passes in both
 * modes. Each row names a change to a fresh Subject and the answers expected in mode 1 and mode 2,
 * so a refusal points at the one thing that row altered. Hevc and Vp9 turn the subject into a
 * passing one of another codec, on which further rows build. A second test covers bad modes and
 * missing pointers.
 */
#include <functional>

#include "detect/limits.h"

namespace qx::test {
namespace {

// The defaults must keep passing in both modes: the refusals in the table mean something only
// against a baseline that is accepted.
struct Subject {
  LimitsSelector selector{.m_cbSize = 20, .m_nGroup = 1, .m_nVariant = 1, .m_nLevelIndex = 3};
  VideoInfo video{.m_nType = QXVIDEOTYPE_H264,
                  .m_fFrameRate = 25,
                  .m_nBitRate = 12'000'000,
                  .m_nWidth = 1920,
                  .m_nHeight = 1080,
                  .m_nProfile = 2};
  LimitsSubject facts{.format = QXFORMAT_ISOBMFF, .level = 40, .maxKeyFrameInterval = 2};

  // The result of the check, or the error that it answered.
  int Check(uint32_t mode) {
    // Set on each call, so that the pointer refers to this object's own video even if the Subject
    // has been copied.
    facts.video = &video;
    // Neither 0 nor 1, so an S_OK that leaves the result unwritten fails the comparison.
    uint8_t result = 0xEE;
    const HRESULT answer = CheckVideoLimits(selector, facts, mode, &result);
    // Both fit one int without clashing: the result is 0 to 255, while E_INVALIDARG is negative.
    return answer == S_OK ? result : answer;
  }
};

// Overwrites the selector, the size and the level, so a row must call it before making its own
// changes.
void Hevc(Subject& s) {
  s.selector = {.m_nGroup = 2, .m_nVariant = 2, .m_nLevelIndex = 3};
  s.video.m_nType = QXVIDEOTYPE_HEVC;
  s.video.m_nWidth = 3840;
  s.video.m_nHeight = 2160;
  s.video.m_nBitRate = 30'000'000;
  s.video.m_nProfile = 4;
  s.facts.level = 51;
}

// Size, bit rate and profile stay those of the H.264 subject. Level 0, which is refused for H.264,
// passes here in mode 1.
void Vp9(Subject& s) {
  s.selector = {.m_nGroup = 3, .m_nVariant = 1, .m_nLevelIndex = 4};
  s.video.m_nType = QXVIDEOTYPE_VP9;
  s.facts.format = QXFORMAT_WEBM;
  s.facts.level = 0;
}

TEST(Limits, ChecksTheVideoAgainstItsRow) {
  struct Case {
    const char* name;
    std::function<void(Subject&)> change;
    int mode1, mode2;
  };
  // Rows depend on the baseline's numbers: 1920 x 1200 is 2,304,000 samples, over the 2,088,960 of
  // 1920 x 1088, though the width is unchanged.
  const Case kCases[] = {
      {"H.264 high in ISO media", [](Subject&) {}, 1, 1},
      {"undefined row without a lower one", [](Subject& s) { s.selector.m_nLevelIndex = 1; }, 0, 0},
      {"the row below an undefined one",
       [](Subject& s) {
         s.selector = {.m_nGroup = 3, .m_nVariant = 2, .m_nLevelIndex = 5};
         s.video.m_nBitRate = 5'000'000;
       },
       0, 1},
      {"mode 2 entry only",
       [](Subject& s) {
         s.selector.m_nLevelIndex = 2;
         s.video.m_nBitRate = 5'000'000;
       },
       0, 1},
      {"Matroska only in mode 2", [](Subject& s) { s.facts.format = QXFORMAT_MATROSKA; }, 0, 1},
      {"no such container", [](Subject& s) { s.facts.format = QXFORMAT_MPEG2_TS; }, 0, 0},
      {"bit rate beyond any row", [](Subject& s) { s.video.m_nBitRate = 3'000'000'000; }, 0, 0},
      {"profile above high", [](Subject& s) { s.video.m_nProfile = 10; }, 0, 0},
      {"interlaced", [](Subject& s) { s.video.m_nScanType = QXSCANTYPE_INTERLACED_TFF; }, 0, 0},
      {"no width", [](Subject& s) { s.video.m_nWidth = 0; }, 0, 0},
      {"width beyond 31 bits", [](Subject& s) { s.video.m_nWidth = 0x80000000; }, 0, 0},
      {"more samples than 1920 x 1088", [](Subject& s) { s.video.m_nHeight = 1200; }, 0, 0},
      {"level unknown", [](Subject& s) { s.facts.level = 0; }, 0, 0},
      {"level too high", [](Subject& s) { s.facts.level = 41; }, 0, 0},
      {"key frames too far apart", [](Subject& s) { s.facts.maxKeyFrameInterval = 5.5F; }, 0, 0},
      {"the host's longer key-frame limit",
       [](Subject& s) {
         // The interval is in seconds and the selector's limit in milliseconds: 5.5 s is refused
         // by default but lies within 6000 ms.
         s.facts.maxKeyFrameInterval = 5.5F;
         s.selector.m_nMaxKeyFrameIntervalMs = 6000;
       },
       1, 1},
      {"no key-frame limit",
       [](Subject& s) {
         s.facts.maxKeyFrameInterval = 60;
         // -1 lifts the limit altogether, so even 60 s passes.
         s.selector.m_nMaxKeyFrameIntervalMs = -1;
       },
       1, 1},
      {"codec without an entry", [](Subject& s) { s.video.m_nType = QXVIDEOTYPE_MPEG2; }, 0, 0},
      {"HEVC main", Hevc, 1, 0},
      {"HEVC with in-band parameter sets",
       [](Subject& s) {
         Hevc(s);
         s.facts.paramSetsInBand = true;
       },
       0, 0},
      {"HEVC in DCI 4K",
       [](Subject& s) {
         Hevc(s);
         s.video.m_nWidth = 4096;
       },
       0, 0},
      {"HEVC main 10",
       [](Subject& s) {
         Hevc(s);
         s.video.m_nProfile = 7;
       },
       1, 0},
      {"HEVC other profile",
       [](Subject& s) {
         Hevc(s);
         s.video.m_nProfile = 6;
       },
       0, 0},
      {"HEVC 4K in group 3",
       [](Subject& s) {
         Hevc(s);
         s.selector = {.m_nGroup = 3, .m_nVariant = 1, .m_nLevelIndex = 4};
       },
       0, 0},
      {"HEVC second numbering refused in group 4 variant 2",
       [](Subject& s) {
         Hevc(s);
         s.selector = {.m_nGroup = 4, .m_nVariant = 2, .m_nLevelIndex = 2};
         s.video.m_nWidth = 1920;
         s.video.m_nHeight = 1080;
         s.video.m_nBitRate = 8'000'000;
         s.facts.level = 40;
         // The only difference from the next row, where profile 4 passes in mode 2.
         s.video.m_nProfile = 5;
       },
       0, 0},
      {"HEVC in group 4 variant 2",
       [](Subject& s) {
         Hevc(s);
         s.selector = {.m_nGroup = 4, .m_nVariant = 2, .m_nLevelIndex = 2};
         s.video.m_nWidth = 1920;
         s.video.m_nHeight = 1080;
         s.video.m_nBitRate = 8'000'000;
         s.facts.level = 40;
       },
       0, 1},
      {"VP9 SDR", Vp9, 1, 0},
      {"VP9 HDR where only SDR is allowed",
       [](Subject& s) {
         Vp9(s);
         s.facts.hdr = true;
       },
       0, 0},
      {"VP9 HDR allowed",
       [](Subject& s) {
         Vp9(s);
         s.facts.hdr = true;
         // Index 4 refuses the same HDR video in the row above.
         s.selector.m_nLevelIndex = 5;
       },
       1, 0},
      {"group 0", [](Subject& s) { s.selector.m_nGroup = 0; }, E_INVALIDARG, E_INVALIDARG},
      {"group 5", [](Subject& s) { s.selector.m_nGroup = 5; }, E_INVALIDARG, E_INVALIDARG},
      {"variant 3", [](Subject& s) { s.selector.m_nVariant = 3; }, E_INVALIDARG, E_INVALIDARG},
      {"level index 6", [](Subject& s) { s.selector.m_nLevelIndex = 6; }, E_INVALIDARG,
       E_INVALIDARG},
  };
  for (const Case& c : kCases) {
    // A new subject for each row keeps one row's changes out of the next.
    Subject subject;
    c.change(subject);
    EXPECT_EQ(subject.Check(1), c.mode1) << c.name;
    EXPECT_EQ(subject.Check(2), c.mode2) << c.name;
  }
}

TEST(Limits, ArgumentErrors) {
  Subject subject;
  EXPECT_EQ(subject.Check(0), E_INVALIDARG);
  EXPECT_EQ(subject.Check(3), E_INVALIDARG);
  // The calls to Check above have already set facts.video, which leaves the null result as the
  // only error here.
  EXPECT_EQ(CheckVideoLimits(subject.selector, subject.facts, 1, nullptr), E_INVALIDARG);
  uint8_t result = 0xEE;
  EXPECT_EQ(CheckVideoLimits(subject.selector, LimitsSubject{}, 1, &result), E_POINTER);
  // The result is cleared even when the check answers an error.
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace qx::test
