/*
 * Checks the COM identity of a detector that has opened nothing, and what its getters answer in
 * that state. Interfaces are compared by address, as COM tells objects apart, and results by their
 * exact HRESULT.
 */
#include <cstring>
#include "support/detector.h"

namespace qx::test {
namespace {

TEST(DetectorObject, EveryLevelOfTheMainInterfaceIsOnePointer) {
  const Detector detector;
  const auto first = detector.Query<IUnknown>(IID_IMediaDetect);
  for (const IID& iid :
       {IID_IMediaDetect2, IID_IMediaDetect3, IID_IMediaDetect4, IID_IMediaDetect5}) {
    // Callers may hold any level of the interface: a separate base for one of them would give a
    // second address here.
    EXPECT_EQ(detector.Query<IUnknown>(iid).get(), first.get());
  }
  EXPECT_EQ(first.get(), static_cast<IUnknown*>(detector.operator->()));
}

TEST(DetectorObject, AnswersItsOtherInterfacesWithOneIdentity) {
  const Detector detector;
  const auto identity = detector.Query<IUnknown>(IID_IUnknown);
  for (const IID& iid : {IID_IGetProtectInfo, IID_ITimeTableInfo, IID_IMediaDetectInfo}) {
    const auto other = detector.Query<IUnknown>(iid);
    ASSERT_NE(other, nullptr);
    void* back = nullptr;
    // COM requires the same IUnknown pointer from whichever interface is asked.
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, &back), S_OK);
    EXPECT_EQ(back, identity.get());
    // QueryInterface counted a reference for this raw pointer, which has no owner to drop it.
    static_cast<IUnknown*>(back)->Release();
  }
  EXPECT_EQ(detector.Query<IUnknown>(IID_IClassFactory), nullptr);
}

TEST(DetectorObject, GettersBeforeOpen) {
  const Detector detector;
  VideoInfo video{};
  AudioInfo audio{};
  MpegAudioMode mode{};
  EXPECT_EQ(detector->GetVideoInfo(&video), E_INVALIDARG);
  EXPECT_EQ(detector->GetVideoInfoEx(&video), E_INVALIDARG);
  EXPECT_EQ(detector->GetAudioInfo(&audio), E_INVALIDARG);
  EXPECT_EQ(detector->GetMpegAudioMode(&mode), E_INVALIDARG);
  EXPECT_EQ(detector->GetVideoInfo(nullptr), E_INVALIDARG);
  EXPECT_EQ(detector->Reserved1(), E_NOTIMPL);
  EXPECT_EQ(detector->Reserved2(), E_NOTIMPL);

  // A new object holds a zeroed channel layout.
  ChannelLayout layout;
  // Filled with a pattern, so that the zeros below must have been written by the call.
  std::memset(&layout, 0xAB, sizeof(layout));
  ASSERT_EQ(detector->GetChannelLayout(&layout), S_OK);
  EXPECT_EQ(layout.m_bLfe, 0);
  EXPECT_EQ(layout.m_dwChannelMask, 0U);
  EXPECT_EQ(detector->GetChannelLayout(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace qx::test
