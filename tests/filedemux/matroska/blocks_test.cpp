/*
 * Feeds hand-made Matroska blocks and Clusters to the parsers and checks the frames that come out:
 * their sizes, time stamps, key flags and tracks. ParseBlock splits one block into its laced
 * frames, ParseCluster does so for the blocks of a Cluster and adds its time stamp, and
 * BytesForFirstBlock tells how much of a Cluster must be read to reach the first block of a track.
 * Damaged and shortened input is tested along with valid input.
 */
#include "filedemux/matroska/blocks.h"

#include "filedemux/matroska/ebml_builder.h"

namespace qx {
namespace {

using namespace test;

std::vector<size_t> SizesOf(const MkvFrameList& frames) {
  std::vector<size_t> sizes;
  for (const MkvFrame& frame : frames) sizes.push_back(frame.m_data.size());
  return sizes;
}

// Track 1, relative time 0, then the flags and what follows them.
ByteVector Block(uint8_t flags, const ByteVector& rest, size_t total) {
  // The header takes 4 bytes, so an unlaced block of 104 holds a frame of 100. Padding only
  // lengthens the block: a `total` below what is already there cuts nothing off.
  ByteVector block = Join(Hex("81 0000"), U8(flags), rest);
  block.resize(std::max(block.size(), total), 0x55);
  return block;
}

TEST(ParseBlock, SplitsEachLacing) {
  // The byte after the flags is the frame count minus one, and the last frame takes what is left.
  // Xiph sizes add up bytes until one is below 255: FF 0A is 265. EBML sizes after the first are
  // differences, stored with 63 added: B5 holds 53, so 53 - 63 = -10 turns 100 into 90.
  const struct {
    const char* name;
    ByteVector block;
    std::vector<size_t> sizes;
  } kCases[] = {
      {"none", Block(0x00, {}, 104), {100}},
      {"Xiph", Block(0x02, Hex("02 FF0A 14"), 400), {265, 20, 107}},
      {"fixed", Block(0x04, Hex("03"), 405), {100, 100, 100, 100}},
      {"EBML", Block(0x06, Hex("02 4064 B5"), 300), {100, 90, 300 - 8 - 190}},
      {"one frame laced", Block(0x02, Hex("00"), 55), {50}},
      // Damaged lacing yields the frames that fit, and never reads past the block.
      {"Xiph sizes past the end", Block(0x02, Hex("01 FF FF FF"), 7), {}},
      {"Xiph first fits", Block(0x02, Hex("02 03 FF FF"), 12), {3}},
      {"EBML negative size", Block(0x06, Hex("02 81 9F"), 40), {1}},
      {"count without bytes", Hex("81 0000 06"), {}},
      {"header cut short", Hex("81 00"), {}},
  };
  for (const auto& c : kCases) {
    MkvFrameList frames;
    ParseBlock(c.block, 1000, false, 0, frames);
    // In "Xiph first fits" the second size runs on into the padding, 255 + 255 + 85, and leaves 3
    // bytes, just enough for the first frame. In "EBML negative size" 9F holds 31, and 1 + 31 - 63
    // is below 0, so the list ends after one frame.
    EXPECT_EQ(SizesOf(frames), c.sizes) << c.name;
    for (const MkvFrame& frame : frames) {
      // Frames point into the block instead of holding copies, so the block must outlive them.
      EXPECT_GE(frame.m_data.data(), c.block.data()) << c.name;
      EXPECT_LE(frame.m_data.data() + frame.m_data.size(), c.block.data() + c.block.size())
          << c.name;
    }
  }
}

TEST(ParseBlock, TwoHundredFiftySixFixedFrames) {
  MkvFrameList frames;
  ParseBlock(Block(0x04, Hex("FF"), 5 + 256 * 3), 0, false, 0, frames);
  // A count byte of FF means 256 frames, one more than a byte can hold.
  ASSERT_EQ(frames.size(), 256u);
  EXPECT_EQ(frames.back().m_data.size(), 3u);
}

TEST(ParseBlock, OnlyTheFirstFrameOfALaceIsTimed) {
  MkvFrameList frames;
  ParseBlock(Join(Hex("82 FFF6 82 01 05"), Fill(20)), 100, false, 7, frames);  // Track 2, -10.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].m_bHasTimecode);
  // The relative time is signed: FFF6 is -10, and 100 - 10 = 90.
  EXPECT_EQ(frames[0].m_nTimecode, 90);
  EXPECT_TRUE(frames[0].m_bKey);
  EXPECT_EQ(frames[0].m_nDuration, 7u);
  EXPECT_EQ(frames[0].m_nTrack, 2u);
  EXPECT_FALSE(frames[1].m_bHasTimecode);
  EXPECT_EQ(frames[1].m_nTimecode, -1);
  EXPECT_FALSE(frames[1].m_bKey);
  EXPECT_EQ(frames[1].m_nTrack, 2u);
}

TEST(ParseCluster, KeyFramesOfSimpleBlocksAndBlockGroups) {
  const ByteVector cluster =
      Join(Element("A3", Hex("81 0000 80"), Fill(4)),  // Key by its flag.
           Element("A3", Hex("81 0001 00"), Fill(4)),
           Element("A0", Element("A1", Hex("81 0002 00"), Fill(4)), UInt("9B", 40)),
           Element("A0", Element("FB", Hex("FF")), Element("A1", Hex("81 0003 00"), Fill(4))),
           UInt("E7", 500, 2));  // The time stamp may follow the blocks.
  MkvFrameList frames;
  ParseCluster(cluster, frames);
  ASSERT_EQ(frames.size(), 4u);
  // A BlockGroup has no key flag to go by: its frame is a key frame unless the group has a
  // reference to another block, element FB. Hence the third is one and the fourth is not.
  const bool keys[] = {true, false, true, false};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].m_bKey, keys[i]) << i;
    EXPECT_EQ(frames[i].m_nTimecode, 500 + static_cast<int64_t>(i));
  }
  EXPECT_EQ(frames[2].m_nDuration, 40u);
}

