/*
 * Checks the list of cue points that ParseCues makes from the data of a Cues element. Each case
 * builds its bytes with the EBML helpers or in hex, and pairs them with the points expected, in
 * the order of the file. One loop then parses every case and compares the results field by field.
 * The cases cover repeated and missing children, damage that cuts a master short, and integers of
 * one to nine bytes.
 */
#include "filedemux/matroska/cues.h"

#include <memory>

#include "filedemux/matroska/ebml_builder.h"

namespace qx {
namespace {

using namespace test;

// The track takes one byte and the cluster position two, so the position must stay below 65,536.
// Positions(1, 500) gives B7 87, then F7 81 01 and F1 82 01 F4: seven bytes of data.
ByteVector Positions(uint8_t track, uint64_t cluster) {
  return Element("B7", UInt("F7", track), UInt("F1", cluster, 2));
}

TEST(ParseCues, ReadsEachCuePoint) {
  // Called without children it gives BB 80, a cue point of size zero.
  const auto point = [](const auto&... children) { return Element("BB", children...); };
  const struct {
    const char* name;
    ByteVector cues;
    // Fields left out keep their defaults, so {{}} is one point with nothing set, not an empty
    // list. In the hex case ending in B7, 8B claims 11 bytes: the time takes 10, and the one left
    // holds an ID without a size.
    std::vector<MkvCuePoint> expected;
  } kCases[] = {
      {"time and positions",
       Join(point(UInt("B3", 40), Positions(1, 500)), point(UInt("B3", 80), Positions(2, 900))),
       {{false, true, 40, true, 1, 500}, {false, true, 80, true, 2, 900}}},
      {"the first positions and the last time count",
       point(UInt("B3", 1), Positions(3, 10), UInt("B3", 2), Positions(4, 20)),
       {{false, true, 2, true, 3, 10}}},
      {"no children", point(), {{.m_bEmpty = true}}},
      {"only an unknown child", point(Element("C0", Fill(3))), {{.m_bEmpty = true}}},
      {"a Void is a child", point(Element("EC", Fill(2))), {{}}},
      {"a time of nine bytes is none", point(UInt("B3", 7, 9)), {{.m_bEmpty = true}}},
      {"other children of the Cues",
       Join(Element("EC", Fill(4)), point(UInt("B3", 5)), Element("C0")),
       {{false, true, 5, false, 0, 0}}},
      // Damage ends a master where it begins; the cue points before it stand.
      {"a child past its parent",
       Join(point(UInt("B3", 5)), Hex("BB 85 B3 81")),
       {{false, true, 5}}},
      {"a Cluster within the Cues",
       Join(point(UInt("B3", 5)), Element("1F43B675", Fill(2)), point(UInt("B3", 6))),
       {{false, true, 5}}},
      {"a cue point within a cue point",
       point(UInt("B3", 5), point(UInt("B3", 6)), UInt("B3", 7)),
       {{false, true, 5}}},
      // Writers' own layout, read by a shorter way: the same answers.
      {"a relative position and a track again after the position",
       point(UInt("B3", 9, 2),
             Element("B7", UInt("F7", 1), UInt("F1", 70'000, 3), UInt("F0", 4), UInt("F7", 2))),
       {{false, true, 9, true, 2, 70'000}}},
      {"a position of nine bytes after the first",
       point(UInt("B3", 9), Element("B7", UInt("F7", 1), UInt("F1", 5), UInt("F1", 6, 9))),
       {{false, true, 9, true, 1, 5}}},
      {"values of one to eight bytes, before another cue point and at the end",
       Join(point(UInt("B3", 0x0102030405060708, 8),
                  Element("B7", UInt("F7", 3), UInt("F1", 0x8877665544332211, 8))),
            point(UInt("B3", 0x0A0B0C, 3),
                  Element("B7", UInt("F7", 0x0102, 2), UInt("F1", 0xF1F2F3F4F5F6F7F8, 8)))),
       {{false, true, 0x0102030405060708, true, 3, 0x8877665544332211},
        {false, true, 0x0A0B0C, true, 0x0102, 0xF1F2F3F4F5F6F7F8}}},
      {"an eight-byte time that leaves no room for the positions, at the end of the data",
       Hex("BB 8B B3 88 0102030405060708 B7"),
       {{false, true, 0x0102030405060708}}},
      {"a time within the positions",
       point(Element("B7", UInt("F7", 1), UInt("B3", 9), UInt("F1", 3))),
       {{false, false, 0, true, 1, 0}}},
  };
  for (const auto& c : kCases) {
    // A block of exactly the data's size, so that a read past its end is caught.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.cues.size()]);
    std::ranges::copy(c.cues, exact.get());
    // The input starts at the first child, without the ID and size of the Cues themselves.
    const std::vector<MkvCuePoint> points = ParseCues({exact.get(), c.cues.size()});
    // Must stop the test on a mismatch, because the loop below indexes both lists by the length of
    // the parsed one.
    ASSERT_EQ(points.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < points.size(); ++i) {
      const MkvCuePoint& got = points[i];
      const MkvCuePoint& want = c.expected[i];
      EXPECT_EQ(got.m_bEmpty, want.m_bEmpty) << c.name;
      EXPECT_EQ(got.m_bHasTime, want.m_bHasTime) << c.name;
      EXPECT_EQ(got.m_nTime, want.m_nTime) << c.name;
      EXPECT_EQ(got.m_bHasPositions, want.m_bHasPositions) << c.name;
      EXPECT_EQ(got.m_nTrack, want.m_nTrack) << c.name;
      EXPECT_EQ(got.m_nClusterPosition, want.m_nClusterPosition) << c.name;
    }
  }
}

}  // namespace
}  // namespace qx
