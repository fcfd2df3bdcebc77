/*
 * Finds the first DTS core frame in a buffer and describes it together with the extension
 * substreams behind it. SetInput clears the state, then ParseFrame drives the rest: FindSync
 * locates a sync word, ScanFrame walks the frames and notes where components lie, ParseCoreHeader
 * reads the core fields, and ParseCoreExtensions looks for added channels, X96 and lossless audio.
 * The steps share m_core, m_substreams and the start positions, all counted from the start of the
 * buffer, so their order matters. HasX96 and SpeakerMask answer from that state and mean something
 * only after ParseFrame has accepted a frame. No audio is decoded.
 */
#include "esparse/audio/dts_stream_parser.h"

#include <algorithm>
#include <array>
#include <bit>

namespace qx {
namespace {

// The core sync word spread over 16-bit words that carry 14 bits each, sign-extended: the first 14
// bits of 7FFE8001 give 1FFF, the next 14 give 2800, which extends to E800. The 14-bit XCh sync
// below follows from 5A5A5A5A in the same way.
constexpr uint32_t kCoreSync14Bit = 0x1FFFE800;
constexpr uint32_t kSubstreamSync = 0x64582025;
constexpr uint32_t kXchSync = 0x5A5A5A5A;
constexpr uint32_t kXchSync14Bit = 0x1696E5A5;
constexpr uint32_t kX96Sync = 0x1D95F262;
constexpr uint32_t kXxchSync = 0x47004A03;
constexpr uint32_t kCoreSync = 0x7FFE8001;

// The smallest core frame (ETSI TS 102 114 5.3.1: FSIZE 95 and up, NBLKS 5 and up).
constexpr uint32_t kMinCoreFrameSize = 95;
constexpr uint32_t kMinCoreBlocks = 6;

// SFREQ (ETSI TS 102 114 Table 5-5); 0 is invalid.
constexpr std::array<uint32_t, 16> kCoreSampleRates = {0,     8000,  16000, 32000, 64000,  128000,
                                                       11025, 22050, 44100, 88200, 176400, 12000,
                                                       24000, 48000, 96000, 192000};

// RATE in kbit/s (Table 5-7); 29 to 31 are open.
constexpr std::array<uint32_t, 32> kCoreRates = {
    32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,  448,  512,  576, 640, 768,
    960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,   0,   0};

// nuMaxSampleRate of an asset (Table 7-10).
constexpr std::array<uint32_t, 16> kAssetSampleRates = {8000,  16000, 32000,  64000,  128000, 22050,
                                                        44100, 88200, 176400, 352800, 12000,  24000,
                                                        48000, 96000, 192000, 384000};

// Channels of each speaker activity mask bit (Table 7-12).
constexpr std::array<uint8_t, 16> kSpeakerMaskChannels = {1, 2, 2, 1, 1, 2, 2, 1,
                                                          1, 2, 2, 2, 1, 2, 1, 2};

// A `bits` of 0 marks a PCMR code without a resolution. `es` ends up as kDtsExtensionEs in
// ParseFrame when the frame has no substream, XCh or X96.
struct SourceResolution {
  uint32_t bits;
  bool es;
};

// PCMR (Table 5-18).
constexpr std::array<SourceResolution, 8> kSourceResolutions = {{{16, false},
                                                                 {16, true},
                                                                 {20, false},
                                                                 {20, true},
                                                                 {0, false},
                                                                 {24, true},
                                                                 {24, false},
                                                                 {0, false}}};

// Asset component mask bits (Table 7-19).
constexpr uint32_t kComponentCore = 0x10;
constexpr uint32_t kComponentXbr = 0x20;
constexpr uint32_t kComponentXxch = 0x40;
constexpr uint32_t kComponentX96 = 0x80;
constexpr uint32_t kComponentLbr = 0x100;
constexpr uint32_t kComponentXll = 0x200;

// The loudspeaker masks of the core's AMODE 0 to 9 (Table 5-4; the two-channel modes as L R, the
// single surround S as Cs) and of its LFE and XCh channels (Table 7-28).
constexpr std::array<uint32_t, 10> kAmodeSpeakers = {0x1, 0x2,  0x2,  0x2, 0x2,
                                                     0x3, 0x12, 0x13, 0x6, 0x7};
constexpr uint32_t kSpeakerLfe = 0x8;
constexpr uint32_t kSpeakerCs = 0x10;

// The XXCH frame header up to its first channel set's size (ETSI TS 102 114 8.3).
constexpr uint32_t kXxchHeaderFieldBits = 32 + 6 + 1 + 5 + 2 + 14;

// The order must match the component mask bits, because HasAssetComponent shifts kComponentCore by
// these values: kX96 is 3, and 0x10 << 3 is 0x80, kComponentX96.
enum Component : uint32_t { kInCore, kXbr, kXxch, kX96, kLbr, kXll, kReserved };

}  // namespace

// Call this before parsing a new frame: ParseFrame itself does not reset the flags and positions
// that an earlier frame left behind. The mode is ignored and the result is 0.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::SetInput(Bytes data, uint32_t /*mode*/) {
  this->SetData(data);
  this->SeekToByte(0);
  ResetState();
  return 0;
}

