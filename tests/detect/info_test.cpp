/*
 * Pins down the return codes and defaults of the parameter and information calls on a detector
 * that has opened nothing. Two kinds of result are kept apart: values that have an answer even
 * without media, and records that are reported as absent. Much of it concerns the order of checks,
 * because a null pointer gives a different code depending on whether the id, the pointer or the
 * presence of the data is looked at first.
 */
#include <array>
#include <cstring>

#include "support/detector.h"

namespace qx::test {
namespace {

TEST(SetParam, StoresTheKnownSettings) {
  Detector detector;
  const uint8_t on = 1;
  EXPECT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{QXFORMAT_DIRECTV_TS}), S_OK);
  EXPECT_EQ(detector.Set(QXMDPARAM_REPORT_MVC, on), S_OK);
  EXPECT_EQ(detector.Set(QXMDPARAM_DISABLE_TIME_TABLE, on), S_OK);
  EXPECT_EQ(detector.Set(QXMDPARAM_LIMITS_SELECTOR, LimitsSelector{}), S_OK);
  // The ids were accepted with values just above, so the null pointer alone causes E_POINTER here.
  for (const QXMDPARAM id : {QXMDPARAM_PROBE_HINT, QXMDPARAM_REPORT_MVC,
                             QXMDPARAM_DISABLE_TIME_TABLE, QXMDPARAM_LIMITS_SELECTOR}) {
    EXPECT_EQ(detector.Info()->SetParam(id, nullptr), E_POINTER) << id;
  }
  // An unknown id is refused before its value is looked at.
  EXPECT_EQ(detector.Info()->SetParam(static_cast<QXMDPARAM>(4096), nullptr), E_INVALIDARG);
  EXPECT_EQ(detector.Info()->SetParam(static_cast<QXMDPARAM>(4101), &on), E_INVALIDARG);
}

TEST(SetParam, LimitsSelectorOfMoreThanItsFieldsIsRefused) {
  Detector detector;
  // The extra bytes behind the selector back up the claimed size of 21, so a callee that reads as
  // many bytes as it is told stays within this object.
  struct {
    LimitsSelector selector{.m_cbSize = 21};
    uint8_t more[8]{};
  } oversized;
  EXPECT_EQ(detector.Set(QXMDPARAM_LIMITS_SELECTOR, oversized), E_INVALIDARG);
  // A size smaller than the full structure is accepted; the check refuses sizes that go past its
  // fields.
  EXPECT_EQ(detector.Set(QXMDPARAM_LIMITS_SELECTOR, LimitsSelector{.m_cbSize = 4}), S_OK);
}

TEST(GetInfo, FactsOfANewObject) {
  const Detector detector;
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_XVYCC), 0);
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_INTERLACE_MODE), 0U);
  // The size query succeeds with 0, while asking for the camera data itself fails below. A host
  // can therefore ask for the size first.
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_CAMERA_DATA_SIZE), 0U);
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_AAC_KIND), uint32_t{QXAACKIND_LC});
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_PULLDOWN_MODE), uint32_t{QXPULLDOWN_NONE});
  EXPECT_EQ(detector.Get<uint32_t>(QXMDINFO_ROTATION), uint32_t{QXROTATION_NONE});
  EXPECT_EQ(detector.Get<uint8_t>(QXMDINFO_HDR), 0);
  EXPECT_TRUE(detector.Get<SYSTEMTIME>(QXMDINFO_CREATION_TIME).has_value());

  // Absent records.
  for (const QXMDINFO id :
       {QXMDINFO_VIDEO_HEADERS, QXMDINFO_MVC_HEADERS, QXMDINFO_MVC_TS_HEADERS}) {
    EXPECT_FALSE(detector.Get<VideoHeaders>(id).has_value()) << id;
  }
  EXPECT_FALSE(detector.Get<SphericalVideoInfo>(QXMDINFO_SPHERICAL_VIDEO).has_value());
  EXPECT_FALSE(detector.Get<SpatialAudioInfo>(QXMDINFO_SPATIAL_AUDIO).has_value());
  EXPECT_FALSE(detector.Get<HdrInfo>(QXMDINFO_HDR_METADATA).has_value());
  EXPECT_FALSE(detector.Get<uint64_t>(QXMDINFO_VIDEO_BITRATE).has_value());
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // argument in two.
  EXPECT_FALSE((detector.Get<std::array<uint32_t, 2>>(QXMDINFO_DISPLAY_ASPECT).has_value()));
  uint8_t byte = 0;
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_CAMERA_DATA, &byte), E_FAIL);
}

// The call fails and still stores -1. Starting from 0 shows that the value was written and not
// merely left alone.
TEST(GetInfo, FirstVideoTimeStampIsWrittenEvenWhenAbsent) {
  const Detector detector;
  int64_t pts = 0;
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_FIRST_VIDEO_PTS, &pts), E_FAIL);
  EXPECT_EQ(pts, -1);
}

TEST(GetInfo, UnknownIdsAndMissingPointers) {
  const Detector detector;
  uint8_t value = 0;
  EXPECT_EQ(detector.Info()->GetInfo(static_cast<QXMDINFO>(3), &value), E_INVALIDARG);
  EXPECT_EQ(detector.Info()->GetInfo(static_cast<QXMDINFO>(30), &value), E_INVALIDARG);
  EXPECT_EQ(detector.Info()->GetInfo(static_cast<QXMDINFO>(-1), &value), E_INVALIDARG);
  // For these ids the pointer is checked before presence: the new object has no media, yet the
  // answer is E_POINTER and not E_FAIL.
  for (int id = 4; id <= 21; ++id) {
    EXPECT_EQ(detector.Info()->GetInfo(static_cast<QXMDINFO>(id), nullptr), E_POINTER) << id;
  }
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_HDR, nullptr), E_POINTER);
  // Presence is asked first for these.
  for (const QXMDINFO id : {QXMDINFO_SPHERICAL_VIDEO, QXMDINFO_SPATIAL_AUDIO, QXMDINFO_HDR_METADATA,
                            QXMDINFO_VIDEO_BITRATE, QXMDINFO_DISPLAY_ASPECT}) {
    EXPECT_EQ(detector.Info()->GetInfo(id, nullptr), E_FAIL) << id;
  }
  // The limits checks: a null result, and then no video.
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_WITHIN_LIMITS, nullptr), E_INVALIDARG);
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_LIMITS_MODE, nullptr), E_INVALIDARG);
  // With a valid result pointer, E_POINTER stands for the missing video, so for these two ids it
  // does not mean a null argument. The mode keeps its 7, which shows that a failed check leaves
  // the result untouched.
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_WITHIN_LIMITS, &value), E_POINTER);
  uint32_t mode = 7;
  EXPECT_EQ(detector.Info()->GetInfo(QXMDINFO_LIMITS_MODE, &mode), E_POINTER);
  EXPECT_EQ(mode, 7U);
}

}  // namespace
}  // namespace qx::test
