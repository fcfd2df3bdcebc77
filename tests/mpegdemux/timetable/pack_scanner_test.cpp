/*
 * Feeds hand-built MPEG-1 and MPEG-2 program stream packs, and one media file, to the pack
 * scanners and checks how packs are cut, classified and timed. Data goes through ParsePacks into a
 * PackList, which Packs turns into plain values to compare. ParsePacks returns how many bytes the
 * caller may drop; the rest has to come again, in front of the data that follows, to the same
 * scanner, because the time origin and key picture state live on between calls. Times are in 100
 * ns units from 0 at the first video time stamp, so 90,000 ticks of 90 kHz make 10,000,000.
 */
#include "mpegdemux/timetable/pack_scanner.h"

#include <vector>

#include "../program/program_builder.h"
#include "support/bytes_builder.h"
#include "support/files.h"

namespace qx::test {
namespace {

// Picture coding type 1 is intra and type 2, in the next constant, is predicted; a slice start
// code and filler follow each header.
const ByteVector kIntraPicture = Join(PictureHeader(0, 1), Hex("00000101"), Fill(8));
const ByteVector kPredictedPicture = Join(PictureHeader(1, 2), Hex("00000101"), Fill(8));

// Reduced copy of a PackInfo with the value equality that ElementsAre needs. The flags print as
// four digits, so a video pack with a time stamp and a key picture ends in 1011.
struct Pack {
  uint32_t offset;
  size_t length;
  int64_t time;
  bool video, audio, hasPts, key;
  friend bool operator==(const Pack&, const Pack&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Pack& p) {
    return out << "{" << p.offset << ", " << p.length << ", " << p.time << ", " << p.video
               << p.audio << p.hasPts << p.key << "}";
  }
};

// Keeps the size of a pack rather than its bytes, so the result stays usable after Scan's local
// list is gone.
std::vector<Pack> Packs(const PackList& list) {
  std::vector<Pack> packs;
  for (const PackInfo& info : list) {
    packs.push_back({info.m_nBufferOffset, info.m_pack.size(), info.m_rtVideoTime, info.m_bVideo,
                     info.m_bAudio, info.m_bHasPts, info.m_bKeyPicture});
  }
  return packs;
}

// Runs a fresh scanner once, without a flush: the last pack in the data is held back and missing
// from the result. This is why the tests append one more pack header and some filler behind the
// packs they expect.
template <class Scanner>
std::vector<Pack> Scan(Bytes data, size_t* consumed = nullptr) {
  Scanner scanner;
  scanner.EnableVideoAnalysis(true);
  PackList list;
  const size_t dropped = scanner.ParsePacks(data, &list, false);
  if (consumed) *consumed = dropped;
  return Packs(list);
}

TEST(PackScanner, HandsBackTheLastPackUntilMoreFollows) {
  const ByteVector first = Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, kIntraPicture));
  const ByteVector second = Join(Mpeg2Pack(), PesPacket(0xE0, 180'000, kPredictedPicture));
  const ByteVector data = Join(first, second, Mpeg2Pack(), Fill(8));
  Mpeg2PackCheck scanner;
  scanner.EnableVideoAnalysis(true);
  PackList list;
  // 16 bytes hold a whole 14-byte pack header, yet nothing is listed or dropped, since no second
  // pack shows where the first one ends.
  EXPECT_EQ(scanner.ParsePacks(Bytes(data).first(16), &list, false), 0U);
  EXPECT_EQ(list.GetCount(), 0U);
  // The second pack is cut off: it is handed back.
  EXPECT_EQ(scanner.ParsePacks(Bytes(data).first(first.size() + 20), &list, false), first.size());
  EXPECT_THAT(Packs(list), testing::ElementsAre(Pack{0, first.size(), 0, true, false, true, true}));
  list.RemoveAll();
  // The data now starts at the second pack, so its offset is 0 again, while its time still counts
  // from the first call: 180,000 less 90,000 ticks is one second.
  EXPECT_EQ(scanner.ParsePacks(Tail(data, first.size()), &list, false), second.size());
  EXPECT_THAT(Packs(list),
              testing::ElementsAre(Pack{0, second.size(), 10'000'000, true, false, true, false}));
}

TEST(PackScanner, DescribesWhatEachPackCarries) {
  const ByteVector packs[] = {
      // A key picture and padding without a time stamp: the last packet has none.
      Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, kIntraPicture), PesPacket(0xBE, {}, Fill(10))),
      // A navigation packet of DVD-Video.
      Join(Mpeg2Pack(), Hex("000001BF 000A"), Fill(10)),
      // Not an entry: ITU-T H.222.1 type E.
      Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, kIntraPicture), Hex("000001FF 0004 00000000")),
      // Audio after video: the pack counts as an audio pack.
      Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, kIntraPicture), PesPacket(0xC0, 90'000, Fill(8))),
      Join(Mpeg2Pack(), Fill(8)),
  };
  // Five packs go in and three come out: the third is rejected for its stream id 0xFF, and the
  // fifth is last and stays unflushed. The rejected pack still takes up room, so the offset of the
  // fourth includes its size.
  const ByteVector data = Join(packs[0], packs[1], packs[2], packs[3], packs[4]);
  const uint32_t second = static_cast<uint32_t>(packs[0].size());
  const uint32_t fourth = static_cast<uint32_t>(second + packs[1].size() + packs[2].size());
  EXPECT_THAT(
      Scan<Mpeg2PackCheck>(data),
      testing::ElementsAre(Pack{0, packs[0].size(), 0, true, false, false, true},
                           Pack{second, packs[1].size(), kNoTime, false, false, false, false},
                           Pack{fourth, packs[3].size(), kNoTime, false, true, true, false}));
}