template <class Reader>
void CDTSStreamParser<Reader>::ResetState() {
  m_nFrameStart = 0;
  m_nScannedSize = 0;
  m_nFrameKind = kNone;
  m_b14Bit = false;
  m_core = {};
  m_bXch = m_bX96 = m_bXxch = m_bLossless = m_bLbr = false;
  m_nXchPosition = m_nX96Position = m_nExtensionChannels = 0;
  m_nXxchStart = m_nX96Start = m_nXbrStart = 0;
  m_substreams = {};
  m_bStaticFields = m_bMixMetadata = false;
  m_nMixConfigs = 0;
  m_aMixChannels = {};
}

// Counts channels rather than bits, since a bit may stand for a pair: 0x0F (C, L R, Ls Rs, LFE)
// gives 1 + 2 + 2 + 1 = 6. All 16 bits together give 25, so a count fits a single read of up to 32
// bits.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::CountSpeakerMaskChannels(uint32_t mask) {
  uint32_t channels = 0;
  for (size_t bit = 0; bit < kSpeakerMaskChannels.size(); ++bit) {
    if (mask >> bit & 1) channels += kSpeakerMaskChannels[bit];
  }
  return channels;
}

// ByteAt and WordAt take positions from the start of the buffer and leave the bit position alone,
// so the searches can look ahead without disturbing a read in progress.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::ByteAt(uint64_t position) const {
  return U8At(this->Data(), position);
}

template <class Reader>
uint32_t CDTSStreamParser<Reader>::WordAt(uint64_t position) const {
  return U32At(this->Data(), position);
}

// Returns the distance from `position`, not a buffer position, or all ones when no sync word is
// found; `kind` is written only on success. `size` is the end position in the buffer. A core sync
// word counts only when the header bits behind it agree, which weeds out chance matches in the
// payload.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::FindSync(uint32_t position, uint32_t size, uint32_t* kind) {
  for (uint64_t at = position; at + 4 <= size; ++at) {
    const uint32_t word = WordAt(at);
    if (word == kCoreSync) {
      if (at + 5 > size) break;
      if ((ByteAt(at + 4) & 0xFC) != 0xFC) continue;  // FTYPE 1 and the top of SHORT 31.
      *kind = kCore;
      return static_cast<uint32_t>(at - position);
    }
    if (word == kCoreSync14Bit) {
      if (at + 6 > size) break;
      // The third 14-bit word holds the last four sync bits 0001, FTYPE 1 and SHORT 31, so its
      // 16-bit form starts 07 Fx: 0x07 << 4 | 0xF is 0x7F.
      if ((ByteAt(at + 4) << 4 | ByteAt(at + 5) >> 4) != 0x7F) continue;
      m_b14Bit = true;
      *kind = kCore14Bit;
      return static_cast<uint32_t>(at - position);
    }
    if (word == kSubstreamSync) {
      *kind = kSubstream;
      return static_cast<uint32_t>(at - position);
    }
  }
  return ~uint32_t{0};
}

