#include "esparse/audio/truehd.h"

#include <algorithm>

#include "base/lookup.h"

namespace qx {
namespace {

constexpr uint32_t kMajorSyncPrefix = 0xF8726F;
constexpr uint8_t kTrueHdSync = 0xBA;
constexpr uint8_t kMlpSync = 0xBB;
constexpr size_t kMajorSyncFields = 8;  // The sync word and format_info.

struct Arrangement {
  uint32_t code;  // The channel assignment or arrangement as coded.
  uint8_t layout;
  bool lfe;
  uint8_t channels;
};

// The 8-channel presentation assignments of TrueHD that are reported.
constexpr Arrangement kTrueHdAssignments[] = {
    {1, 2, false, 2},  {2, 1, false, 1},  {3, 3, false, 3},   {5, 2, true, 3},
    {7, 3, true, 4},   {9, 6, false, 4},  {11, 7, false, 5},  {13, 6, true, 5},
    {15, 7, true, 6},  {23, 7, true, 6},  {27, 18, false, 7}, {31, 18, true, 8},
    {47, 18, true, 8}, {79, 18, true, 8}, {75, 16, false, 7}, {143, 16, true, 7},
};

// The WAVE speaker positions of the 13-bit assignment, one bit a channel or a pair, from bit 0:
// L R, C, LFE, Ls Rs, Lvh Rvh, Lc Rc, Lrs Rrs, Cs, Ts, Lsd Rsd, Lw Rw, Cvh, LFE2 (0 where WAVE has
// no position). Ls Rs move to the sides when Lrs Rrs or Cs are behind them.
constexpr uint32_t kAssignmentSpeakers[] = {0x3,   0x4,   0x8, 0x30, 0x5000, 0xC0, 0x30,
                                            0x100, 0x800, 0,   0,    0x2000, 0};
constexpr uint32_t kAssignmentSurround = 1U << 3;
constexpr uint32_t kAssignmentRear = 3U << 6;

// MLP channel_arrangement 0 to 20.
constexpr Arrangement kMlpArrangements[] = {
    {0, 1, false, 1}, {1, 2, false, 2}, {2, 4, false, 3}, {3, 6, false, 4},  {4, 2, true, 3},
    {5, 4, true, 4},  {6, 6, true, 5},  {7, 3, false, 3}, {8, 5, false, 4},  {9, 7, false, 5},
    {10, 3, true, 4}, {11, 5, true, 5}, {12, 7, true, 6}, {13, 5, false, 4}, {14, 7, false, 5},
    {15, 3, true, 4}, {16, 5, true, 5}, {17, 7, true, 6}, {18, 6, true, 5},  {19, 7, false, 5},
    {20, 7, true, 6},
};

struct RateCode {
  uint32_t rate;
  uint32_t samples;  // Per access unit.
};

// audio_sampling_frequency: the 48 kHz and 44.1 kHz families at one, two and four times.
RateCode SamplingFrequency(uint32_t code) {
  switch (code) {
    case 0: return {48000, 40};
    case 1: return {96000, 80};
    case 2: return {192000, 160};
    case 8: return {44100, 40};
    case 9: return {88200, 80};
    case 10: return {176400, 160};
    default: return {0, 0};
  }
}

}  // namespace

size_t FindTrueHdMajorSync(Bytes data, size_t from) {
  from = std::max(from, kTrueHdAccessUnitHeaderSize);
  static constexpr uint8_t kPrefix[] = {0xF8, 0x72, 0x6F};
  for (size_t at = FindBytes(data, kPrefix, from); at != kNotFound;
       at = FindBytes(data, kPrefix, at + 1)) {
    const uint8_t kind = U8At(data, at + 3);
    if (kind == kTrueHdSync || kind == kMlpSync) return at;
  }
  return kNotFound;
}

bool ParseTrueHdMajorSync(Bytes accessUnit, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                          uint32_t* accessUnitBytes) {
  info = {};
  detail = {};
  const Bytes sync = Tail(accessUnit, kTrueHdAccessUnitHeaderSize);
  if (sync.size() < kMajorSyncFields || U24At(sync, 0) != kMajorSyncPrefix) return false;

  const Arrangement* arrangement = nullptr;
  uint32_t rateCode = 0;
  if (sync[3] == kTrueHdSync) {
    rateCode = sync[4] >> 4;
    const uint32_t assignment = (sync[6] & 31U) << 8 | sync[7];
    arrangement = FindRow(kTrueHdAssignments, &Arrangement::code, assignment);
    detail.m_dwChannelMask =
        WaveChannelMask(assignment, kAssignmentSpeakers, kAssignmentSurround, kAssignmentRear);
  } else if (sync[3] == kMlpSync) {
    rateCode = sync[5] >> 4;
    arrangement = FindRow(kMlpArrangements, &Arrangement::code, sync[7] & 31U);
  }
  const RateCode rate = SamplingFrequency(rateCode);
  if (!arrangement || rate.rate == 0) {
    detail = {};
    return false;
  }

  info.m_nChannels = arrangement->channels;
  info.m_nSampleRate = rate.rate;
  // access_unit_length counts 16-bit words, and an access unit lasts `samples` samples.
  const uint32_t unitBytes = (U16At(accessUnit, 0) & 0x0FFFU) * 2;
  info.m_nBytesPerSec = static_cast<uint32_t>(uint64_t{unitBytes} * rate.rate / rate.samples);
  detail.m_nAcmod = arrangement->layout;
  detail.m_bLfe = arrangement->lfe;
  if (accessUnitBytes) *accessUnitBytes = arrangement->channels * 3U * rate.samples;
  return true;
}

}  // namespace qx
