// Start-code cursors and the picture type of video frames.
#include <gtest/gtest.h>

#include "esparse/common/every_prefix.h"
#include "esparse/systems/picture_type.h"
#include "esparse/systems/start_code_scan.h"
#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::BitWriter;
using test::Hex;
using test::Join;

TEST(AdvanceToStartCode, StopsAtTheCodeOrFourBytesBeforeTheEnd) {
  const ByteVector data = Hex("11 22 00 00 01 B3 44 55");
  Bytes view = data;
  EXPECT_TRUE(AdvanceToStartCode(view));
  EXPECT_EQ(view.data(), data.data() + 2);

  const ByteVector none = Hex("11 22 33 44 55 66 77 88");
  // The result is true although there is no start code. True says that four bytes can be read at
  // the view's front, so callers still have to look at the word they find there.
  view = none;
  EXPECT_TRUE(AdvanceToStartCode(view));
  EXPECT_EQ(view.size(), 4U);

  // A start code whose fourth byte is missing lies in the last three bytes: not reached.
  const ByteVector late = Hex("11 22 33 44 55 00 00 01");
  // The view stops at offset 4, on 55 00 00 01. Those last bytes have to be kept and joined with
  // the next data if the code is to be recognised.
  view = late;
  EXPECT_TRUE(AdvanceToStartCode(view));
  EXPECT_EQ(view.size(), 4U);

  // Fewer than four bytes cannot hold a start code with its code byte, and this is the case that
  // returns false.
  view = Head(none, 3);
  EXPECT_FALSE(AdvanceToStartCode(view));
}

TEST(AdvanceToMaskedWord, FindsWordsUnderTheMask) {
  const ByteVector data = Hex("00 00 00 01 BA 44 00 00 01 E0 00");
  Bytes view = data;
  ASSERT_TRUE(AdvanceToMaskedWord(view, 0x000001E0, 0xFFFFFFF0));
  EXPECT_EQ(view.data(), data.data() + 6);
  view = data;
  // At offset 0 the word is 00000001, which the mask turns into 0. At offset 1 it is 000001BA,
  // which the mask turns into 00000100, so the search has to advance byte by byte.
  ASSERT_TRUE(AdvanceToMaskedWord(view, 0x00000100, 0xFFFFFF00));
  EXPECT_EQ(view.data(), data.data() + 1);
  view = data;
  // Under this mask BA becomes A0 and E0 stays E0, so neither is C0. Unlike AdvanceToStartCode, a
  // search that fails leaves the view where it was.
  EXPECT_FALSE(AdvanceToMaskedWord(view, 0x000001C0, 0xFFFFFFE0));
  EXPECT_EQ(view.data(), data.data());
  test::ForEveryPrefix(data, [](Bytes cut) {
    Bytes v = cut;
    // A match needs all four bytes from offset 6 on, so it can succeed from a cut of 10 bytes.
    // When it does, exactly the 6 bytes before the word must be gone.
    if (AdvanceToMaskedWord(v, 0x000001E0, 0xFFFFFFF0)) EXPECT_EQ(v.size(), cut.size() - 6);
  });
}

// An H.264 slice NAL unit: its header byte, first_mb_in_slice and slice_type.
ByteVector Slice(uint8_t nalHeader, uint32_t firstMb, uint32_t sliceType) {
  // Slice(0x01, 0, 7) starts 01 88: first_mb_in_slice 0 is the single bit 1 and slice_type 7 is
  // 0001000. The ones and zeros after it stand in for the rest of the slice, so that a reader does
  // not run out of data right behind the two fields.
  return Join(test::U8(nalHeader),
              BitWriter().Ue(firstMb).Ue(sliceType).Bits(0xFFFFFF, 24).Bits(0, 64).Done());
}

TEST(TsPictureType, H264AndMpeg2) {
  const ByteVector aud = Hex("00 00 01 09 10");
  struct Case {
    const char* name;
    ByteVector data;
    int32_t streamType;
    PictureType type;
  };
  // H.264 slice types repeat after five, so 7 means 2 (I) and 5 means 0 (P). The IDR row ends with
  // its NAL header byte 65, so type 5 must be enough to decide. In MPEG-2 the picture type is the
  // three bits after the 10-bit temporal_reference: 00 1F gives 3 (B) and 00 0F gives 1 (I).
  const Case kCases[] = {
      {"I slice (7)", Join(aud, Hex("00 00 01"), Slice(0x01, 0, 7)), 0x1B, kPictureI},
      {"P slice", Join(aud, Hex("00 00 01"), Slice(0x41, 0, 5)), 0x1B, kPictureP},
      {"B slice in MVC", Join(aud, Hex("00 00 01"), Slice(0x01, 0, 1)), 0x20, kPictureB},
      {"IDR", Join(Hex("00 00 01 65")), 0x1B, kPictureKey},
      {"a slice that does not start the picture", Join(Hex("00 00 01"), Slice(0x01, 3, 7)), 0x1B,
       kPictureUndecided},
      {"MPEG-2 B picture", Hex("00 00 01 B3 00 00 01 00 00 1F FF F8"), 0x02, kPictureB},
      {"MPEG-2 I picture", Hex("00 00 01 00 00 0F FF F8"), 0x02, kPictureI},
      {"other stream type", Hex("00 00 01 65 00"), 0x24, kPictureUndecided},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetTsPictureType(c.data, c.streamType), c.type);
    // The result is not compared, because it depends on whether the cut still holds the deciding
    // bits. The call has to get through each cut without reading past it.
    test::ForEveryPrefix(c.data, [&](Bytes cut) { GetTsPictureType(cut, c.streamType); });
  }
}

