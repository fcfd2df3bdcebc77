/*
 * Checks how 16-byte MXF keys are turned into QXMXFKEY codes and how a label pattern is compared
 * with a key. A table pairs hex keys with expected codes, and one loop runs ClassifyMxfKey over
 * it. Separate tests cover input that is too short and MatchMxfLabelPattern, whose pattern carries
 * its own start index. The tests share no state beyond the constant table, so a new key needs just
 * a new row.
 */
#include "filedemux/mxf/mxf_key.h"

#include "support/bytes_builder.h"

namespace qx {
namespace {

using test::Hex;

// The key is hex text that Hex() turns into bytes; the spaces just group it by four. The name is
// printed when the row fails, so it should say what sets the row apart.
struct KeyCase {
  const char* name;
  const char* key;
  QXMXFKEY code;
};

// Many rows differ from a neighbour in one byte, which pins down the bytes that decide. Counting
// from 0, byte 13 tells header (02), body (03) and footer (04) partitions apart, and byte 14 holds
// the status. A footer with status 02 or 04 is known, but one with 03 is not. The private label
// rows differ in byte 7 (09 and 0D) and must give the same code.
const KeyCase kKeys[] = {
    {"closed complete header partition", "060E2B34 02050101 0D010201 01020400",
     QXMXFKEY_HEADER_PARTITION},
    {"open incomplete header partition", "060E2B34 02050101 0D010201 01020100",
     QXMXFKEY_HEADER_PARTITION},
    {"header partition of unknown status", "060E2B34 02050101 0D010201 01020500", QXMXFKEY_UNKNOWN},
    {"header partition with byte 5 other than 05", "060E2B34 02530101 0D010201 01020400",
     QXMXFKEY_UNKNOWN},
    {"body partition", "060E2B34 02050101 0D010201 01030300", QXMXFKEY_BODY_PARTITION},
    {"closed footer partition", "060E2B34 02050101 0D010201 01040200", QXMXFKEY_FOOTER_PARTITION},
    {"complete footer partition", "060E2B34 02050101 0D010201 01040400", QXMXFKEY_FOOTER_PARTITION},
    {"open footer partition", "060E2B34 02050101 0D010201 01040300", QXMXFKEY_UNKNOWN},
    {"primer", "060E2B34 02050101 0D010201 01050100", QXMXFKEY_PRIMER},
    {"index table segment", "060E2B34 02530101 0D010201 01100100", QXMXFKEY_INDEX_SEGMENT},
    {"random index pack", "060E2B34 02050101 0D010201 01110100", QXMXFKEY_RANDOM_INDEX_PACK},
    {"fill", "060E2B34 01010102 03010210 01000000", QXMXFKEY_FILL},
    {"preface", "060E2B34 02530101 0D010101 01012F00", QXMXFKEY_PREFACE},
    {"CDCI descriptor", "060E2B34 02530101 0D010101 01012800", QXMXFKEY_CDCI_DESCRIPTOR},
    {"MPEG video descriptor", "060E2B34 02530101 0D010101 01015100",
     QXMXFKEY_MPEG_VIDEO_DESCRIPTOR},
    {"generic sound descriptor", "060E2B34 02530101 0D010101 01014200",
     QXMXFKEY_GENERIC_SOUND_DESCRIPTOR},
    {"AES3 descriptor", "060E2B34 02530101 0D010101 01014700", QXMXFKEY_AES3_DESCRIPTOR},
    {"wave audio descriptor", "060E2B34 02530101 0D010101 01014800", QXMXFKEY_WAVE_DESCRIPTOR},
    {"set with 1-byte tags", "060E2B34 02130101 0D010101 01016000", QXMXFKEY_PACKAGE_MARKER},
    {"other set with 1-byte tags", "060E2B34 02130101 0D010101 01012800", QXMXFKEY_METADATA_SET},
    {"set of another group kind", "060E2B34 02330101 0D010101 01012800", QXMXFKEY_UNKNOWN},
    {"set whose byte 15 is not 00", "060E2B34 02530101 0D010101 01012801", QXMXFKEY_UNKNOWN},
    {"generic container picture", "060E2B34 01020101 0D010301 15010500", QXMXFKEY_GC_PICTURE},
    {"generic container sound", "060E2B34 01020101 0D010301 16010101", QXMXFKEY_GC_SOUND},
    {"content package picture", "060E2B34 01020101 0D010301 05010100", QXMXFKEY_CP_PICTURE},
    {"content package system item", "060E2B34 01020101 0D010301 04010500", QXMXFKEY_UNKNOWN},
    {"system metadata pack", "060E2B34 02050101 0D010301 04010100", QXMXFKEY_SYSTEM_METADATA_PACK},
    {"package metadata set", "060E2B34 02430101 0D010301 04010201", QXMXFKEY_PACKAGE_METADATA_SET},
    {"descriptive metadata", "060E2B34 02530101 0D010401 01010100", QXMXFKEY_DESCRIPTIVE_METADATA},
    {"private label", "060E2B34 01010109 0E0E0101 11010100", QXMXFKEY_PRIVATE_1},
    {"private label of another registry version", "060E2B34 0101010D 0E0E0101 11010100",
     QXMXFKEY_PRIVATE_1},
    {"second private label", "060E2B34 01010109 0E0E0101 11010200", QXMXFKEY_PRIVATE_2},
    {"no SMPTE prefix", "060E2B35 02050101 0D010201 01020400", QXMXFKEY_UNKNOWN},
};

TEST(ClassifyMxfKey, TellsKeysApart) {
  for (const KeyCase& key : kKeys) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // wrong row.
    EXPECT_EQ(ClassifyMxfKey(Hex(key.key)), key.code) << key.name;
  }
}

TEST(ClassifyMxfKey, NeedsSixteenBytes) {
  const ByteVector header = Hex("060E2B34 02050101 0D010201 01020400");
  // The full key is a header partition in the table above, so the missing last byte alone makes
  // this unknown.
  EXPECT_EQ(ClassifyMxfKey(Bytes(header).first(15)), QXMXFKEY_UNKNOWN);
  EXPECT_EQ(ClassifyMxfKey({}), QXMXFKEY_UNKNOWN);
}

TEST(MatchMxfLabelPattern, ComparesAtTheGivenIndex) {
  const ByteVector key = Hex("060E2B34 02050101 0D010201 01020400");
  // The first pattern byte is the index and the rest are the bytes expected from there: 0E is 14,
  // and bytes 14 and 15 of the key are 04 00.
  EXPECT_TRUE(MatchMxfLabelPattern(key, Hex("0E 0400")));
  EXPECT_FALSE(MatchMxfLabelPattern(key, Hex("0E 0401")));
  EXPECT_FALSE(MatchMxfLabelPattern(key, Hex("0F 0000")));  // Runs past the key.
  // A pattern with an index but no bytes to compare counts as no match, not as a trivial match.
  EXPECT_FALSE(MatchMxfLabelPattern(key, Hex("00")));
}

}  // namespace
}  // namespace qx