// Walks from the core at `start` over the substreams behind it until the next core frame, a second
// substream or the end of the data. It leaves the kinds found in m_nFrameKind, kNone meaning that
// the frame is to be rejected. `size` is again an end position, not a length.
template <class Reader>
void CDTSStreamParser<Reader>::ScanFrame(uint32_t start, uint32_t size, uint32_t kind) {
  m_nFrameStart = start;
  m_nFrameKind = kNone;
  if (kind != kCore) {
    // Only a core frame is ever handed to the parser; a substream alone is not described.
    return;
  }
  bool coreWalked = false;
  uint32_t substreamCount = 0;
  const Substream* first = nullptr;
  uint64_t firstHeaderEnd = 0;
  uint64_t at = start;
  while (at + 4 <= size) {
    const uint32_t word = WordAt(at);
    if (word == kCoreSync && (ByteAt(at + 4) & 0xFC) == 0xFC) {
      m_nFrameKind |= kCore;
      // The second core sync ends the frame, so the distance covers any padding between the frames
      // as well. m_nScannedSize stays 0 when the data ends first, and ParseFrame then falls back
      // on FSIZE.
      if (coreWalked) {
        m_nScannedSize = static_cast<uint32_t>(at - start);
        break;
      }
      // NBLKS and FSIZE, after SYNC, FTYPE, SHORT and CPF.
      this->SeekToByte(at);
      this->SkipBits(32 + 1 + 5 + 1);
      const uint32_t blocks = this->GetBits(7) + 1;
      // Too few blocks means the size field cannot be relied on to jump ahead, so the scan goes on
      // byte by byte. kCore is already set by then; ParseCoreHeader makes the same check and turns
      // the frame down.
      if (blocks < kMinCoreBlocks) {
        ++at;
        continue;
      }
      const uint32_t frameSize = this->GetBits(14) + 1;
      coreWalked = true;
      // Jumping over the whole frame keeps sync patterns inside its payload from being taken for
      // new frames.
      at += frameSize > kMinCoreFrameSize ? frameSize : 1;
      continue;
    }
    if (word == kSubstreamSync) {
      // The running count is passed as the expected index: the first substream behind the core
      // must carry index 0 and the second index 1.
      const uint32_t status = ParseSubstreamHeader(static_cast<uint32_t>(at), substreamCount,
                                                   (m_nFrameKind & kCore) != 0);
      // A wrong index rejects the whole frame, whereas a header that runs past the data only ends
      // the scan and leaves the core, and any substream read before, usable.
      if (status == kDtsBadSubstream) {
        m_nFrameKind = kNone;
        return;
      }
      if (status == kSubstreamCutOff) break;
      if (++substreamCount == 2) break;
      first = m_substreams.data();  // A substream behind a core has index 0.
      firstHeaderEnd = at + first->headerSize;
      m_nFrameKind |= kCore | kSubstream;
      at += first->frameSize;
      continue;
    }
    ++at;
  }

  // ETSI TS 102 114 7.5: the components of an asset follow the header in the order core, XBR,
  // XXCH, X96, LBR, XLL.
  if (first) {
    // Each size moves the position only when its component is present. With the substream at 1000,
    // a 40-byte header, a core component of 512 bytes and XXCH, m_nXxchStart becomes 1000 + 40 +
    // 512 = 1552.
    const AssetDescriptor& asset = first->asset;
    uint64_t position = firstHeaderEnd;
    if (asset.componentMask & kComponentCore) position += asset.coreSize;
    if (asset.componentMask & kComponentXbr) m_nXbrStart = static_cast<uint32_t>(position);
    if (asset.componentMask & kComponentXbr) position += asset.xbrSize;
    if (asset.componentMask & kComponentXxch) m_nXxchStart = static_cast<uint32_t>(position);
    if (asset.componentMask & kComponentXxch) position += asset.xxchSize;
    if (asset.componentMask & kComponentX96) m_nX96Start = static_cast<uint32_t>(position);
  }
}

// Reads from the current bit position, so the caller must first seek to the sync word. The fields
// gather in a local copy that replaces m_core only after every check has passed; a rejected header
// leaves m_core as it was.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::ParseCoreHeader() {
  // ETSI TS 102 114 5.3.1, frame header.
  CoreHeader core;
  if (this->GetBits(32) != kCoreSync) return kDtsNoCoreHeader;
  core.ftype = this->GetBits(1);
  core.shortFrame = this->GetBits(5);
  if (core.ftype != 1 || core.shortFrame != 31) return kDtsNoCoreHeader;
  core.cpf = this->GetBits(1);
  core.blocks = this->GetBits(7) + 1;
  core.frameSize = this->GetBits(14) + 1;
  // FindSync tests only the sync word, FTYPE and SHORT, so a false sync can still get this far;
  // the limits here and the SFREQ, LFF and VERNUM checks below sort more of them out.
  if (core.blocks < kMinCoreBlocks || core.frameSize < kMinCoreFrameSize) return kDtsNoCoreHeader;
  core.amode = this->GetBits(6);
  core.sampleRate = kCoreSampleRates[this->GetBits(4)];
  if (core.sampleRate == 0) return kDtsNoCoreHeader;
  core.rateKbps = kCoreRates[this->GetBits(5)];
  this->SkipBits(5);  // FixedBit, DYNF, TIMEF, AUXF, HDCD
  core.extAudioId = this->GetBits(3);
  core.extAudio = this->GetBits(1);
  this->SkipBits(1);  // ASPF
  core.lff = this->GetBits(2);
  if (core.lff == 3) return kDtsNoCoreHeader;
  core.lfe = core.lff != 0;
  this->SkipBits(1);                                   // HFLAG
  // HCRC is there only when CPF is set. Skipping it wrongly would shift every later field by 16
  // bits.
  if (core.cpf) this->SkipBits(16);                    // HCRC
  this->SkipBits(1);                                   // FILTS
  if (this->GetBits(4) >= 8) return kDtsNoCoreHeader;  // VERNUM
  this->SkipBits(2);                                   // CHIST
  core.pcmr = this->GetBits(3);
  core.sourceBits = kSourceResolutions[core.pcmr].bits;
  core.es = kSourceResolutions[core.pcmr].es;
  this->SkipBits(1 + 1 + 4);  // SUMF, SUMS, DIALNORM
  this->SkipBits(4);          // SUBFS, the first field of the primary audio coding header
  core.primaryChannels = this->GetBits(3) + 1;
  if (this->Overran()) return kDtsNoCoreHeader;
  core.totalChannels = core.primaryChannels;
  // The rate that the frame really takes up, unlike the nominal RATE: 1006 bytes with 16 blocks at
  // 48000 Hz give 1006 * 8 * 48000 / 512 = 754500 bit/s. The product needs 64 bits, as 16384 bytes
  // at 192000 Hz go past 32.
  core.bitRate =
      static_cast<uint32_t>(uint64_t{core.frameSize} * 8 * core.sampleRate / (core.blocks * 32));
  m_core = core;
  return 0;
}