TEST(ParseCluster, NeedsATimestampAndStopsAtADamagedChild) {
  MkvFrameList frames;
  ParseCluster(Element("A3", Hex("81 0000 80"), Fill(4)), frames);
  EXPECT_TRUE(frames.empty());
  ParseCluster(Join(UInt("E7", 0), Element("A3", Hex("81 0000 80"), Fill(4)),
                    ElementClaiming("A3", 1000, 2), Hex("81 0000 80")),
               frames);
  // The third element claims 1000 bytes but has 2, so reading stops there and the frame before it
  // is kept.
  EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

using namespace test;

TEST(BytesForFirstBlock, TheBlockOfTheTrackOrTheNextHeadToRead) {
  // The data of a Cluster: its timestamp (4 bytes with its head), then blocks.
  const ByteVector time = UInt("E7", 0, 2);
  const ByteVector video = SimpleBlock(1, 0, 1000);  // 1004 bytes of data, 1007 with its head.
  const ByteVector audio = SimpleBlock(2, 0, 10);
  const ByteVector group = Element("A0", Element("A1", Vint(2), U16(0), U8(0), Fill(10, 0x11)));
  const ByteVector cluster = Join(time, video, audio);
  // `bytes` counts from the start of the Cluster's data. When the wanted block is known, it is the
  // end of that block, even if the data stops sooner. Otherwise it is the start of the next unread
  // head plus 32 bytes for reading it: 4 + 1007 + 32 once the video block is passed over. 0 means
  // that the data is damaged, as when A1 claims 5 bytes in a group with 2 left.
  const struct {
    const char* name;
    ByteVector start;
    uint32_t track;
    uint64_t bytes;
  } kCases[] = {
      {"block whole", cluster, 2, time.size() + video.size() + audio.size()},
      {"block cut off after its track", ToVector(Head(cluster, time.size() + video.size() + 3)), 2,
       time.size() + video.size() + audio.size()},
      {"a block of another track cut off", ToVector(Head(cluster, time.size() + 6)), 2,
       time.size() + video.size() + 32},
      {"the next head cut off", ToVector(Head(cluster, time.size() + video.size() + 1)), 2,
       time.size() + video.size() + 32},
      {"in a BlockGroup", Join(time, group), 2, time.size() + group.size()},
      {"none of the track", cluster, 3, cluster.size() + 32},
      {"damaged", Join(time, Hex("00 00 00 00"), Fill(40)), 2, 0},
      {"child past its group", Join(time, Hex("A0 84 A1 85 81 00"), Fill(40)), 2, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BytesForFirstBlock(c.start, c.track), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace qx
