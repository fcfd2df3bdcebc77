// The audio layouts, rates and byte rates that the header parsers find, as a host sees them
// through a container that carries the stream.
#include <gtest/gtest.h>

#include "support/detector.h"

namespace qx::test {
namespace {

struct LayoutCase {
  const char* name;
  QXAUDIOTYPE type;
  uint32_t channels;
  uint32_t sampleRate;
  bool lfe;
  uint32_t mask;
};

const LayoutCase kLayouts[] = {
    // Assignment 75 is 7.0: no LFE channel.
    {"audio/truehd_70.ts", QXAUDIOTYPE_TRUEHD, 7, 48'000, false, 0x637},
};

TEST(AudioLayout, ReportsTheLayoutThatTheStreamCarries) {
  for (const LayoutCase& c : kLayouts) {
    Detector detector;
    ASSERT_NE(detector.OpenMedia(c.name), QXFORMAT_UNKNOWN) << c.name;
    ASSERT_EQ(detector.SelectFirstStreams(), S_OK) << c.name;
    const auto audio = detector.Audio();
    ASSERT_TRUE(audio) << c.name;
    EXPECT_EQ(audio->m_nType, c.type) << c.name;
    EXPECT_EQ(audio->m_nChannels, c.channels) << c.name;
    EXPECT_EQ(audio->m_nSampleRate, c.sampleRate) << c.name;
    const auto layout = detector.Layout();
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->m_bLfe, c.lfe ? 1 : 0) << c.name;
    EXPECT_EQ(layout->m_dwChannelMask, c.mask) << c.name;
  }
}

}  // namespace
}  // namespace qx::test