// Stores the position of the block in m_nXchPosition and returns true when one is found.
// Candidates are aligned relative to the frame start, not to the buffer.
template <class Reader>
bool CDTSStreamParser<Reader>::FindXchBlock(uint32_t sync, uint32_t frameSize, uint32_t bitRate) {
  // The XCh block ends the core frame, and its XChFSIZE tells how far back it starts: the
  // candidates are the aligned words before the frame's end.
  const uint64_t start = m_nFrameStart;
  const uint64_t end = start + frameSize;
  const uint64_t aligned = start + (frameSize & ~3U);
  const uint32_t count = frameSize / 4;
  for (uint32_t k = 1; k < count; ++k) {
    const uint64_t candidate = aligned - 4 * uint64_t{k};
    // Six bytes are needed: four of sync and two that hold the 10-bit size field.
    if (candidate + 6 > this->Data().size() || WordAt(candidate) != sync) continue;
    const uint32_t distance = static_cast<uint32_t>(end - candidate);
    const uint32_t field = ByteAt(candidate + 4) << 2 | ByteAt(candidate + 5) >> 6;
    uint32_t expected = distance;
    uint32_t value = 0;
    bool stop = false;
    // The field may hold the size itself or the size less one. For a block that starts 102 bytes
    // before the frame's end, at a rate up to 1536000, both 101 and 102 match.
    const auto compare = [&](uint32_t e) {
      if (field + 1 == e)
        value = field + 1, stop = true;
      else if (field == e)
        value = e, stop = true;
    };
    if (bitRate > 1'536'000) expected = distance + 2013 - frameSize;
    compare(expected);
    if (!stop && bitRate > 1'536'000) compare(expected + 35);
    if (!stop) continue;
    // A match on anything but the candidate's own distance to the end gives up the search; earlier
    // words are not tried.
    if (value != distance) return false;
    m_nXchPosition = static_cast<uint32_t>(candidate);
    return true;
  }
  return false;
}

template <class Reader>
void CDTSStreamParser<Reader>::ParseXchHeader() {
  this->SeekToByte(m_nXchPosition);
  this->SkipBits(32 + 10);  // XChSYNC, XChFSIZE
  this->SkipBits(4);        // AMODE of the extension channels
  const uint32_t channels = this->GetBits(3) + 1;
  // A block cut off before its channel field adds no channels, though m_bXch stays set;
  // SpeakerMask then reports the layout as unknown.
  m_nExtensionChannels = this->Overran() ? 0 : channels;
}

// Searches backwards like FindXchBlock, but takes the 12-bit field strictly as the size less one
// and carries on after a mismatch. A block 400 bytes before the frame's end must hold 399.
template <class Reader>
bool CDTSStreamParser<Reader>::FindX96Block(uint32_t frameSize) {
  const uint64_t start = m_nFrameStart;
  const uint64_t end = start + frameSize;
  const uint64_t aligned = start + (frameSize & ~3U);
  const uint32_t count = frameSize / 4;
  for (uint32_t k = 1; k < count; ++k) {
    const uint64_t candidate = aligned - 4 * uint64_t{k};
    if (candidate + 6 > this->Data().size() || WordAt(candidate) != kX96Sync) continue;
    const uint32_t field = ByteAt(candidate + 4) << 4 | ByteAt(candidate + 5) >> 4;
    if (field < 95 || field > 4094 || field + 1 != end - candidate) continue;
    m_nX96Position = static_cast<uint32_t>(candidate);
    return true;
  }
  return false;
}

template <class Reader>
bool CDTSStreamParser<Reader>::FindXxchBlock(uint32_t frameSize) {
  // EXT_AUDIO_ID 6: XXCH follows the core's audio data, on a 32-bit boundary of the frame; the
  // block is the one whose header and channel sets fit in what is left of the frame.
  const uint64_t start = m_nFrameStart;
  // The end is clipped to the data, so a block that lies partly beyond what the caller supplied is
  // not accepted.
  const uint64_t end = std::min<uint64_t>(start + frameSize, this->Data().size());
  // The fixed fields take 60 bits; 60 / 8 + 1 gives the 8 bytes that must remain. The search
  // starts behind the core sync word.
  for (uint64_t candidate = start + 4; candidate + kXxchHeaderFieldBits / 8 + 1 <= end;
       candidate += 4) {
    if (WordAt(candidate) != kXxchSync) continue;
    this->SeekToByte(candidate + 4);
    // Adds up the header size and the size of each channel set. A chance sync in the audio data
    // tends to give a sum beyond the frame, and the search then moves on.
    uint64_t blockEnd = candidate + this->GetBits(6) + 1;  // nuHeaderSizeXXCH
    this->SkipBits(1 + 5);                                 // CRC flag, speaker mask bits
    const uint32_t channelSets = this->GetBits(2) + 1;
    for (uint32_t i = 0; i < channelSets; ++i) blockEnd += this->GetBits(14) + 1;
    if (this->Overran() || blockEnd > end) continue;
    m_nXxchStart = static_cast<uint32_t>(candidate);
    return true;
  }
  return false;
}

