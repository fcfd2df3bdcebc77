#include "esparse/audio/ac3.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "esparse/audio/get_bits.h"

namespace qx {
namespace {

// A/52 Table 5.18: nominal kbit/s by frmsizecod / 2.
constexpr std::array<uint16_t, 19> kNominalRates = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr uint32_t kFrmsizecodCount = 38;
constexpr uint32_t kSamplesPerBlock = 256;
constexpr uint32_t kAc3Samples = 1536;

// A/52 Table 5.8: channels by acmod, 1+1 counted as two.
constexpr std::array<uint8_t, 8> kAcmodChannels = {2, 1, 2, 3, 3, 4, 4, 5};

// The first bytes of a sync frame in stream order, whichever order the file has them in; zeros
// past the end of `data`.
template <size_t kSize = kAc3HeaderSize>
std::array<uint8_t, kSize> SyncFrameHeader(Bytes data) {
  std::array<uint8_t, kSize> bytes{};
  const bool swapped = U8At(data, 0) == 0x77;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = U8At(data, swapped ? i ^ 1 : i);
  return bytes;
}

// A/52 5.3.2 (bsi): lfeon follows the mix levels and dsurmod that acmod brings, in the byte that
// begins with acmod.
bool Ac3Lfe(uint32_t acmod, uint8_t acmodByte) {
  if (acmod == 5 || acmod == 7) return (acmodByte & 0x01) != 0;
  if (acmod >= 2) return (acmodByte & 0x04) != 0;
  return (acmodByte & 0x10) != 0;
}

// The frame size in 16-bit words (A/52 Table 5.18): the 44.1 kHz frames of odd codes carry one
// word more.
uint32_t Ac3FrameWords(uint32_t fscod, uint32_t frmsizecod) {
  const uint32_t kbps = kNominalRates[frmsizecod / 2];
  switch (fscod) {
    case 0: return kbps * 2;
    case 1: return kbps * 960 / 441 + (frmsizecod & 1);
    default: return kbps * 3;
  }
}

void SetChannels(uint32_t acmod, bool lfe, AudioHeaderInfo& info, AudioHeaderDetail& detail) {
  detail.m_nAcmod = acmod;
  detail.m_bLfe = lfe;
  info.m_nChannels = kAcmodChannels[acmod] + (lfe ? 1 : 0);
}

bool ParseAc3(const std::array<uint8_t, kAc3HeaderSize>& bytes, AudioHeaderInfo& info,
              AudioHeaderDetail& detail, uint32_t& frameWords) {
  static constexpr uint32_t kRates[] = {48000, 44100, 32000};
  const uint32_t fscod = bytes[4] >> 6;
  const uint32_t frmsizecod = bytes[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= kFrmsizecodCount) return false;
  info.m_nSampleRate = kRates[fscod];
  info.m_nBytesPerSec = kNominalRates[frmsizecod / 2] * 125U;
  frameWords = Ac3FrameWords(fscod, frmsizecod);
  const uint32_t acmod = bytes[6] >> 5;
  SetChannels(acmod, Ac3Lfe(acmod, bytes[6]), info, detail);
  info.m_nFrameBytes = info.m_nBytesPerSec * kAc3Samples / info.m_nSampleRate;
  return true;
}

// numblkscod, or six blocks at the reduced rates.
uint32_t Eac3Blocks(const std::array<uint8_t, kAc3HeaderSize>& bytes) {
  static constexpr uint32_t kBlocks[] = {1, 2, 3, 6};
  return bytes[4] >> 6 == 3 ? 6 : kBlocks[(bytes[4] >> 4) & 3];
}

// A/52 Annex E, E.1.2.1 and E.1.2.2: the frame states its own size, and fscod 3 marks the reduced
// rates, which always have six blocks.
bool ParseEac3(const std::array<uint8_t, kAc3HeaderSize>& bytes, AudioHeaderInfo& info,
               AudioHeaderDetail& detail, uint32_t& frameWords) {
  static constexpr uint32_t kRates[] = {48000, 44100, 32000};
  static constexpr uint32_t kReducedRates[] = {24000, 22050, 16000};
  frameWords = (uint32_t{bytes[2] & 0x07U} << 8 | bytes[3]) + 1;
  const uint32_t fscod = bytes[4] >> 6;
  const uint32_t fscod2 = (bytes[4] >> 4) & 3;
  if (fscod == 3 && fscod2 == 3) return false;
  info.m_nSampleRate = fscod == 3 ? kReducedRates[fscod2] : kRates[fscod];
  const uint32_t blocks = Eac3Blocks(bytes);
  const uint32_t frameBytes = frameWords * 2;
  info.m_nBytesPerSec = frameBytes * info.m_nSampleRate / (blocks * kSamplesPerBlock);
  info.m_nFrameBytes = frameBytes * 6 / blocks;
  SetChannels((bytes[4] >> 1) & 7, (bytes[4] & 1) != 0, info, detail);
  return true;
}

// A/52 Annex E, E.1.2.2 and Table E2.5: the channel locations of a substream, numbered as the
// bits of chanmap from its most significant: L, C, R, Ls, Rs, Lc Rc, Lrs Rrs, Cs, Ts, Lsd Rsd,
// Lw Rw, Lvh Rvh, Cvh, Lts Rts, LFE2, LFE.
constexpr uint32_t kChanmapBits = 16;
constexpr uint32_t kLocationLfe = 15;
constexpr uint32_t kPairLocations = 1U << 5 | 1U << 6 | 1U << 9 | 1U << 10 | 1U << 11 | 1U << 13;
// The WAVE positions of the locations (0 where WAVE has none); Ls and Rs move to the sides when
// Lrs Rrs or Cs are behind them.
constexpr uint32_t kLocationSpeakers[kChanmapBits] = {
    0x1, 0x4, 0x2, 0x10, 0x20, 0xC0, 0x30, 0x100, 0x800, 0, 0, 0x5000, 0x2000, 0, 0, 0x8};
constexpr uint32_t kSurroundLocations = 1U << 3 | 1U << 4;
constexpr uint32_t kRearLocations = 1U << 6 | 1U << 7;

// The locations of an acmod (A/52 Table 5.8; 1+1 as L R, the single surround as Cs) and lfeon.
uint32_t AcmodLocations(uint32_t acmod, bool lfe) {
  enum : uint32_t { L = 1, C = 2, R = 4, Ls = 8, Rs = 16, Cs = 128 };
  static constexpr uint32_t kAcmod[] = {
      L | R, C, L | R, L | C | R, L | R | Cs, L | C | R | Cs, L | R | Ls | Rs, L | C | R | Ls | Rs};
  return kAcmod[acmod & 7] | (lfe ? 1U << kLocationLfe : 0);
}

uint32_t LocationChannels(uint32_t locations) {
  return static_cast<uint32_t>(std::popcount(locations) +
                               std::popcount(locations & kPairLocations));
}

// What the substreams after an independent one need: the E-AC-3 bit stream information up to
// chanmap (A/52 Annex E, E.1.2.2).
struct Eac3Substream {
  uint32_t strmtyp = 0;
  uint32_t frameBytes = 0;
  uint32_t bytesPerSecond = 0;
  uint32_t locations = 0;  // From chanmap, or from acmod and lfeon without it.
};

// The bit stream information up to chanmap (A/52 Annex E, E.1.2.2): the bytes that hold it at
// the most.
constexpr size_t kEac3ChanmapBytes = 12;
constexpr int kMostDependentSubstreams = 8;  // substreamid has three bits.

std::optional<Eac3Substream> ReadEac3Substream(Bytes data) {
  if (data.size() < kAc3HeaderSize || !IsAc3Sync(data)) return std::nullopt;
  const auto header = SyncFrameHeader(data);
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t words = 0;
  if (!IsEac3Bsid(header[5] >> 3) || !ParseEac3(header, info, detail, words)) return std::nullopt;
  Eac3Substream substream;
  substream.strmtyp = header[2] >> 6;
  substream.frameBytes = words * 2;
  substream.bytesPerSecond = info.m_nBytesPerSec;
  substream.locations = AcmodLocations(detail.m_nAcmod, detail.m_bLfe);
  if (substream.strmtyp != 1) return substream;

  const auto bytes = SyncFrameHeader<kEac3ChanmapBytes>(data);
  BitReader bits(Bytes(bytes).first(std::min(data.size(), bytes.size())));
  bits.SkipBits(16 + 2 + 3 + 11 + 2 + 2 + 3 + 1 + 5);  // syncword .. bsid
  bits.SkipBits(5);                                    // dialnorm
  if (bits.GetBits(1)) bits.SkipBits(8);               // compre, compr
  if (detail.m_nAcmod == 0) {
    bits.SkipBits(5);                       // dialnorm2
    if (bits.GetBits(1)) bits.SkipBits(8);  // compr2e, compr2
  }
  if (bits.GetBits(1)) {  // chanmape
    const uint32_t chanmap = bits.GetBits(kChanmapBits);
    substream.locations = 0;
    for (uint32_t location = 0; location < kChanmapBits; ++location) {
      if (chanmap >> (kChanmapBits - 1 - location) & 1) substream.locations |= 1U << location;
    }
  }
  if (bits.Overran()) return std::nullopt;
  return substream;
}

// A/52 Annex E, E.3.8: the dependent substreams that follow an independent one carry the channels
// beyond its acmod (7.1 as 5.1 and a dependent Lrs Rrs), or replace some of them. They are added
// to the record's channels, byte rate and layout as far as `data` holds them.
void AddDependentSubstreams(Bytes data, uint32_t firstFrameBytes, AudioHeaderInfo& info,
                            AudioHeaderDetail& detail) {
  uint32_t locations = AcmodLocations(detail.m_nAcmod, detail.m_bLfe);
  int dependents = 0;
  for (uint64_t at = firstFrameBytes; at < data.size() && dependents < kMostDependentSubstreams;) {
    const std::optional<Eac3Substream> substream = ReadEac3Substream(data.subspan(at));
    if (!substream || substream->strmtyp != 1) break;
    ++dependents;
    locations |= substream->locations;
    info.m_nBytesPerSec += substream->bytesPerSecond;
    at += substream->frameBytes;
  }
  if (dependents == 0) return;
  info.m_nChannels = LocationChannels(locations);
  detail.m_bLfe = (locations >> kLocationLfe & 1) != 0;
  detail.m_dwChannelMask =
      WaveChannelMask(locations, kLocationSpeakers, kSurroundLocations, kRearLocations);
  // Channels whose positions WAVE cannot name: acmod alone no longer gives the layout.
  if (detail.m_dwChannelMask == 0) detail.m_nAcmod = 0;
}

}  // namespace

uint32_t Ac3ChannelCount(uint32_t acmod) { return acmod < 8 ? kAcmodChannels[acmod] : 0; }

uint32_t Ac3NominalBitRate(uint32_t rateCode) {
  return rateCode < kNominalRates.size() ? kNominalRates[rateCode] : 0;
}

bool IsAc3Sync(Bytes data, size_t offset) {
  const uint16_t word = U16At(data, offset);
  return word == 0x0B77 || word == 0x770B;
}

size_t FindAc3Sync(Bytes data, size_t from) {
  for (size_t i = from; data.size() >= 11 && i <= data.size() - 11; ++i) {
    if (IsAc3Sync(data, i)) return i;
  }
  return kNotFound;
}

bool ParseAc3Header(Bytes data, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                    uint32_t* frameWords) {
  info = {};
  detail = {};
  if (data.size() < kAc3HeaderSize || !IsAc3Sync(data)) return false;
  const auto bytes = SyncFrameHeader(data);
  detail.m_nBsid = static_cast<uint8_t>(bytes[5] >> 3);
  uint32_t words = 0;
  const bool parsed = IsEac3Bsid(detail.m_nBsid) ? ParseEac3(bytes, info, detail, words)
                                                 : ParseAc3(bytes, info, detail, words);
  if (!parsed) {
    info = {};
    detail = {};
    return false;
  }
  // An independent substream (or one converted from AC-3) may have dependent ones behind it.
  if (IsEac3Bsid(detail.m_nBsid) && bytes[2] >> 6 != 1) {
    AddDependentSubstreams(data, words * 2, info, detail);
  }
  if (frameWords) *frameWords = words;
  return true;
}

size_t Ac3ProgramExtent(Bytes data) {
  const std::optional<Eac3Substream> first = ReadEac3Substream(data);
  if (!first || first->strmtyp == 1) return kAc3HeaderSize;
  uint64_t at = first->frameBytes;
  for (int dependents = 0; dependents < kMostDependentSubstreams; ++dependents) {
    if (data.size() < at + kEac3ChanmapBytes) break;
    const std::optional<Eac3Substream> substream = ReadEac3Substream(data.subspan(at));
    if (!substream || substream->strmtyp != 1) break;
    at += substream->frameBytes;
  }
  return static_cast<size_t>(at + kEac3ChanmapBytes);
}

bool GetAc3FrameDuration(Bytes data, uint32_t& duration, uint32_t* frameBytes) {
  const size_t sync = FindAc3Sync(data);
  if (sync == kNotFound) return false;
  const Bytes frame = data.subspan(sync);
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t words = 0;
  if (!ParseAc3Header(frame, info, detail, &words) || words == 0) return false;
  const uint32_t samples = IsEac3Bsid(detail.m_nBsid)
                               ? Eac3Blocks(SyncFrameHeader(frame)) * kSamplesPerBlock
                               : kAc3Samples;
  if (frameBytes) *frameBytes = 2 * words;
  duration = static_cast<uint32_t>(uint64_t{samples} * 10'000'000 / info.m_nSampleRate);
  return true;
}

}  // namespace qx
