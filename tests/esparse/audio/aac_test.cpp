#include <gtest/gtest.h>

#include "esparse/audio/aac.h"
#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::BitWriter;
using test::Hex;

TEST(AudioSpecificConfig, LeadingFieldsAndSpectralBandReplication) {
  // LC at 24 kHz and its GASpecificConfig (three flags of 0).
  const auto lc = [](uint32_t channels = 2) {
    return BitWriter().Bits(2, 5).Bits(6, 4).Bits(channels, 4).Bits(0, 3);
  };
  struct Case {
    const char* name;
    ByteVector config;
    uint32_t objectType, rate, channels;
    bool sbr = false, ps = false;
  };
  const Case kCases[] = {
      {"LC, 44.1 kHz, stereo", Hex("12 10"), 2, 44100, 2},
      {"LC, 48 kHz, stereo", Hex("11 90"), 2, 48000, 2},
      {"index 0", Hex("10 10"), 2, 96000, 2},
      {"index 12", Hex("16 08"), 2, 7350, 1},
      {"reserved index 13", Hex("16 88"), 2, 0, 1},
      {"explicit 88.2 kHz", BitWriter().Bits(2, 5).Bits(15, 4).Bits(88200, 24).Bits(2, 4).Done(), 2,
       88200, 2},
      {"escaped object type 42, 7.1",
       BitWriter().Bits(31, 5).Bits(10, 6).Bits(3, 4).Bits(7, 4).Done(), 42, 48000, 8},
      {"channel configuration 0", Hex("12 00"), 2, 44100, 0},
      {"sync extension with SBR at 48 kHz",
       lc().Bits(0x2B7, 11).Bits(5, 5).Flag(true).Bits(3, 4).Done(), 2, 48000, 2, true},
      {"and parametric stereo over a mono core",
       lc(1).Bits(0x2B7, 11).Bits(5, 5).Flag(true).Bits(3, 4).Bits(0x548, 11).Flag(true).Done(), 2,
       48000, 2, true, true},
      {"sbrPresentFlag 0", lc().Bits(0x2B7, 11).Bits(5, 5).Flag(false).Bits(0, 4).Done(), 2, 24000,
       2},
      {"another sync word", lc().Bits(0x2B6, 11).Bits(5, 5).Flag(true).Bits(3, 4).Done(), 2, 24000,
       2},
      {"explicit SBR", BitWriter().Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(3, 4).Bits(2, 5).Done(), 5,
       48000, 2, true},
      {"explicit parametric stereo",
       BitWriter().Bits(29, 5).Bits(6, 4).Bits(1, 4).Bits(3, 4).Bits(2, 5).Done(), 29, 48000, 2,
       true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto config = ParseAudioSpecificConfig(c.config);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->m_nObjectType, c.objectType);
    EXPECT_EQ(config->m_nSampleRate, c.rate);
    EXPECT_EQ(config->m_nChannels, c.channels);
    EXPECT_EQ(config->m_bSbr, c.sbr);
    EXPECT_EQ(config->m_bPs, c.ps);
  }
  EXPECT_FALSE(ParseAudioSpecificConfig(Hex("12")));
  EXPECT_FALSE(ParseAudioSpecificConfig(Hex("17 80 00")));  // The explicit rate is cut off.
}

TEST(AdtsHeader, ProfileIsObjectTypeMinusOneForBothIds) {
  // MPEG-2 ID, profile 1 (LC), 44.1 kHz, channel configuration 7, frame length 371.
  const auto header = ParseAdtsHeader(Hex("FF F9 51 C0 2E 7F FC"));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->m_bMpeg2);
  EXPECT_EQ(header->m_config.m_nObjectType, 2U);
  EXPECT_EQ(header->m_config.m_nSampleRate, 44100U);
  EXPECT_EQ(header->m_config.m_nChannelConfiguration, 7U);
  EXPECT_EQ(header->m_config.m_nChannels, 8U);
  EXPECT_EQ(header->m_nFrameLength, 371U);
  EXPECT_FALSE(ParseAdtsHeader(Hex("FF FB 51 C0 2E 7F FC")));  // layer 1: MPEG audio, not ADTS.
  EXPECT_EQ(ParseAdtsHeader(Hex("FF F1 74 80 2E 7F FC"))->m_config.m_nSampleRate, 0U);
}

TEST(AdtsHeader, ConfirmedByTheNextHeaderOneFrameLater) {
  // 371 bytes a frame, as above; the bits after the fixed header (the frame length among them)
  // may change from frame to frame.
  const ByteVector header = Hex("FF F9 51 C0 2E 7F FC");
  const auto frames = [&](const char* next) {
    return test::Join(header, test::Fill(371 - 7), Hex(next));
  };
  struct Case {
    const char* name;
    ByteVector data;
    bool confirmed;
  };
  const Case kCases[] = {
      {"the same header", frames("FF F9 51 C0 2E 7F FC"), true},
      {"another frame length", frames("FF F9 51 C0 2E 5F FC"), true},
      {"another sampling frequency", frames("FF F9 55 C0 2E 7F FC"), false},
      {"other channels", frames("FF F9 51 80 2E 7F FC"), false},
      {"MPEG audio there", frames("FF FB 51 C0 2E 7F FC"), false},
      {"the bytes end before the next header", frames("FF F9 51"), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(ConfirmAdtsHeader(c.data), c.confirmed) << c.name;
  EXPECT_EQ(GetAdtsFrameLength(header), 371U);
  EXPECT_EQ(GetAdtsFrameLength(Hex("FF F9 51 C0 00 1F FC")), 0U);  // Shorter than its header.
}

TEST(LoasStreamMuxConfig, Version1AndReferences) {
  // audioMuxVersion 1: taraBufferFullness and AscLen as LatmGetValue, then the config.
  const ByteVector element = BitWriter()
                                 .Flag(false)
                                 .Flag(true)
                                 .Flag(false)  // useSameStreamMux, versions
                                 .Bits(0, 2)
                                 .Bits(0xFF, 8)  // taraBufferFullness
                                 .Flag(true)
                                 .Bits(0, 6)
                                 .Bits(0, 4)
                                 .Bits(0, 3)
                                 .Bits(0, 2)
                                 .Bits(16, 8)  // AscLen
                                 .Bits(5, 5)
                                 .Bits(6, 4)
                                 .Bits(1, 4)  // SBR, 24 kHz, mono
                                 .Done();
  const ByteVector frame =
      test::Join(test::U8(0x56), test::U8(0xE0), test::U8(element.size()), element);
  const auto config = ParseLoasStreamMuxConfig(frame);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->m_nObjectType, 5U);
  EXPECT_EQ(config->m_nSampleRate, 24000U);
  EXPECT_EQ(config->m_nChannels, 1U);

  // useSameStreamMux: the configuration is an earlier frame's.
  EXPECT_FALSE(ParseLoasStreamMuxConfig(Hex("56 E0 04 80 00 00 00")));
  EXPECT_FALSE(ParseLoasStreamMuxConfig(Hex("57 E0 04 00 00 00 00")));
}

}  // namespace
}  // namespace qx