// Works on m_nXxchStart, which comes from FindXxchBlock for a block in the core frame or from
// ScanFrame for one in the substream. Only the first channel set is counted, and
// m_nExtensionChannels changes only on success.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::ParseXxchHeader() {
  // ETSI TS 102 114 8.3: the XXCH frame header, then the first channel set's header.
  this->SeekToByte(m_nXxchStart);
  if (this->GetBits(32) != kXxchSync) return kDtsNoXxchHeader;
  const uint32_t headerSize = this->GetBits(6) + 1;
  this->SkipBits(1);  // bCRCPresent4ChSetHeaderXXCH
  this->SkipBits(5);  // nuBits4SpkrMaskXXCH - 1
  const uint32_t channelSets = this->GetBits(2) + 1;
  for (uint32_t i = 0; i < channelSets; ++i) this->SkipBits(14);  // pnuChSetFsizeXXCH
  // Seeking by the header's own size passes over whatever follows the set sizes, such as the
  // optional speaker mask fields and CRC, without reading it.
  this->SeekToByte(uint64_t{m_nXxchStart} + headerSize);
  this->SkipBits(7);  // nuXXCHChSetHeaderSize
  const uint32_t channels = this->GetBits(3) + 1;
  if (this->Overran()) return kDtsNoXxchHeader;
  m_nExtensionChannels = channels;
  return 0;
}

template <class Reader>
bool CDTSStreamParser<Reader>::HasAssetComponent(uint32_t k, const Substream& substream) const {
  return k <= kReserved && (substream.asset.componentMask & (kComponentCore << k)) != 0;
}

// Needs m_core from ParseCoreHeader and the asset and start positions from ScanFrame. EXT_AUDIO_ID
// selects which block to look for inside the core; the asset's components come after that.
template <class Reader>
void CDTSStreamParser<Reader>::ParseCoreExtensions() {
  const Substream& substream = m_substreams[0];
  m_nExtensionChannels = 0;
  if (m_core.extAudio == 1) {
    if (m_core.extAudioId == 0) {
      m_bXch = FindXchBlock(m_b14Bit ? kXchSync14Bit : kXchSync, m_core.frameSize, m_core.bitRate);
      if (m_bXch) ParseXchHeader();
    } else if (m_core.extAudioId == 2 && !HasAssetComponent(kX96, substream)) {
      m_bX96 = FindX96Block(m_core.frameSize);
    } else if (m_core.extAudioId == 6 && FindXxchBlock(m_core.frameSize)) {
      m_bXxch = ParseXxchHeader() == 0;
    }
  }
  // An XXCH count replaces the XCh count instead of adding to it. If the XXCH header fails, a
  // count from XCh stands.
  if (HasAssetComponent(kXxch, substream) && m_nXxchStart != 0) {
    m_bXxch = ParseXxchHeader() == 0;
    if (!m_bXxch && !m_bXch) m_nExtensionChannels = 0;
  }
  // The LFE channel is not in this total; ParseFrame adds it. Five primary channels and one XCh
  // channel make 6 here and 7 with LFE.
  m_core.totalChannels = m_core.primaryChannels + m_nExtensionChannels;
  if (HasAssetComponent(kXll, substream)) m_bLossless = true;
}

