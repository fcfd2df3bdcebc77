// The limits check: whether the video fits a row of a built-in table of delivery limits.
#include <array>

#include "base/arithmetic.h"
#include "detect/limits.h"
#include "detect/media_detect.h"

namespace qx {
namespace {

// As an H.264 bit rate this value also marks a table slot that was never filled.
constexpr uint32_t kNoLimit = UINT32_MAX;

// The defaults describe a codec that a row leaves out: mode 0 matches neither of the modes that
// can be asked for.
struct CodecLimits {
  uint32_t maxBitRate = kNoLimit;  // bit/s
  uint32_t maxWidth = kNoLimit;
  uint32_t maxHeight = kNoLimit;
  uint32_t maxLevel = kNoLimit;  // For VP9, the HDR allowance: 2 allowed, 0 not.
  uint32_t mode = 0;             // 1 or 2; 0 when the codec is not allowed.
  uint32_t maxKeyFrameIntervalMs = kNoLimit;
};

struct LimitsRow {
  CodecLimits h264, hevc, vp9;

  // A row whose H.264 bit rate is unbounded is not part of the table.
  constexpr bool IsDefined() const { return h264.maxBitRate != kNoLimit; }
};

constexpr uint32_t kGroups = 4, kVariants = 2, kLevels = 5;

// All three numbers count from 1 and must be in range already. Group 1, variant 1, level 1 gives
// 0, where the unsigned 2 - 3 wraps and adding the variant brings it back. Group 4, variant 2,
// level 5 gives 7 * 5 + 4 = 39, the last slot.
constexpr size_t RowIndex(uint32_t group, uint32_t variant, uint32_t level) {
  return (2 * group - 3 + variant) * kLevels + (level - 1);
}

constexpr CodecLimits Allow(uint32_t bitRate, uint32_t width, uint32_t height, uint32_t level,
                            uint32_t mode) {
  return {bitRate, width, height, level, mode, 5000};
}

// The row is stored for each level from firstLevel to lastLevel, both included.
struct DefinedRow {
  uint32_t group, variant, firstLevel, lastLevel;
  LimitsRow row;
};

constexpr uint32_t kVp9HdrAllowed = 2, kVp9SdrOnly = 0;

// Group 1 with variant 2 and group 2 with variant 1 have no rows, so no video fits there. The same
// holds for group 1, variant 1 at level 1, as nothing lies below it.
constexpr DefinedRow kDefinedRows[] = {
    {1, 1, 2, 2, {Allow(6'000'000, 1920, 1280, 40, 2)}},
    {1, 1, 3, 3, {Allow(15'000'000, 1920, 1280, 40, 1)}},
    {1, 1, 4, 4, {Allow(15'000'000, 1920, 1280, 42, 1), Allow(15'000'000, 1920, 1280, 42, 1)}},
    {1, 1, 5, 5, {Allow(60'000'000, 3840, 2160, 52, 1), Allow(60'000'000, 3840, 2160, 52, 1)}},
    {2, 2, 1, 1, {Allow(6'000'000, 1920, 1920, 41, 2)}},
    {2, 2, 2, 2, {Allow(10'000'000, 1920, 1920, 41, 2)}},
    {2,
     2,
     3,
     3,
     {Allow(10'000'000, 1920, 1920, 41, 2), Allow(40'000'000, 3840, 2160, 51, 1),
      Allow(40'000'000, 3840, 2160, kVp9HdrAllowed, 1)}},
    {3, 1, 1, 3, {Allow(10'000'000, 1920, 1280, 40, 2)}},
    {3,
     1,
     4,
     4,
     {Allow(10'000'000, 1920, 1280, 42, 2), Allow(40'000'000, 3840, 2160, 51, 2),
      Allow(40'000'000, 3840, 2160, kVp9SdrOnly, 1)}},
    {3,
     1,
     5,
     5,
     {Allow(10'000'000, 1920, 1280, 42, 2), Allow(40'000'000, 3840, 2160, 51, 2),
      Allow(40'000'000, 3840, 2160, kVp9HdrAllowed, 1)}},
    {3, 2, 1, 4, {Allow(6'000'000, 1920, 1280, 40, 2)}},
    {4, 1, 1, 1, {Allow(20'000'000, 1920, 1080, 40, 2)}},
    {4,
     1,
     2,
     2,
     {Allow(20'000'000, 1920, 1080, 40, 2), Allow(25'000'000, 3840, 2160, 50, 2),
      Allow(25'000'000, 3840, 2160, kVp9SdrOnly, 1)}},
    {4,
     1,
     3,
     3,
     {Allow(20'000'000, 3840, 2160, 41, 2), Allow(35'000'000, 3840, 2160, 50, 2),
      Allow(35'000'000, 3840, 2160, kVp9HdrAllowed, 1)}},
    {4, 2, 1, 1, {Allow(20'000'000, 1920, 1080, 40, 2)}},
    {4, 2, 2, 2, {Allow(20'000'000, 1920, 1080, 40, 2), Allow(25'000'000, 1920, 1080, 40, 2)}},
};

// Slots that no entry names keep the default row, which IsDefined tells apart by its unbounded
// H.264 bit rate. Where entries overlap, the later one wins.
constexpr auto kLimitsTable = [] {
  std::array<LimitsRow, size_t{kGroups} * kVariants * kLevels> table{};
  for (const DefinedRow& defined : kDefinedRows) {
    for (uint32_t level = defined.firstLevel; level <= defined.lastLevel; ++level) {
      table[RowIndex(defined.group, defined.variant, level)] = defined.row;
    }
  }
  return table;
}();
static_assert(kLimitsTable.size() == 40);

// The defined row of the selector's level, or of the nearest level below it in its block.
const LimitsRow* FindLimitsRow(const LimitsSelector& selector) {
  // For group 4, variant 1, level 5 the search passes levels 5 and 4 and returns the row of level
  // 3. It stops at level 1 and so never enters the block before.
  for (uint32_t level = selector.m_nLevelIndex; level >= 1; --level) {
    const LimitsRow& row = kLimitsTable[RowIndex(selector.m_nGroup, selector.m_nVariant, level)];
    if (row.IsDefined()) return &row;
  }
  return nullptr;
}

bool IsContainerAllowed(uint32_t mode, uint32_t group, QXFORMAT format) {
  // Any mode but 1 is treated as 2 here, which is why the caller checks the mode first.
  if (mode == 1) {
    return format == QXFORMAT_ISOBMFF || (group != 1 && format == QXFORMAT_WEBM);
  }
  return format == QXFORMAT_ISOBMFF || format == QXFORMAT_MATROSKA;
}

// HEVC profile codes of the main and main 10 profiles, in their two numberings.
bool IsHevcProfileAllowed(uint32_t profile, const LimitsSelector& selector) {
  if (profile == 4 || profile == 7) return true;
  const bool plainMainAllowed = !(selector.m_nGroup == 4 && selector.m_nVariant == 2);
  return plainMainAllowed && (profile == 5 || profile == 8);
}

// DCI 4K-wide pictures, either way round.
bool IsDciAspect(int64_t width, int64_t height) {
  // 4096 x 2160 matches, since 4096 * 135 and 2160 * 256 are both 552960. The products are 64-bit,
  // so large sizes do not overflow.
  return width * 256 == height * 135 || width * 135 == height * 256;
}

}  // namespace

// A video that does not fit is not an error: the call returns S_OK with 0 in the result. Error
// codes are for bad arguments and missing video information. The result becomes 1 only after the
// last test, so a new test can simply return early.
HRESULT CheckVideoLimits(const LimitsSelector& selector, const LimitsSubject& subject,
                         uint32_t mode, uint8_t* result) {
  if (!result) return E_INVALIDARG;
  *result = 0;
  if (mode != 1 && mode != 2) return E_INVALIDARG;
  if (!subject.video) return E_POINTER;
  // This must come before the row is looked up, because RowIndex does not check its arguments.
  if (selector.m_nGroup < 1 || selector.m_nGroup > kGroups || selector.m_nVariant < 1 ||
      selector.m_nVariant > kVariants || selector.m_nLevelIndex < 1 ||
      selector.m_nLevelIndex > kLevels) {
    return E_INVALIDARG;
  }

  const LimitsRow* row = FindLimitsRow(selector);
  if (!row || !IsContainerAllowed(mode, selector.m_nGroup, subject.format)) return S_OK;

  const VideoInfo& video = *subject.video;
  const CodecLimits* entry = nullptr;
  switch (video.m_nType) {
    case QXVIDEOTYPE_H264: entry = &row->h264; break;
    case QXVIDEOTYPE_HEVC: entry = &row->hevc; break;
    case QXVIDEOTYPE_VP9: entry = &row->vp9; break;
    default: return S_OK;
  }

  // Group 1 lets an H.264 video that meets the stricter mode pass the looser one too.
  const bool modeMatches =
      entry->mode == mode || (selector.m_nGroup == 1 && entry == &row->h264 && entry->mode == 1);
  // A codec that the row leaves out also ends here, by its mode 0.
  if (!modeMatches) return S_OK;

  if (entry == &row->h264) {
    if (video.m_nProfile > 2) return S_OK;  // Baseline, main or high.
  } else if (entry == &row->hevc) {
    if (subject.paramSetsInBand && mode == 1 && selector.m_nGroup <= 2) return S_OK;
    if (!IsHevcProfileAllowed(video.m_nProfile, selector)) return S_OK;
  } else {
    // For VP9 maxLevel is a flag and not a level, so subject.level is not compared with it.
    if (entry->maxLevel == kVp9SdrOnly && subject.hdr) return S_OK;
    if (entry->maxLevel != kVp9SdrOnly && entry->maxLevel != kVp9HdrAllowed) return S_OK;
  }

  // The field orders that the scans of ISO media files store fail here.
  if (video.m_nScanType != QXSCANTYPE_PROGRESSIVE) return S_OK;
  if (entry->maxBitRate != kNoLimit && video.m_nBitRate > entry->maxBitRate) return S_OK;
  const auto width = static_cast<int32_t>(video.m_nWidth);
  const auto height = static_cast<int32_t>(video.m_nHeight);
  // The sizes are signed so that 0 and negative values are refused before the unsigned
  // comparisons. Width and height are not swapped: 1080 x 1920 does not fit a row of 1920 x 1280.
  if (width < 1 || height < 1 || static_cast<uint32_t>(width) > entry->maxWidth ||
      static_cast<uint32_t>(height) > entry->maxHeight) {
    return S_OK;
  }

  if (entry == &row->h264) {
    // Up to 1920 wide, no more macroblocks than 1920 x 1088 holds.
    constexpr int64_t kMaxHdSamples = 2'088'960;
    // Width and height may each fit while the area does not: 1920 x 1280 is 2'457'600 samples and
    // fails, while 1632 x 1280 is exactly the limit and passes.
    if (entry->maxWidth <= 1920 && int64_t{width} * height > kMaxHdSamples) return S_OK;
    // Level 0 means that no level is known, and that does not pass.
    if (subject.level == 0 || subject.level > entry->maxLevel) return S_OK;
  } else if (entry == &row->hevc) {
    if (IsDciAspect(width, height)) return S_OK;
    // Both sizes must reach the bound, so 3840 x 1600 still passes although 3840 x 2160 does not.
    if (selector.m_nGroup == 3 && width >= 3840 && height >= 2160) return S_OK;
    if (subject.level == 0 || subject.level > entry->maxLevel) return S_OK;
  }

  const int64_t limitMs = selector.m_nMaxKeyFrameIntervalMs != 0
                              ? selector.m_nMaxKeyFrameIntervalMs
                              : int64_t{entry->maxKeyFrameIntervalMs};
  // The interval is in seconds and is cut to whole milliseconds: 5.0004 s counts as 5000 and
  // passes a limit of 5000. An interval of 0 skips the test.
  if (limitMs > 0 && subject.maxKeyFrameInterval > 0 &&
      Truncate<int64_t>(double{subject.maxKeyFrameInterval} * 1000) > limitMs) {
    return S_OK;
  }
  *result = 1;
  return S_OK;
}

}  // namespace qx

namespace qx {

HRESULT QXMediaDetect::CheckLimits(uint32_t mode, uint8_t* result) const {
  // The values are matched to the fields of LimitsSubject by position, so their order must follow
  // its declaration. Without video information the pointer is null, and the check returns
  // E_POINTER.
  const LimitsSubject subject{m_nFormat, m_pVideoInfo.get(),    m_nVideoLevel, m_bParamSetsInBand,
                              m_bHdr,    m_fMaxKeyFrameInterval};
  return CheckVideoLimits(m_limits, subject, mode, result);
}

}  // namespace qx
