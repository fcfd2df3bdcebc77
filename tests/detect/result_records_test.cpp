/*
 * Calls the functions that turn parsed stream facts into the host's records, with no media file
 * involved. Inputs are built in memory by small helpers or listed in case tables, passed to one
 * Make, Write, Snap or Duration function, and compared with the record or value that comes back.
 * The tests share no state, so their order does not matter. Several start from a record filled
 * with junk, since a host may hand the same memory in again and old values must not show through.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/stream_info.h"
#include "detect/media_detect.h"
#include "detect/result_records.h"
#include "detect/times.h"

namespace qx::test {
namespace {

StreamInfo Audio(uint32_t layoutCode, bool lfe) {
  StreamInfo audio;
  audio.m_nCodec = QXAUDIOCODEC_AC3;
  audio.m_nAcmod = layoutCode;
  audio.m_bLfe = lfe;
  audio.m_nBsid = 8;
  return audio;
}

TEST(ChannelLayout, MasksOfTheLayoutCodes) {
  struct Case {
    uint32_t code;
    bool lfe;
    uint32_t mask;
  };
  // The LFE channel adds bit 0x8 to the mask of its layout: code 7 gives 0x37 alone and 0x37 | 0x8
  // = 0x3F with LFE. With LFE, code 15 is read as 15 - 8 = 7 and gives the same 0x3F.
  const Case kCases[] = {
      {1, false, 0x4},
      {2, false, 0x3},
      {3, false, 0x7},
      {4, false, 0x103},
      {5, false, 0x107},
      {6, false, 0x33},
      {7, false, 0x37},
      {7, true, 0x3F},
      {0, false, 0},
      {16, false, 0x177},
      {17, true, 0x1FF},
      // ISO media writes the AC-3 mode + 8 when there is an LFE channel.
      {15, true, 0x3F},
      {9, true, 0xC},
      {10, false, 0x3},
      {8, false, 0},
      {18, false, 0},
      {0x107, false, 0},
      // A code that names no positions gives no mask, not the LFE bit alone.
      {18, true, 0},
      {19, true, 0},
      {0, true, 0},
  };
  for (const Case& c : kCases) {
    const ChannelLayout layout = MakeChannelLayout(Audio(c.code, c.lfe));
    EXPECT_EQ(layout.m_dwChannelMask, c.mask) << "code " << c.code << " lfe " << c.lfe;
    // The record keeps only the low byte of the code. For 0x107 that byte is 7, yet the expected
    // mask is 0 and not 0x37, so the mask has to come from the full code before it is narrowed.
    EXPECT_EQ(layout.m_nLayoutCode, static_cast<uint8_t>(c.code));
    EXPECT_EQ(layout.m_bLfe, c.lfe ? 1 : 0);
    EXPECT_EQ(layout.m_nBsid, 8);
  }
}

TEST(ChannelLayout, AMaskFromTheParserStandsForTheLayoutCode) {
  StreamInfo audio = Audio(19, true);
  // Code 19 with LFE gives mask 0 in the table above, so 0x63F can only be the parser's own value
  // passed through.
  audio.m_dwChannelMask = 0x63F;  // 7.1: the surround pair at the sides, the rear pair behind.
  EXPECT_EQ(MakeChannelLayout(audio).m_dwChannelMask, 0x63FU);
  EXPECT_EQ(MakeChannelLayout(audio).m_nLayoutCode, 19);
  audio = Audio(7, false);
  audio.m_dwChannelMask = 0x5037;  // 5.0 with two front heights.
  EXPECT_EQ(MakeChannelLayout(audio).m_dwChannelMask, 0x5037U);
}

// The host's record holds each part's bytes, zeros up to its capacity whatever the buffer held,
// and its length.
TEST(VideoHeaders, TheWrittenRecordHoldsEachPartAndZerosBehindIt) {
  // The three parts cover the three lengths that matter: 30 bytes with a tail to clear, a full
  // buffer with no tail, and an empty part that must become all zeros.
  const ByteVector sps(30, 0x67), pps(HeaderBytes::kCapacity, 0x68);
  const VideoHeaderParts parts{HeaderBytes(sps), HeaderBytes(pps), HeaderBytes()};
  auto record = std::make_unique<VideoHeaders>();
  // The 0xAA fill makes a byte that the writer skips visible, as it would then be neither data nor
  // zero.
  std::memset(record.get(), 0xAA, sizeof(VideoHeaders));
  WriteVideoHeaders(parts, record.get());
  const auto holds = [](const VideoHeaders::Header& part, const ByteVector& bytes) {
    return part.m_nLength == static_cast<int32_t>(bytes.size()) &&
           std::equal(bytes.begin(), bytes.end(), part.m_aData) &&
           std::all_of(part.m_aData + bytes.size(), std::end(part.m_aData),
                       [](uint8_t byte) { return byte == 0; });
  };
  EXPECT_TRUE(holds(record->m_sequence, sps));
  EXPECT_TRUE(holds(record->m_picture, pps));
  EXPECT_TRUE(holds(record->m_vps, {}));
}

VideoColourInfo Pq(std::array<Chromaticity, 3> primaries) {
  VideoColourInfo colour;
  colour.m_nBitDepth = 10;
  colour.m_bColourDescription = true;
  colour.m_nColourPrimaries = kPrimariesBt2020;
  colour.m_nTransferCharacteristics = kTransferPq;
  colour.m_nMatrixCoefficients = 9;
  colour.m_hdr.m_bMasteringDisplay = true;
  colour.m_hdr.m_aDisplayPrimaries = primaries;
  colour.m_hdr.m_whitePoint = {15635, 16450};
  colour.m_hdr.m_nMaxLuminance = 10'000'000;
  colour.m_hdr.m_nMinLuminance = 50;
  colour.m_hdr.m_bContentLightLevel = true;
  colour.m_hdr.m_nMaxCll = 1000;
  colour.m_hdr.m_nMaxFall = 400;
  return colour;
}

constexpr Chromaticity kGreen{13250, 34500}, kBlue{7500, 3000}, kRed{34000, 16000};

TEST(HdrInfo, MasteringDisplayIsReportedGreenBlueRed) {
  HdrInfo hdr;
  // The primaries go in as red, green, blue. A copy by position would put kRed into m_green, so
  // the test passes only if the points themselves are told apart.
  ASSERT_TRUE(MakeHdrInfo(Pq({kRed, kGreen, kBlue}), hdr));
  EXPECT_EQ(hdr.m_nHdrType, QXHDRTYPE_PQ);
  EXPECT_EQ(hdr.m_nBitDepth, 10U);
  EXPECT_EQ(hdr.m_green, kGreen);
  EXPECT_EQ(hdr.m_blue, kBlue);
  EXPECT_EQ(hdr.m_red, kRed);
  EXPECT_EQ(hdr.m_whitePoint, (Chromaticity{15635, 16450}));
  EXPECT_EQ(hdr.m_nMaxLuminance, 10'000'000U);
  EXPECT_EQ(hdr.m_nMaxCll, 1000);
  EXPECT_EQ(hdr.m_nMaxFall, 400);
  EXPECT_EQ(hdr.m_nMatrixCoefficients, 9U);
}

TEST(HdrInfo, PrimariesThatDoNotSortKeepTheirOrder) {
  HdrInfo hdr;
  // Two equal points leave no way to tell the colours apart, so the input order stands: first to
  // green, second to blue, third to red.
  ASSERT_TRUE(MakeHdrInfo(Pq({kRed, kRed, kBlue}), hdr));
  EXPECT_EQ(hdr.m_green, kRed);
  EXPECT_EQ(hdr.m_blue, kRed);
  EXPECT_EQ(hdr.m_red, kBlue);
}

TEST(HdrInfo, TypesOfColourDescriptions) {
  struct Case {
    const char* name;
    bool described;
    uint32_t primaries, transfer;
    QXHDRTYPE type;
    bool pq;
  };
  // HLG is recognised whatever the primaries, while PQ also needs BT.2020 or unspecified ones: PQ
  // with BT.709 primaries is reported as SDR. Only the PQ rows make MakeHdrInfo return true.
  const Case kCases[] = {
      {"no description", false, kPrimariesBt2020, kTransferPq, QXHDRTYPE_SDR, false},
      {"HLG", true, kPrimariesBt2020, kTransferHlg, QXHDRTYPE_HLG, false},
      {"HLG in BT.709", true, 1, kTransferHlg, QXHDRTYPE_HLG, false},
      {"PQ in BT.709", true, 1, kTransferPq, QXHDRTYPE_SDR, false},
      {"PQ, gamut unspecified", true, kPrimariesUnspecified, kTransferPq, QXHDRTYPE_PQ, true},
      {"BT.2020 SDR", true, kPrimariesBt2020, 14, QXHDRTYPE_SDR, false},
  };
  for (const Case& c : kCases) {
    VideoColourInfo colour = Pq({kGreen, kBlue, kRed});
    colour.m_bColourDescription = c.described;
    colour.m_nColourPrimaries = c.primaries;
    colour.m_nTransferCharacteristics = c.transfer;
    HdrInfo hdr;
    hdr.m_nMaxCll = 77;  // Left from an earlier file.
    EXPECT_EQ(MakeHdrInfo(colour, hdr), c.pq) << c.name;
    EXPECT_EQ(hdr.m_nHdrType, c.type) << c.name;
    // The input carries a MaxCLL of 1000 in each row, but a row that is not PQ must end with 0:
    // neither the stream's 1000 nor the stale 77.
    EXPECT_EQ(hdr.m_nMaxCll, c.pq ? 1000 : 0) << c.name;
    EXPECT_EQ(hdr.m_nColourPrimaries, c.described ? c.primaries : UINT32_MAX) << c.name;
  }
}

TEST(FrameRate, MeasuredRatesSnapToNominalOnes) {
  // No single tolerance explains the rows: 24.988 lies 0.012 below 25 and stays, while 239.5 lies
  // 0.5 below 240 and moves. Check the neighbours of a rate as well when its range changes.
  const std::pair<double, double> kCases[] = {
      {29.976, 29.97},  {29.99, 30},    {31, 31},         {14.988, 15},     {23.97, 23.976},
      {23.988, 23.976}, {23.99, 24},    {25.0, 25},       {24.988, 24.988}, {50.01, 50},
      {59.94, 59.94},   {59.97, 59.94}, {60.0, 60},       {119.88, 119.88}, {120.2, 120},
      {239.5, 240},     {0, 0},         {29.958, 29.958},
  };
  for (const auto& [measured, reported] : kCases) {
    EXPECT_EQ(SnapReportedFrameRate(measured), reported) << measured;
  }
  // NaN is unequal to itself, so EXPECT_EQ in the table could never pass for it.
  EXPECT_TRUE(std::isnan(SnapReportedFrameRate(NAN)));
}

TEST(Duration, FromTheStartToTheLaterEnd) {
  struct Case {
    const char* name;
    TimeInfo time;
    std::optional<int64_t> duration;
  };
  // The later end counts: 1000 - 100 = 900 when the audio outlasts the video. An end equal to the
  // start is a known duration of 0, which differs from no duration. INT64_MAX - INT64_MIN does not
  // fit in 64 bits and is held at INT64_MAX.
  const Case kCases[] = {
      {"video ends later", {.m_rtStart = 100, .m_rtVideoEnd = 900, .m_rtAudioEnd = 800}, 800},
      {"audio ends later", {.m_rtStart = 100, .m_rtVideoEnd = 900, .m_rtAudioEnd = 1000}, 900},
      {"no end known", {.m_rtStart = 100, .m_rtVideoEnd = -1, .m_rtAudioEnd = 0}, std::nullopt},
      {"no end known from 0", {}, std::nullopt},
      {"ends at the start", {.m_rtStart = 100, .m_rtVideoEnd = 100}, 0},
      {"beyond 64 bits", {.m_rtStart = INT64_MIN, .m_rtVideoEnd = INT64_MAX}, INT64_MAX},
  };
  for (const Case& c : kCases) EXPECT_EQ(DurationOf(c.time), c.duration) << c.name;
}

}  // namespace
}  // namespace qx::test