// Reads the header and the first asset's descriptor, and stores the substream only when both fit
// in the data. `n` is the index expected when `checkIndex` is set.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::ParseSubstreamHeader(uint32_t position, uint32_t n,
                                                        bool checkIndex) {
  // ETSI TS 102 114 7.4: the extension substream header.
  this->SeekToByte(position);
  if (this->GetBits(32) != kSubstreamSync) return kDtsBadSubstream;
  this->SkipBits(8);  // UserDefinedBits
  Substream substream;
  substream.index = this->GetBits(2);
  if (checkIndex && substream.index != n) return kDtsBadSubstream;
  // One flag widens both the header size and the frame sizes. The same width applies to the asset
  // sizes further down, so it is kept.
  const bool wideSizes = this->GetBits(1) != 0;
  substream.headerSize = this->GetBits(wideSizes ? 12 : 8) + 1;
  const int32_t frameSizeBits = wideSizes ? 20 : 16;
  substream.frameSize = this->GetBits(frameSizeBits) + 1;
  substream.staticFields = this->GetBits(1) != 0;
  uint32_t presentations = 1;
  substream.numAssets = 1;
  m_nMixConfigs = 0;
  if (substream.staticFields) {
    this->SkipBits(2 + 3);                     // nuRefClockCode, nuExSSFrameDurationCode
    if (this->GetBits(1)) this->SkipBits(36);  // bTimeStampFlag, nuTimeStamp, nLSB
    presentations = this->GetBits(3) + 1;
    substream.numAssets = this->GetBits(3) + 1;
    std::array<uint32_t, 8> activeSubstreams{};
    for (uint32_t p = 0; p < presentations; ++p) {
      // One bit for each substream from 0 up to this one. Each bit set here has an 8-bit asset
      // mask in the loop below, so all the masks must be read before any skipping starts.
      activeSubstreams[p] = this->GetBits(static_cast<int32_t>(substream.index) + 1);
    }
    for (uint32_t p = 0; p < presentations; ++p) {
      for (uint32_t s = 0; s <= substream.index; ++s) {
        if (activeSubstreams[p] >> s & 1) this->SkipBits(8);  // nuActiveAssetMask
      }
    }
    substream.mixMetadata = this->GetBits(1) != 0;
    if (substream.mixMetadata) {
      this->SkipBits(2);  // nuMixMetadataAdjLevel
      const int32_t maskBits = static_cast<int32_t>(this->GetBits(2) * 4 + 4);
      m_nMixConfigs = this->GetBits(2) + 1;
      for (uint32_t c = 0; c < m_nMixConfigs; ++c) {
        // ParseAssetDescriptor needs these counts, as the lengths of its mixing fields depend on
        // the output channels of each configuration.
        m_aMixChannels[c] = CountSpeakerMaskChannels(this->GetBits(maskBits));
      }
    }
  }
  m_bStaticFields = substream.staticFields;
  m_bMixMetadata = substream.mixMetadata;
  for (uint32_t a = 0; a < substream.numAssets; ++a) this->SkipBits(frameSizeBits);  // nuAssetFsize
  // The descriptor depends on m_bStaticFields, m_bMixMetadata and the mix counts, so these must be
  // set before the call.
  ParseAssetDescriptor(substream);
  if (this->Overran()) return kSubstreamCutOff;
  substream.present = true;
  m_substreams[substream.index] = substream;
  return 0;
}