TEST(MatroskaFrameType, LengthPrefixedAndStartCodes) {
  StreamInfo h264;
  h264.m_nCodec = QXVIDEOCODEC_H264;
  h264.m_nNalLengthSize = 4;
  const ByteVector idrSlice = Slice(0x65, 0, 7);
  const ByteVector sei = Hex("06 05 01 00");
  // The walk must use the 4-byte length to step over the SEI unit before it reaches the IDR slice;
  // the SEI by itself decides nothing.
  const ByteVector prefixed =
      Join(test::U32(sei.size()), sei, test::U32(idrSlice.size()), idrSlice);
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_H264, prefixed, h264, nullptr, false, false),
            kPictureKey);
  // A length beyond the frame stops the walk.
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_H264, Join(test::U32(99), sei), h264, nullptr, false,
                                 false),
            kPictureUndecided);

  // Start codes: only the four-byte ones count, and the SPS and PPS before the slice are kept.
  StreamInfo annexB;
  // m_nNalLengthSize keeps its default here, unlike in h264 above, and the frame is then searched
  // for start codes instead of lengths.
  annexB.m_nCodec = QXVIDEOCODEC_H264;
  const ByteVector sps = Hex("00 00 00 01 67 64 00 28");
  const ByteVector pps = Hex("00 00 00 01 68 EE 3C 80");
  const ByteVector frame = Join(sps, pps, Hex("00 00 00 01"), Slice(0x41, 0, 0));
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_H264, frame, annexB, nullptr, true, false),
            kPictureP);
  // The stored parameter sets include their four-byte start codes. They are written into the track
  // that was passed in, so that call changes its argument.
  EXPECT_TRUE(std::ranges::equal(annexB.m_aSequenceHeader.View(), sps));
  EXPECT_TRUE(std::ranges::equal(annexB.m_aPictureHeader.View(), pps));
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_H264, Join(Hex("00 00 01"), Slice(0x41, 0, 0)),
                                 annexB, nullptr, false, false),
            kPictureUndecided);

  StreamInfo hevc;
  hevc.m_nCodec = QXVIDEOCODEC_HEVC;
  // HEVC keeps the NAL type in bits 1 to 6 of the first byte: 40, 42 and 44 are types 32, 33 and
  // 34, the parameter sets, and 26 is type 19, an IDR slice. Three-byte start codes count here,
  // unlike in the H.264 case above.
  const ByteVector parameterSets = Hex("00 00 01 40 01 0C  00 00 01 42 01 01  00 00 01 44 01 C0");
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_HEVC, parameterSets, hevc, nullptr, false, false),
            kPictureUndecided);
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_HEVC, Join(parameterSets, Hex("00 00 01 26 01 AF")),
                                 hevc, nullptr, false, false),
            kPictureKey);
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_HEVC, Hex("00 00 01 00 01 D0 00"), hevc, nullptr,
                                 false, false),
            kPictureB);

  test::ForEveryPrefix(prefixed, [&](Bytes cut) {
    GetMatroskaFrameType(QXVIDEOCODEC_H264, cut, h264, nullptr, false, false);
  });
  test::ForEveryPrefix(frame, [&](Bytes cut) {
    // Each cut gets a track of its own, since the call stores parameter sets in it and those of
    // one cut would otherwise be present for the next.
    StreamInfo track;
    track.m_nCodec = QXVIDEOCODEC_H264;
    GetMatroskaFrameType(QXVIDEOCODEC_H264, cut, track, nullptr, true, false);
  });
}

TEST(MatroskaFrameType, Mpeg2WithHeaderStripping) {
  StreamInfo track;
  track.m_nCodec = QXVIDEOCODEC_MPEG2;
  ContentEncodingInfo stripping;
  // Algorithm 3 is Matroska's header stripping, and the settings hold the bytes taken off the
  // front of each frame. Put back, they turn 00 01 48 into 00 00 01 00 01 48: a picture start
  // code, then ten bits for 5 and three bits for type 1 (I).
  stripping.m_nCompAlgo = 3;
  stripping.m_settings = Hex("00 00 01");
  track.m_lstEntries.push_back(stripping);
  // The picture header with its start code's first bytes stripped: temporal_reference 5, I.
  const ByteVector frame = Hex("00 01 48 4F FF F8 00 00 00");
  // The starting value of 99 shows that the call writes the number itself.
  uint32_t temporalReference = 99;
  EXPECT_EQ(
      GetMatroskaFrameType(QXVIDEOCODEC_MPEG2, frame, track, &temporalReference, false, false),
      kPictureI);
  EXPECT_EQ(temporalReference, 5U);
  // With the last argument true the same frame stays undecided, and the output is reset to 0
  // instead of keeping the 5 from the call before.
  EXPECT_EQ(GetMatroskaFrameType(QXVIDEOCODEC_MPEG2, frame, track, &temporalReference, false, true),
            kPictureUndecided);
  EXPECT_EQ(temporalReference, 0U);
  EXPECT_EQ(GetMatroskaFrameType(QXAUDIOCODEC_AC3, frame, track, nullptr, false, false),
            kPictureUndecided);
}

}  // namespace
}  // namespace qx
