/*
 * Checks the reading of SEI messages and the scan of an access unit that collects them. Small
 * builders make a message, wrap messages into an escaped NAL unit and describe an SPS, so that the
 * tests can vary a single field. The scan tests run over real streams and hand-made ones, and look
 * at the parameter sets, SEI slots and key flag it leaves. The other tests give SEI units to the
 * message parsers directly, with or without a start code.
 */
#include "esparse/video/sei.h"

#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "nal_builders.h"

namespace qx {
namespace {

using test::BitWriter;
using test::Hex;
using test::Join;

// One SEI message: payloadType and payloadSize in the 0xFF form of D.1.1, then the payload.
ByteVector SeiMessage(uint32_t type, Bytes payload) {
  // Both numbers are written the same way: 300 becomes FF 2D, since 300 - 255 = 45. A value of
  // exactly 255 becomes FF 00, because the last byte has to be below 0xFF to end the number.
  ByteVector message;
  for (uint32_t value : {type, static_cast<uint32_t>(payload.size())}) {
    for (; value >= 255; value -= 255) message.push_back(0xFF);
    message.push_back(static_cast<uint8_t>(value));
  }
  return Join(message, payload);
}

// An SEI NAL unit; `header` is the one-byte H.264 or two-byte HEVC header.
ByteVector SeiNal(Bytes header, std::initializer_list<ByteVector> messages) {
  ByteVector nal = ToVector(header);
  for (const ByteVector& message : messages) Append(nal, message);
  // 80 is the stop bit with its zeros. Escaping comes last, over the joined unit, so that zero
  // bytes which meet across two messages are found too.
  return test::Escape(Join(nal, Hex("80")));
}
ByteVector SeiNal(Bytes header, uint32_t type, Bytes payload) {
  return SeiNal(header, {SeiMessage(type, payload)});
}

const ByteVector kH264SeiHeader = Hex("06");
const ByteVector kHevcPrefixSeiHeader = Hex("4E 01");

// The VUI facts that pic_timing() depends on: an NAL HRD with 24-bit delays and time offsets.
H264SpsInfo PicTimingSps() {
  // The two lengths are stored minus one, so 23 means 24 bits each: pic_struct stands behind 48
  // bits of delays.
  H264SpsInfo sps;
  sps.vui_parameters_present_flag = 1;
  sps.pic_struct_present_flag = 1;
  sps.nal_hrd_parameters_present_flag = 1;
  sps.nal_hrd.cpb_removal_delay_length_minus1 = 23;
  sps.nal_hrd.dpb_output_delay_length_minus1 = 23;
  sps.nal_hrd.time_offset_length = 24;
  return sps;
}

TEST(AccessUnitScan, RealH264Stream) {
  const ByteVector stream = test::LoadMedia("es/h264_interlaced.h264");
  const AccessUnitInfo unit = ScanH264AccessUnit(stream);
  EXPECT_TRUE(unit.m_bKey);
  EXPECT_EQ(unit.m_nSpsCount, 1U);
  EXPECT_EQ(unit.m_nPpsCount, 1U);
  ASSERT_EQ(unit.m_nSeiSlots, 2U);                         // x264's own user data, then pic_timing.
  const auto spsNal = AnnexBNalReader(unit.m_sps).Next();  // Behind a four-byte start code.
  ASSERT_TRUE(spsNal);
  // The view of the SPS keeps its whole start code, and the reader reports the last three bytes of
  // it, hence 1 and not 0.
  EXPECT_EQ(spsNal->m_nOffset, 1U);
  EXPECT_EQ(ToVector(spsNal->m_nal), test::FirstH264Nal(stream, kH264NalSps));

  H264SpsInfo sps;
  ASSERT_TRUE(ParseH264Sps(sps, spsNal->m_nal));
  H264PicTimingInfo timing;
  uint32_t index = 0;
  ASSERT_TRUE(FindH264PicTiming(unit, sps, timing, &index));
  EXPECT_EQ(index, 1U);
  EXPECT_EQ(timing.m_nPicStruct, 3);  // top field, bottom field
  EXPECT_EQ(timing.m_nNumClockTs, 2);
  // No ct_type was read, although pic_struct 3 has room for two clock timestamps.
  EXPECT_EQ(timing.m_nCtType, -1);
  EXPECT_EQ(FieldOrderOfPicStruct(timing.m_nPicStruct), 1U);
  EXPECT_FALSE(IsProgressiveFromPicStruct(timing.m_nPicStruct, timing.m_nCtType));
  // A user_data_unregistered message of another encoder is not the marker.
  EXPECT_FALSE(HasH264MarkerSei(unit, &index));
  // The failed search leaves the index that the pic_timing search stored.
  EXPECT_EQ(index, 1U);
}

TEST(AccessUnitScan, RealHevcStreamWithHdrMetadata) {
  const ByteVector stream = test::LoadMedia("es/hevc_hdr10.hevc");
  const AccessUnitInfo unit = ScanHevcAccessUnit(stream);
  EXPECT_TRUE(unit.m_bKey);
  EXPECT_EQ(unit.m_nVpsCount, 1U);
  EXPECT_EQ(unit.m_nSpsCount, 1U);
  EXPECT_EQ(unit.m_nPpsCount, 1U);
  EXPECT_EQ(unit.m_nSeiCount, 2U);

  HdrSeiInfo hdr;
  // One hdr goes through all slots, so the two kinds of metadata may stand in different SEI units.
  for (uint32_t i = 0; i < unit.m_nSeiSlots; ++i) ParseHevcHdrSei(unit.m_aSei[i], hdr);
  EXPECT_TRUE(hdr.m_bContentLightLevel);
  EXPECT_EQ(hdr.m_nMaxCll, 1000);
  EXPECT_EQ(hdr.m_nMaxFall, 400);
  EXPECT_TRUE(hdr.m_bMasteringDisplay);
  // The order is green, blue, red, in steps of 0.00002: 13250 and 34500 are x 0.265 and y 0.690.
  const std::array<Chromaticity, 3> primaries = {{{13250, 34500}, {7500, 3000}, {34000, 16000}}};
  EXPECT_EQ(hdr.m_aDisplayPrimaries, primaries);
  EXPECT_EQ(hdr.m_whitePoint, (Chromaticity{15635, 16450}));
  // Luminance counts in steps of 0.0001 cd/m2, so this is 1000 cd/m2 and the minimum below is
  // 0.005.
  EXPECT_EQ(hdr.m_nMaxLuminance, 10'000'000U);
  EXPECT_EQ(hdr.m_nMinLuminance, 50U);
}

TEST(AccessUnitScan, RecordsParameterSetsAndSeiUpToTheFirstSlice) {
  const ByteVector aud = Hex("09 F0");
  const ByteVector sps = Hex("67 42 00 1E AB 40");
  const ByteVector pps = Hex("68 CE 38 80");
  const ByteVector sei1 = Hex("06 05 02 AA BB 80");
  const ByteVector sei2 = Hex("06 01 01 30 80");
  // The second SEI stands behind a four-byte start code, which counts to its size.
  const ByteVector stream = Join(test::AnnexB({aud, sps, pps, sei1}), Hex("00"),
                                 test::AnnexB({sei2, Hex("65 88 84 00"), Hex("41 9A 00")}));
  const AccessUnitInfo unit = ScanH264AccessUnit(stream);
  EXPECT_TRUE(unit.m_bKey);
  EXPECT_EQ(unit.m_nSpsCount, 1U);
  EXPECT_EQ(unit.m_nPpsCount, 1U);
  EXPECT_EQ(unit.m_sps.size(), 3 + sps.size());
  // The access unit with its start code takes 3 + 2 bytes, so the SPS starts at 5. Comparing
  // addresses shows that the scan points into the stream and copies nothing, so the stream has to
  // outlive the result.
  EXPECT_EQ(unit.m_sps.data(), stream.data() + 5);
  ASSERT_EQ(unit.m_nSeiSlots, 2U);
  // The extra zero before the second SEI is not counted here but in the size of the next slot.
  EXPECT_EQ(unit.m_aSei[0].size(), 3 + sei1.size());
  EXPECT_EQ(unit.m_aSei[1].size(), 4 + sei2.size());

  // A unit that the bytes end in keeps no size: it may be cut off.
  const AccessUnitInfo open = ScanH264AccessUnit(test::AnnexB({sps, sei1}));
  EXPECT_FALSE(open.m_bKey);
  EXPECT_EQ(open.m_sps.size(), 3 + sps.size());
  // The open SEI still takes a slot, so a reader of the slots has to expect an empty one.
  ASSERT_EQ(open.m_nSeiSlots, 1U);
  EXPECT_TRUE(open.m_aSei[0].empty());

  // The slice 41 ends the scan before the SEI behind it is reached, and its type 1 is not an IDR
  // slice.
  const AccessUnitInfo nonKey = ScanH264AccessUnit(test::AnnexB({sps, pps, Hex("41 9A 00"), sei1}));
  EXPECT_FALSE(nonKey.m_bKey);
  EXPECT_EQ(nonKey.m_nSeiSlots, 0U);
}

TEST(AccessUnitScan, HevcStopsAtTheFirstIrapOrSlice) {
  const ByteVector vps = Hex("40 01 0C 01");
  const ByteVector sps = Hex("42 01 01 60");
  const ByteVector pps = Hex("44 01 C1 72");
  // A prefix SEI whose first message is pic_timing with pic_struct 2 (bottom field).
  const ByteVector picTiming = SeiNal(kHevcPrefixSeiHeader, kSeiPicTiming, Hex("20 00"));
  const ByteVector cra = Hex("2A 01 AF 00");
  const ByteVector idr = Hex("26 01 AF 00");  // IDR_W_RADL
  const ByteVector trail = Hex("02 01 D0 00");

  // A CRA picture (2A is type 21) does not make the unit a key one, while the IDR below (26 is
  // type 19) does. The rest of both streams is the same.
  const AccessUnitInfo pastCra =
      ScanHevcAccessUnit(test::AnnexB({vps, sps, pps, picTiming, cra, trail}));
  EXPECT_FALSE(pastCra.m_bKey);
  EXPECT_EQ(pastCra.m_nPicStruct, 2U);
  EXPECT_EQ(pastCra.m_nSeiCount, 1U);
  EXPECT_EQ(pastCra.m_aSei[0].size(), 3 + picTiming.size());

  const AccessUnitInfo atIdr =
      ScanHevcAccessUnit(test::AnnexB({vps, sps, pps, picTiming, idr, trail}));
  EXPECT_TRUE(atIdr.m_bKey);
  EXPECT_EQ(atIdr.m_nPicStruct, 2U);
  EXPECT_EQ(atIdr.m_nVpsCount, 1U);
  EXPECT_EQ(atIdr.m_sps.size(), 3 + sps.size());
}

TEST(PicTiming, ClockTimestampsByPicStruct) {
  struct Case {
    uint32_t picStruct;
    int32_t storedPicStruct, numClockTs, ctType;
    bool found;
  };
  const Case kCases[] = {
      {0, 0, 1, 0, true},     // a frame, its clock timestamp progressive
      {3, 3, 2, 1, true},     // two fields, the last clock timestamp interlaced
      {7, 7, 2, 1, true},     // frame doubling
      {8, 8, 3, 1, true},     // frame tripling
      {9, -1, 0, -1, false},  // reserved
  };
  // Without an HRD there are no delays, and time_offset_length is inferred as 24 (H.264 E.2.2).
  for (const bool hrd : {true, false}) {
    for (const Case& c : kCases) {
      BitWriter bits;
      // The delays are not zero, so that a parser which fails to skip them shows: it would take
      // pic_struct from the leading A, which is 10 and reserved.
      if (hrd) bits.Bits(0xABCDEF, 24).Bits(0x123456, 24);
      bits.Bits(c.picStruct, 4);
      // The first timestamp has ct_type 0 and the later ones 1, so the expected 1 for pic_struct
      // 3, 7 and 8 shows that the last one read counts. A reserved pic_struct writes none.
      for (int32_t i = 0; i < c.numClockTs; ++i) {
        // The leading flag says that this clock timestamp is present.
        bits.Flag(true).Bits(i == 0 ? 0 : 1, 2).Flag(false).Bits(0, 5);  // ct_type, counting_type
        bits.Flag(i == 0).Flag(false).Flag(false).Bits(12, 8);           // full_timestamp_flag
        // The full form has seconds, minutes and hours without flags. The short form puts a flag
        // before each of them, and the cleared minutes flag ends it.
        if (i == 0)
          bits.Bits(30, 6).Bits(15, 6).Bits(1, 5);
        else
          bits.Flag(true).Bits(31, 6).Flag(false);  // seconds only
        // With a wrong length for this field, the next timestamp would be read from the wrong bit.
        bits.Bits(0x00FFFF, 24);                    // time_offset
      }
      H264SpsInfo sps = PicTimingSps();
      // Only the flag changes. The lengths in nal_hrd stay set, and the parser must not use them
      // for a message without an HRD.
      sps.nal_hrd_parameters_present_flag = hrd;
      H264PicTimingInfo timing;
      const ByteVector sei = SeiNal(kH264SeiHeader, kSeiPicTiming, test::Rbsp(bits));
      EXPECT_EQ(FindH264SeiMessage(Join(Hex("00 00 01"), sei), kSeiPicTiming, sps, timing), c.found)
          << c.picStruct << " hrd " << hrd;
      EXPECT_EQ(timing.m_nPicStruct, c.storedPicStruct) << c.picStruct << " hrd " << hrd;
      EXPECT_EQ(timing.m_nNumClockTs, c.numClockTs) << c.picStruct << " hrd " << hrd;
      EXPECT_EQ(timing.m_nCtType, c.ctType) << c.picStruct << " hrd " << hrd;
    }
  }

  // Without pic_struct_present_flag the message tells nothing.
  H264SpsInfo without = PicTimingSps();
  without.pic_struct_present_flag = 0;
  H264PicTimingInfo untouched{5, 6, 7};
  // Six bytes of delays and pic_struct 7 would be a readable message, so it is the missing flag
  // alone that makes the parser refuse it and leave the caller's values.
  EXPECT_FALSE(ParseH264PicTiming(Hex("00 00 00 00 00 00 70"), without, untouched));
  EXPECT_EQ(untouched.m_nPicStruct, 5);
}

TEST(Sei, EncoderMarker) {
  const ByteVector marker =
      Hex("15 77 39 05 74 72 FD 70 A6 EE 9A E7 CE 6E 88 D1 67 BD 38 07 59 17 FF A1 4C 06 82 82 2C "
          "CE 1F D0");
  EXPECT_TRUE(IsEncoderMarker(marker));
  // The marker is 32 bytes long, and one byte less is no match.
  EXPECT_FALSE(IsEncoderMarker(Head(marker, 31)));

  // A 300-byte payload has the size FF 2D; the marker stands behind another message.
  const ByteVector longMessage =
      SeiNal(kH264SeiHeader, kSeiUserDataUnregistered, Join(marker, test::Fill(268, 0x11)));
  // 32 + 268 = 300 bytes. The slice skips the one-byte header and shows the type and the two size
  // bytes.
  ASSERT_EQ(ToVector(Slice(longMessage, 1, 3)), Hex("05 FF 2D"));
  const ByteVector twoMessages = SeiNal(
      kH264SeiHeader, {SeiMessage(kSeiPicTiming, Hex("00")),
                       SeiMessage(kSeiUserDataUnregistered, Join(marker, test::Fill(268, 0x11)))});
  AccessUnitInfo unit;
  // The slot is filled by hand and has no start code, unlike one that a scan fills.
  unit.m_aSei[0] = twoMessages;
  unit.m_nSeiSlots = 1;
  EXPECT_TRUE(HasH264MarkerSei(unit));

  // The marker cut off by the end of the unit, and a pic_timing search, give nothing.
  const ByteVector cutOff = SeiNal(kH264SeiHeader, kSeiUserDataUnregistered, Head(marker, 31));
  unit.m_aSei[0] = cutOff;
  EXPECT_FALSE(HasH264MarkerSei(unit));
  H264PicTimingInfo timing;
  EXPECT_FALSE(FindH264SeiMessage(longMessage, kSeiPicTiming, PicTimingSps(), timing));
  EXPECT_FALSE(FindH264SeiMessage(longMessage, 4, PicTimingSps(), timing));
}

TEST(Sei, HevcHdrMessages) {
  // Three primaries, the white point and two luminances take 12 + 4 + 8 = 24 bytes. The last four
  // hold 00 00 00 32, so SeiNal puts an 03 into them, and a parser that did not remove it would
  // read 768 instead of 50.
  const ByteVector mastering =
      Hex("33 C2 86 C4 1D 4C 0B B8 84 D0 3E 80 3D 13 40 42 00 98 96 80 00 00 00 32");
  const ByteVector lightLevel = Hex("03 E8 01 90");
  struct Case {
    const char* name;
    ByteVector nal;
    bool found, masteringDisplay, contentLightLevel;
  };
  // A refused message must leave its flag in hdr unset. The cut at 20 bytes leaves 16 of the 24
  // payload bytes behind the two header bytes, type and size. The last case has the header of an
  // SPS, so its valid light level is not looked at.
  const Case kCases[] = {
      {"both, behind a start code",
       Join(Hex("00 00 01"), SeiNal(kHevcPrefixSeiHeader,
                                    {SeiMessage(137, mastering), SeiMessage(144, lightLevel)})),
       true, true, true},
      {"a suffix SEI", SeiNal(Hex("50 01"), 144, lightLevel), true, false, true},
      {"23 bytes of mastering display", SeiNal(kHevcPrefixSeiHeader, 137, Head(mastering, 23)),
       false, false, false},
      {"a payload cut off", ToVector(Head(SeiNal(kHevcPrefixSeiHeader, 137, mastering), 20)), false,
       false, false},
      {"another NAL unit", SeiNal(Hex("42 01"), 144, lightLevel), false, false, false},
  };
  for (const Case& c : kCases) {
    HdrSeiInfo hdr;
    EXPECT_EQ(ParseHevcHdrSei(c.nal, hdr), c.found) << c.name;
    EXPECT_EQ(hdr.m_bMasteringDisplay, c.masteringDisplay) << c.name;
    EXPECT_EQ(hdr.m_bContentLightLevel, c.contentLightLevel) << c.name;
    // The values are compared only where the message was found.
    if (c.contentLightLevel) {
      EXPECT_EQ(hdr.m_nMaxFall, 400) << c.name;
    }
    if (c.masteringDisplay) {
      EXPECT_EQ(hdr.m_nMinLuminance, 50U) << c.name;
    }
  }
}

}  // namespace
}  // namespace qx