// Most fields are read only to reach the coding mode and component mask near the end: their
// lengths depend on earlier values, so one misread flag would shift everything behind it.
template <class Reader>
void CDTSStreamParser<Reader>::ParseAssetDescriptor(Substream& substream) {
  // ETSI TS 102 114 7.5: the asset descriptor, as far as the coding components.
  AssetDescriptor& asset = substream.asset;
  asset.descriptorSize = this->GetBits(9) + 1;
  asset.index = this->GetBits(3);
  if (m_bStaticFields) {
    if (this->GetBits(1)) this->SkipBits(4);   // nuAssetTypeDescriptor
    if (this->GetBits(1)) this->SkipBits(24);  // LanguageDescriptor
    if (this->GetBits(1)) {
      const uint32_t textBytes = this->GetBits(10) + 1;  // nuInfoTextByteSize
      for (uint32_t i = 0; i < textBytes && !this->Overran(); ++i) this->SkipBits(8);
    }
    asset.bitResolution = this->GetBits(5) + 1;
    asset.maxSampleRate = kAssetSampleRates[this->GetBits(4)];
    asset.totalChannels = this->GetBits(8) + 1;
    asset.one2OneMap = this->GetBits(1) != 0;
    if (asset.one2OneMap) {
      if (asset.totalChannels > 2) asset.embeddedStereo = this->GetBits(1) != 0;
      if (asset.totalChannels > 6) asset.embeddedSixCh = this->GetBits(1) != 0;
      // The remap sets below use the width of the speaker mask, or 16 bits when the asset has no
      // mask. A 2-bit code of 1 gives 1 * 4 + 4 = 8 bits.
      int32_t maskBits = 16;
      if (this->GetBits(1)) {  // bSpkrMaskEnabled
        maskBits = static_cast<int32_t>(this->GetBits(2) * 4 + 4);
        asset.speakerMask = this->GetBits(maskBits);  // nuSpkrActivityMask
      }
      const uint32_t remapSets = this->GetBits(3);
      std::array<uint32_t, 8> setChannels{};
      for (uint32_t s = 0; s < remapSets; ++s) {
        setChannels[s] = CountSpeakerMaskChannels(this->GetBits(maskBits));
      }
      for (uint32_t s = 0; s < remapSets && !this->Overran(); ++s) {
        const int32_t decodedChannels = static_cast<int32_t>(this->GetBits(5)) + 1;
        for (uint32_t speaker = 0; speaker < setChannels[s]; ++speaker) {
          // Each set bit names a decoded channel that feeds this speaker and brings a 5-bit code:
          // a remap of 0b101 skips 10 bits.
          const uint32_t remap = this->GetBits(decodedChannels);
          this->SkipBits(5 * std::popcount(remap));  // nuSpkrRemapCodes
        }
      }
    } else {
      this->SkipBits(3);  // nuRepresentationType
    }
  }
  const bool drc = this->GetBits(1) != 0;
  if (drc) this->SkipBits(8);                          // nuDRCCode
  if (this->GetBits(1)) this->SkipBits(5);             // nuDialNormCode
  if (drc && asset.embeddedStereo) this->SkipBits(8);  // nuDRC2ChDmixCode
  // The short circuit matters: the presence bit is in the stream only when the substream header
  // announced mixing metadata.
  if (m_bMixMetadata && this->GetBits(1)) {            // bMixMetadataPresent
    this->SkipBits(1 + 6);                             // bExternalMixFlag, nuPostMixGainAdjCode
    this->SkipBits(this->GetBits(2) < 3 ? 3 : 8);      // nuControlMixerDRC and its code
    const bool perChannelScale = this->GetBits(1) != 0;
    for (uint32_t c = 0; c < m_nMixConfigs && !this->Overran(); ++c) {
      // With per-channel scaling, a configuration of 6 output channels takes 36 bits; otherwise it
      // takes one 6-bit code.
      this->SkipBits(perChannelScale ? 6 * static_cast<int32_t>(m_aMixChannels[c]) : 6);
    }
    // Mixing coefficients for the asset's channels and its embedded downmixes.
    std::array<uint32_t, 3> downmixChannels = {asset.totalChannels, 0, 0};
    uint32_t downmixes = 1;
    if (asset.embeddedSixCh) downmixChannels[downmixes++] = 6;
    if (asset.embeddedStereo) downmixChannels[downmixes++] = 2;
    for (uint32_t c = 0; c < m_nMixConfigs; ++c) {
      const int32_t outputs = static_cast<int32_t>(m_aMixChannels[c]);
      for (uint32_t d = 0; d < downmixes; ++d) {
        for (uint32_t ch = 0; ch < downmixChannels[d] && !this->Overran(); ++ch) {
          this->SkipBits(6 * std::popcount(this->GetBits(outputs)));
        }
      }
    }
  }
  asset.codingMode = this->GetBits(2);
  if (asset.codingMode == 0) {
    // Sizes follow in mask bit order and only for components present. Reading stops after LBR,
    // since nothing here uses the fields of XLL or those behind them.
    asset.componentMask = this->GetBits(12);
    if (asset.componentMask & kComponentCore) {
      asset.coreSize = this->GetBits(14) + 1;
      if (this->GetBits(1)) this->SkipBits(2);  // bExSSCoreSyncPresent, nuExSSCoreSyncDistInFrames
    }
    if (asset.componentMask & kComponentXbr) asset.xbrSize = this->GetBits(14) + 1;
    if (asset.componentMask & kComponentXxch) asset.xxchSize = this->GetBits(14) + 1;
    if (asset.componentMask & kComponentX96) asset.x96Size = this->GetBits(12) + 1;
    if (asset.componentMask & kComponentLbr) {
      asset.lbrSize = this->GetBits(14) + 1;
      if (this->GetBits(1)) this->SkipBits(2);
    }
  } else if (asset.codingMode == 1) {
    // Lossless without a constant-bit-rate component: the asset is XLL alone.
    asset.componentMask = kComponentXll;
  } else if (asset.codingMode == 2) {
    asset.componentMask = kComponentLbr;
    asset.lbrSize = this->GetBits(14) + 1;
    if (this->GetBits(1)) this->SkipBits(2);
    m_bLbr = true;
  }
}

// True for X96 in the core or in the first substream's asset. Callers use it to double the core's
// rate.
template <class Reader>
bool CDTSStreamParser<Reader>::HasX96() const {
  return m_bX96 || HasAssetComponent(kX96, m_substreams[0]);
}

// Prefers the asset's own mask and otherwise builds one from the core; 0 means that the positions
// are not known. AMODE 9 with LFE gives 0x7 | 0x8 = 0xF, and an XCh channel makes it 0x1F.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::SpeakerMask() const {
  const Substream& substream = m_substreams[0];
  if (substream.present && substream.asset.speakerMask != 0) return substream.asset.speakerMask;
  // XXCH adds channels whose positions are not read here, so the core's layout alone would be
  // incomplete.
  if (m_bXxch || m_core.amode >= kAmodeSpeakers.size()) return 0;
  uint32_t mask = kAmodeSpeakers[m_core.amode] | (m_core.lfe ? kSpeakerLfe : 0);
  if (m_bXch) {
    // XCh can be placed only as a single centre surround, and only when AMODE has not filled that
    // position already, as modes 6 and 7 do.
    if (m_nExtensionChannels != 1 || (mask & kSpeakerCs)) return 0;
    mask |= kSpeakerCs;
  }
  const uint32_t assetChannels = substream.asset.totalChannels;
  // The lossless asset may hold more channels than the core: with 8 against a core mask that
  // counts 6, the core's layout no longer describes the output.
  if (m_bLossless && assetChannels != 0 && assetChannels != CountSpeakerMaskChannels(mask)) {
    return 0;
  }
  return mask;
}