// The key picture begins in a packet without a time stamp, so the pack takes the 90,000 of the
// next video packet and still counts as a key pack.
TEST(PackScanner, TakesAPictureTimeFromALaterVideoPacketOfThePack) {
  const ByteVector pack = Join(Mpeg1Pack(), Mpeg1Packet(0xE0, std::nullopt, kIntraPicture),
                               Mpeg1Packet(0xE0, 90'000, kPredictedPicture));
  EXPECT_THAT(Scan<Mpeg1PackCheck>(Join(pack, Mpeg1Pack(), Fill(8))),
              testing::ElementsAre(Pack{0, pack.size(), 0, true, false, true, true}));
}

TEST(PackScanner, TimesAKeyPackByThePacketThatBeginsItsKeyPicture) {
  // MPEG-1 packs of FFmpeg hold many packets; the key picture may begin in a later one.
  const ByteVector pack = Join(Mpeg1Pack(), Mpeg1Packet(0xE0, 90'000, kPredictedPicture),
                               Mpeg1Packet(0xE0, 180'000, kIntraPicture),
                               Mpeg1Packet(0xE0, 270'000, kPredictedPicture));
  // The three stamps lie at 0, 10,000,000 and 20,000,000. The pack gets the middle one, but the
  // origin remains 90,000, the first stamp seen.
  EXPECT_THAT(Scan<Mpeg1PackCheck>(Join(pack, Mpeg1Pack(), Fill(8))),
              testing::ElementsAre(Pack{0, pack.size(), 10'000'000, true, false, true, true}));
}

TEST(PackScanner, TimesAKeyPictureByThePacketThatBeginsItsAccessUnit) {
  // The sequence header at the end of one pack, the group and picture headers in the next: the
  // next pack's time stamp is that of a later picture.
  const ByteVector sequenceHeader = Hex("000001B3 1600F0 13 FFFFE0 18");
  const ByteVector first =
      Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, Join(Fill(8, 0x55), sequenceHeader)));
  const ByteVector second =
      Join(Mpeg2Pack(), PesPacket(0xE0, 99'000, Join(GopHeader(true), kIntraPicture)));
  const ByteVector third = Join(Mpeg2Pack(), PesPacket(0xE0, 93'600, kPredictedPicture));
  const ByteVector data = Join(first, second, third, Mpeg2Pack(), Fill(8));
  // Only the first pack is a key pack, though the intra picture lies in the second. Its successors
  // are 9,000 and 3,600 ticks after it, hence 1,000,000 and 400,000; times need not rise from pack
  // to pack.
  EXPECT_THAT(Scan<Mpeg2PackCheck>(data),
              testing::ElementsAre(Pack{0, first.size(), 0, true, false, true, true},
                                   Pack{static_cast<uint32_t>(first.size()), second.size(),
                                        1'000'000, true, false, true, false},
                                   Pack{static_cast<uint32_t>(first.size() + second.size()),
                                        third.size(), 400'000, true, false, true, false}));
  // Scanned in pieces, each pack handed back until the next begins, the same.
  Mpeg2PackCheck scanner;
  scanner.EnableVideoAnalysis(true);
  PackList list;
  size_t offset = 0;
  // The first piece ends 20 bytes into the second pack, before its group header, so the scanner
  // has to remember across calls that the key picture was already credited to the first pack. The
  // list is not cleared in between: ParsePacks appends.
  for (size_t end : {first.size() + 20, first.size() + second.size() + 20, data.size()}) {
    offset += scanner.ParsePacks(Slice(data, offset, end - offset), &list, false);
  }
  std::vector<bool> keys;
  for (const PackInfo& info : list) keys.push_back(info.m_bKeyPicture);
  EXPECT_THAT(keys, testing::ElementsAre(true, false, false));
}

TEST(PackScanner, ContinuesTheTimesAcrossAClockStep) {
  // ISO/IEC 13818-1 clocks: 900,000 at 27 MHz (base 3,000), then 0.
  const ByteVector first = Join(Mpeg2Pack(3000), PesPacket(0xE0, 45'000, kIntraPicture));
  const ByteVector second = Join(Mpeg2Pack(0), PesPacket(0xE0, 90'000, kIntraPicture));
  const auto packs = Scan<Mpeg2PackCheck>(Join(first, second, Mpeg2Pack(9000), Fill(8)));
  ASSERT_EQ(packs.size(), 2U);
  EXPECT_EQ(packs[0].time, 0);
  // The clock value before the step, 3,000, is added to the second stamp: 93,000 ticks are
  // 10,333,333 units. The bare difference of the two stamps would give 5,000,000.
  EXPECT_EQ(packs[1].time, (3000 + 90'000) * 1000 / 9);
}

TEST(PackScanner, GoesOnAtTheNextPackAfterABrokenPesHeader) {
  ByteVector broken = PesPacket(0xE0, 90'000, kIntraPicture);
  broken[6] = 0x40;  // Not the '10' marker bits.
  const ByteVector first = Join(Mpeg2Pack(), broken, Fill(5, 0x55));
  const ByteVector second = Join(Mpeg2Pack(), PesPacket(0xE0, 180'000, kIntraPicture));
  size_t consumed = 0;
  const auto packs = Scan<Mpeg2PackCheck>(Join(first, second, Mpeg2Pack(), Fill(8)), &consumed);
  EXPECT_EQ(consumed, first.size() + second.size());
  ASSERT_EQ(packs.size(), 2U);
  // The pack with the broken header is still listed at its full length, filler included, but
  // without a time or flags, so offsets of later packs stay right.
  EXPECT_EQ(packs[0], (Pack{0, first.size(), kNoTime, false, false, false, false}));
  EXPECT_EQ(packs[1].offset, first.size());
  EXPECT_TRUE(packs[1].key);
}

TEST(PackScanner, DropsDataThatHoldsNoPack) {
  size_t consumed = 0;
  EXPECT_THAT(Scan<Mpeg2PackCheck>(Fill(5000, 0x47), &consumed), testing::IsEmpty());
  // The last 16 bytes are kept, because a pack header may have begun there and go on in the next
  // data.
  EXPECT_EQ(consumed, 5000U - 16);
}

// A flush emits the open pack up to the end of the data; what the call answers then differs: an
// ISO/IEC 11172-1 scanner lets every byte go that it stepped over, the other keeps the last pack.
TEST(PackScanner, FlushesTheLastPack) {
  // Takes the scanner by its base class, so both kinds run through the same call with the flush
  // argument set.
  const auto flush = [](MpegPackCheck& scanner, Bytes data, size_t& consumed) {
    PackList list;
    consumed = scanner.ParsePacks(data, &list, true);
    return Packs(list);
  };
  const ByteVector first1 = Join(Mpeg1Pack(), Mpeg1Packet(0xE0, 90'000, kIntraPicture));
  const ByteVector last1 = Join(Mpeg1Pack(), Mpeg1Packet(0xC0, 93'600, Fill(20)));
  Mpeg1PackCheck mpeg1;
  mpeg1.EnableVideoAnalysis(true);
  size_t consumed = 0;
  EXPECT_THAT(flush(mpeg1, Join(first1, last1), consumed),
              testing::ElementsAre(Pack{0, first1.size(), 0, true, false, true, true},
                                   Pack{static_cast<uint32_t>(first1.size()), last1.size(), kNoTime,
                                        false, true, true, false}));
  EXPECT_EQ(consumed, first1.size() + last1.size());

  const ByteVector first2 = Join(Mpeg2Pack(), PesPacket(0xE0, 90'000, kIntraPicture));
  const ByteVector last2 = Join(Mpeg2Pack(), PesPacket(0xE0, 93'600, kPredictedPicture));
  Mpeg2PackCheck mpeg2;
  mpeg2.EnableVideoAnalysis(true);
  EXPECT_THAT(flush(mpeg2, Join(first2, last2), consumed),
              testing::ElementsAre(Pack{0, first2.size(), 0, true, false, true, true},
                                   Pack{static_cast<uint32_t>(first2.size()), last2.size(), 400'000,
                                        true, false, true, false}));
  // The last pack was listed as well, yet its bytes are not counted as consumed. A caller that
  // went on from here would get it twice, so a flush has to be the final call.
  EXPECT_EQ(consumed, first2.size());
}

TEST(PackScanner, WithoutVideoAnalysisTellsOnlyTheClockAndTheTimeStamp) {
  const ByteVector pack = Join(Mpeg2Pack(3000, 7), PesPacket(0xE0, 90'000, kIntraPicture),
                               PesPacket(0xC0, 90'000, Fill(8)));
  Mpeg2PackCheck scanner;
  PackList list;
  EXPECT_EQ(scanner.ParsePacks(Join(pack, Mpeg2Pack(), Fill(8)), &list, false), pack.size());
  // The pack holds a key picture and audio, but neither is looked for by default. The time stamp
  // flag comes from the last packet, and the video time stays unset.
  EXPECT_THAT(Packs(list),
              testing::ElementsAre(Pack{0, pack.size(), kNoTime, false, false, true, false}));
  ASSERT_EQ(list.GetCount(), 1U);
  EXPECT_EQ(list.GetAt(0)->m_nScrBase, 3000U);
  EXPECT_EQ(list.GetAt(0)->m_nScrExtension, 7U);
}

TEST(PackScanner, FindsTheKeyPacksOfAFile) {
  const ByteVector file = LoadMedia("program/mpeg2.mpg");
  Mpeg2PackCheck scanner;
  scanner.EnableVideoAnalysis(true);
  PackList list;
  std::vector<int64_t> keys;
  size_t offset = 0;
  // Each round starts where the scanner stopped consuming, not where the block ended, so a pack
  // cut by the 20,000-byte limit is seen whole in the next block.
  while (offset < file.size()) {
    const Bytes block = Slice(file, offset, 20'000);
    const bool last = offset + block.size() >= file.size();
    const size_t consumed = scanner.ParsePacks(block, &list, last);
    for (const PackInfo& info : list) {
      if (info.m_bVideo && info.m_bKeyPicture) keys.push_back(info.m_rtVideoTime);
      // Offsets count from the start of the block; adding the block's own offset must land on a
      // pack start code, 0x000001BA.
      EXPECT_EQ(U32At(Tail(file, offset + info.m_nBufferOffset), 0), 0x1BAU);
    }
    list.RemoveAll();
    if (last) break;
    // Without progress the same block would be scanned forever.
    ASSERT_GT(consumed, 0U);
    offset += consumed;
  }
  // Groups of pictures of 12 frames at 29.97 fps, from the first picture's time on. The second
  // group begins behind a B picture in its packet, so that packet begins no key picture.
  EXPECT_THAT(keys, testing::ElementsAre(0, 8'008'000));
}

}  // namespace
}  // namespace qx::test
