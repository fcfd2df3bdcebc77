/*
 * Turns a 16-byte MXF key into a QXMXFKEY code. ClassifyMxfKey checks the length and the SMPTE
 * start, then tries the fill item, the labels with 0D 01 in bytes 8 and 9, and a private family.
 * ClassifyMxfLabel splits the 0D 01 labels into essence elements, partition packs, structural sets
 * and other groups. The helpers index key bytes up to 15 without a check of their own, so they
 * rely on the length test in ClassifyMxfKey. No state is kept between calls, and a key that fits
 * nowhere gives QXMXFKEY_UNKNOWN.
 */
#include "filedemux/mxf/mxf_key.h"

#include <algorithm>

#include "base/lookup.h"

namespace qx {
namespace {

// Each pattern begins with the index of the key byte at which its other bytes stand.
constexpr uint8_t kSmpteLabel[] = {0, 0x06, 0x0E, 0x2B, 0x34};
// The leading 4 is a position, not a key byte: bytes 4, 5 and 6 must be 01 01 01.
constexpr uint8_t kDictionaryV1[] = {4, 0x01, 0x01, 0x01};
constexpr uint8_t kGroupV1[] = {4, 0x01, 0x02, 0x01};
constexpr uint8_t kFillItem[] = {8, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
// Covers bytes 10 to 13, which leaves byte 14 to name the set.
constexpr uint8_t kStructuralSet[] = {10, 0x01, 0x01, 0x01, 0x01};
constexpr uint8_t kSystemScheme[] = {10, 0x03, 0x01, 0x04, 0x01};
// Byte 7, the registry version, is left out of every pattern (SMPTE ST 298).
constexpr uint8_t kPrivateFamily[] = {8, 0x0E, 0x0E, 0x01, 0x01, 0x11, 0x01};

// Key byte 14 of the structural metadata sets whose byte 5 is 0x53 (2-byte local tags).
struct SetCode {
  uint8_t byte14;
  QXMXFKEY code;
};
// A byte 14 without a row here is still reported, as QXMXFKEY_METADATA_SET.
constexpr SetCode kSetCodes[] = {
    {0x09, QXMXFKEY_FILLER},
    {0x0F, QXMXFKEY_SEQUENCE},
    {0x11, QXMXFKEY_SOURCE_CLIP},
    {0x14, QXMXFKEY_TIMECODE_COMPONENT},
    {0x18, QXMXFKEY_CONTENT_STORAGE},
    {0x23, QXMXFKEY_ESSENCE_CONTAINER_DATA},
    {0x25, QXMXFKEY_FILE_DESCRIPTOR},
    {0x27, QXMXFKEY_GENERIC_PICTURE_DESCRIPTOR},
    {0x28, QXMXFKEY_CDCI_DESCRIPTOR},
    {0x29, QXMXFKEY_RGBA_DESCRIPTOR},
    {0x2F, QXMXFKEY_PREFACE},
    {0x30, QXMXFKEY_IDENTIFICATION},
    {0x32, QXMXFKEY_NETWORK_LOCATOR},
    {0x33, QXMXFKEY_TEXT_LOCATOR},
    {0x36, QXMXFKEY_MATERIAL_PACKAGE},
    {0x37, QXMXFKEY_SOURCE_PACKAGE},
    {0x39, QXMXFKEY_EVENT_TRACK},
    {0x3A, QXMXFKEY_STATIC_TRACK},
    {0x3B, QXMXFKEY_TIMELINE_TRACK},
    {0x41, QXMXFKEY_DM_SEGMENT},
    {0x42, QXMXFKEY_GENERIC_SOUND_DESCRIPTOR},
    {0x43, QXMXFKEY_GENERIC_DATA_DESCRIPTOR},
    {0x44, QXMXFKEY_MULTIPLE_DESCRIPTOR},
    {0x45, QXMXFKEY_DM_SOURCE_CLIP},
    {0x47, QXMXFKEY_AES3_DESCRIPTOR},
    {0x48, QXMXFKEY_WAVE_DESCRIPTOR},
    {0x51, QXMXFKEY_MPEG_VIDEO_DESCRIPTOR},
    {0x5C, QXMXFKEY_ANC_DATA_DESCRIPTOR},
    {0x60, QXMXFKEY_PACKAGE_MARKER},
    {0x61, QXMXFKEY_APPLICATION_PLUGIN},
    {0x62, QXMXFKEY_APPLICATION_REFERENCED},
    {0x67, QXMXFKEY_CONTAINER_CONSTRAINTS},
    {0x6E, QXMXFKEY_AVC_SUBDESCRIPTOR},
};

// Key byte 12 of the essence elements of the generic container (SMPTE ST 379-1) and of the
// content packages that came before it.
struct ElementCode {
  uint8_t byte12;
  QXMXFKEY code;
};
constexpr ElementCode kElementCodes[] = {
    {0x05, QXMXFKEY_CP_PICTURE},  {0x06, QXMXFKEY_CP_SOUND}, {0x07, QXMXFKEY_CP_DATA},
    {0x15, QXMXFKEY_GC_PICTURE},  {0x16, QXMXFKEY_GC_SOUND}, {0x17, QXMXFKEY_GC_DATA},
    {0x18, QXMXFKEY_GC_COMPOUND},
};

// N is deduced from the array, so the pattern's length includes its index byte: kGroupV1 arrives
// as four bytes, of which three are compared.
template <size_t N>
bool Matches(Bytes key, const uint8_t (&pattern)[N]) {
  return MatchMxfLabelPattern(key, pattern);
}

// Partition packs, the primer, the index table segment and the random index pack: key bytes
// 10-12 are 02 01 01 and byte 15 is 00.
QXMXFKEY ClassifyPartitionPack(Bytes key) {
  const uint8_t kind = key[13];
  const uint8_t status = key[14];
  // Comes before the test of byte 5 because an index segment is coded as a local set and does not
  // carry the 0x05 of the packs below. After that test it would be reported as unknown.
  if (kind == 0x10 && status == 0x01) return QXMXFKEY_INDEX_SEGMENT;
  if (key[5] != 0x05) return QXMXFKEY_UNKNOWN;
  // The four states are open and closed, each incomplete or complete. The even values 2 and 4 are
  // the closed ones, which is why the footer accepts just those.
  const bool open_or_closed = status >= 0x01 && status <= 0x04;
  switch (kind) {
    case 0x02: return open_or_closed ? QXMXFKEY_HEADER_PARTITION : QXMXFKEY_UNKNOWN;
    case 0x03: return open_or_closed ? QXMXFKEY_BODY_PARTITION : QXMXFKEY_UNKNOWN;
    // A footer partition is never open.
    case 0x04:
      return status == 0x02 || status == 0x04 ? QXMXFKEY_FOOTER_PARTITION : QXMXFKEY_UNKNOWN;
    case 0x05: return status == 0x01 ? QXMXFKEY_PRIMER : QXMXFKEY_UNKNOWN;
    case 0x11: return status == 0x01 ? QXMXFKEY_RANDOM_INDEX_PACK : QXMXFKEY_UNKNOWN;
    default: return QXMXFKEY_UNKNOWN;
  }
}

QXMXFKEY ClassifyStructuralSet(Bytes key) {
  const uint8_t set = key[14];
  if (key[5] == 0x53) {
    const SetCode* row = FindRow(kSetCodes, &SetCode::byte14, set);
    // A missing row is not an error: the key has already matched the structural set pattern, so it
    // is metadata of a kind that has no code of its own.
    return row ? row->code : QXMXFKEY_METADATA_SET;
  }
  if (key[5] == 0x13) {  // Sets with 1-byte tags.
    switch (set) {
      case 0x09: return QXMXFKEY_FILLER;
      case 0x60: return QXMXFKEY_PACKAGE_MARKER;
      case 0x61: return QXMXFKEY_APPLICATION_PLUGIN;
      case 0x62: return QXMXFKEY_APPLICATION_REFERENCED;
      default: return QXMXFKEY_METADATA_SET;
    }
  }
  return QXMXFKEY_UNKNOWN;
}

// Takes the groups that the partition and structural tests did not claim. The two families here
// cannot overlap, since byte 10 is 03 for the system scheme and 04 for descriptive metadata.
QXMXFKEY ClassifyOtherGroup(Bytes key) {
  if (Matches(key, kSystemScheme)) {
    if (key[5] == 0x05) {
      return key[14] == 0x01 && key[15] == 0x00 ? QXMXFKEY_SYSTEM_METADATA_PACK : QXMXFKEY_UNKNOWN;
    }
    if (key[5] == 0x43) return key[14] == 0x02 ? QXMXFKEY_PACKAGE_METADATA_SET : QXMXFKEY_UNKNOWN;
    return QXMXFKEY_UNKNOWN;
  }
  // Bytes 12 to 15 are not looked at, so the descriptive schemes share one code.
  const bool descriptive = (key[5] == 0x05 || key[5] == 0x53) && key[10] == 0x04 && key[11] == 0x01;
  return descriptive ? QXMXFKEY_DESCRIPTIVE_METADATA : QXMXFKEY_UNKNOWN;
}

// Labels registered under "MXF" (key bytes 8 and 9 = 0D 01).
QXMXFKEY ClassifyMxfLabel(Bytes key) {
  // Must precede the test of byte 4 below: essence elements have 01 there and would be turned
  // away. With bytes 10 to 12 = 03 01 15 the row gives QXMXFKEY_GC_PICTURE.
  if (key[10] == 0x03 && key[11] == 0x01 && Matches(key, kGroupV1)) {
    const ElementCode* row = FindRow(kElementCodes, &ElementCode::byte12, key[12]);
    return row ? row->code : QXMXFKEY_UNKNOWN;
  }
  // Groups: byte 4 = 02 (sets and packs), byte 6 = 01 (registry version).
  if (key[4] != 0x02 || key[6] != 0x01) return QXMXFKEY_UNKNOWN;
  const bool pack = key[10] == 0x02 && key[11] == 0x01 && key[12] == 0x01;
  // A pack whose byte 15 is not 00 falls through to ClassifyOtherGroup, which answers unknown
  // because byte 10 is 02.
  if (pack && key[15] == 0x00) return ClassifyPartitionPack(key);
  if (key[15] == 0x00 && Matches(key, kStructuralSet)) return ClassifyStructuralSet(key);
  return ClassifyOtherGroup(key);
}

}  // namespace

bool MatchMxfLabelPattern(Bytes key, Bytes pattern) {
  // An empty pattern has no index byte to read, and one with the index alone would compare
  // nothing.
  if (pattern.size() < 2) return false;
  const Bytes bytes = pattern.subspan(1);
  // The range test must stay in front of the comparison, as taking a subspan beyond the end of the
  // key is undefined.
  return Holds(key, pattern[0], bytes.size()) &&
         std::ranges::equal(key.subspan(pattern[0], bytes.size()), bytes);
}

QXMXFKEY ClassifyMxfKey(Bytes key) {
  if (key.size() < kMxfKeySize || !Matches(key, kSmpteLabel)) return QXMXFKEY_UNKNOWN;
  key = key.first(kMxfKeySize);
  // Fill, MXF and private keys differ in byte 8 (03, 0D, 0E), so no key can pass two of these
  // tests.
  if (Matches(key, kDictionaryV1) && Matches(key, kFillItem)) return QXMXFKEY_FILL;
  if (key[8] == 0x0D && key[9] == 0x01) return ClassifyMxfLabel(key);
  if (Matches(key, kDictionaryV1) && Matches(key, kPrivateFamily)) {
    if (key[14] == 0x01) return QXMXFKEY_PRIVATE_1;
    if (key[14] == 0x02) return QXMXFKEY_PRIVATE_2;
  }
  return QXMXFKEY_UNKNOWN;
}

}  // namespace qx