// Returns `size` when no sync word is found or `info` is null, the offset plus 10 when the core
// header is rejected, and otherwise the sync word's offset from `position`. The offset alone does
// not tell success, so callers must check m_bValid; `info` is left untouched on the returns before
// it is cleared.
template <class Reader>
uint32_t CDTSStreamParser<Reader>::ParseFrame(uint32_t position, uint32_t size, DtsFrameInfo* info,
                                              uint32_t* aux) {
  // Trimming the data makes `size` an end position that the searches cannot pass, and the size is
  // taken again in case the buffer is shorter than the caller said.
  this->SetData(Head(this->Data(), size));
  size = static_cast<uint32_t>(this->Data().size());
  uint32_t kind = kNone;
  const uint32_t offset = FindSync(position, size, &kind);
  if (offset == ~uint32_t{0} || !info) return size;
  const uint32_t start = position + offset;
  // FindSync leaves at least four bytes behind `start`, so the subtraction cannot wrap.
  if (size - start < 11) return offset;

  ScanFrame(start, size, kind);
  if (!(m_nFrameKind & kCore)) return offset;

  *info = {};
  this->SeekToByte(start);
  if (ParseCoreHeader() != 0) return offset + 10;
  ParseCoreExtensions();

  info->m_nFormat = 4;
  info->m_nSampleRate = info->m_nOutputRate = m_core.sampleRate;
  info->m_bValid = 1;
  info->m_nSourceBits = m_core.sourceBits;
  // The output depth may differ from the source depth: 24-bit source at 48000 Hz is reported as 16
  // here by the last check on the output rate, but stays 24 when X96 raises the rate to 96000.
  info->m_nBitsPerSample = m_core.sourceBits == 20 ? 16 : m_core.sourceBits;
  info->m_bLfe = m_core.lfe;
  info->m_nChannels = m_core.totalChannels + (m_core.lfe ? 1 : 0);

  uint64_t frameBytes = 0;
  if (m_nFrameKind & kSubstream) {
    frameBytes = m_core.frameSize;
    for (const Substream& substream : m_substreams) frameBytes += substream.frameSize;
    // Core and substreams together are rounded up to four bytes: 2012 + 3501 = 5513 becomes 5516.
    frameBytes = (frameBytes + 3) & ~uint64_t{3};
    if (m_bLossless) {
      info->m_nExtensionFlags = kDtsExtensionLossless;
      // nuTotalNumChs is there only with the static fields; without them the core's count stands.
      if (const uint32_t channels = m_substreams[0].asset.totalChannels; channels != 0) {
        // The asset's count replaces the core's, LFE included, rather than adding to it.
        info->m_nChannels = channels;
      }
      if (aux) *aux = 8;
    } else {
      info->m_nExtensionFlags = kDtsExtensionSubstream;
    }
  } else {
    // A frame whose end the scan did not see is as long as its core says.
    frameBytes = m_nScannedSize ? m_nScannedSize : m_core.frameSize;
    // The first match wins, so XCh hides X96 in the flags; HasX96 still reports it.
    info->m_nExtensionFlags = m_bXch      ? kDtsExtensionXch
                              : m_bX96    ? kDtsExtensionX96
                              : m_core.es ? kDtsExtensionEs
                                          : 0;
  }
  info->m_nFrameBytes = static_cast<uint32_t>(frameBytes);
  info->m_nSamplesPerFrame = m_core.blocks * 32;

  const uint32_t channels = info->m_nChannels;
  // AMODE holds for the plain core layouts. Codes 16 to 19 take over for larger channel counts:
  // AMODE 9 with LFE and one XCh channel has 7 channels and gets 17.
  info->m_nLayoutCode = m_core.amode;
  if (channels == 6 && !m_core.lfe) info->m_nLayoutCode = 16;
  if (channels == 7) info->m_nLayoutCode = m_core.lfe ? 17 : 18;
  if (channels == 8 && m_core.lfe) info->m_nLayoutCode = 19;

  // Rate and samples double together, so the frame time stays the same.
  if (HasX96()) {
    info->m_nSampleRate *= 2;
    info->m_nOutputRate *= 2;
    info->m_nSamplesPerFrame *= 2;
  }
  if (info->m_nOutputRate <= 48000) info->m_nBitsPerSample = 16;
  // Uses the core's rate and blocks, not the doubled ones, which would give the same quotient.
  // 1006 bytes, 16 blocks and 48000 Hz give 754 kbit/s, the fraction dropped.
  info->m_nBitRateKbps = static_cast<uint32_t>(frameBytes * 8 * m_core.sampleRate /
                                               (uint64_t{m_core.blocks} * 32) / 1000);
  return offset;
}

// The member definitions are visible only in this source file, so another Reader type needs its
// own instantiation here to link.
template class CDTSStreamParser<CGetBits16>;

}  // namespace qx
