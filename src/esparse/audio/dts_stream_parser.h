// The analysis of one DTS frame: the core header, the XCh, X96 and XXCH extensions and the DTS-HD
// extension substream that may follow the core (ETSI TS 102 114; field names are the standard's).
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "esparse/audio/get_bits.h"

namespace qx {

/// What ParseFrame found. The caller clears it.
struct DtsFrameInfo {
  uint32_t m_nFormat = 0;  // 4 once a core header was read.
  uint32_t m_nSampleRate = 0;
  uint32_t m_nChannels = 0;  // LFE included.
  uint32_t m_nOutputRate = 0;
  uint32_t m_nBitsPerSample = 0;  // For output: 16 up to 48 kHz and for 20-bit sources.
  uint32_t m_nBitRateKbps = 0;
  uint32_t m_bLfe = 0;
  uint32_t m_nExtensionFlags = 0;  // kDtsExtension* below.
  uint32_t m_nLayoutCode = 0;      // AMODE, or 16 to 19 for six to eight channels.
  uint8_t m_bValid = 0;
  uint32_t m_nFrameBytes = 0;
  uint32_t m_nSamplesPerFrame = 0;
  uint32_t m_nSourceBits = 0;  // The PCMR resolution as coded: 16, 20 or 24.
};

inline constexpr uint32_t kDtsExtensionX96 = 4;
inline constexpr uint32_t kDtsExtensionXch = 8;
inline constexpr uint32_t kDtsExtensionSubstream = 16;
inline constexpr uint32_t kDtsExtensionEs = 64;         // ES by PCMR, with neither XCh nor X96.
inline constexpr uint32_t kDtsExtensionLossless = 256;  // Alone: the substream carries XLL.

/// Status codes of the parser's steps.
inline constexpr uint32_t kDtsNoCoreHeader = 0x8AD30004;
inline constexpr uint32_t kDtsNoXxchHeader = 0x8AD30041;
inline constexpr uint32_t kDtsBadSubstream = 0x8AD30061;

/// One frame at a time: SetInput, then ParseFrame. Every read stays inside the input; a field,
/// search candidate or extension block that would lie beyond it counts as absent.
template <class Reader>
class CDTSStreamParser : public Reader {
 public:
  CDTSStreamParser() { ResetState(); }

  /// Takes the bytes to analyse; mode 1 (a scrambled stream) is not supported and gives 0 too.
  uint32_t SetInput(Bytes data, uint32_t mode = 0);

  /// Finds the first frame from `position` and describes it in `info`; `aux` (when not null)
  /// gets 8 when the lossless asset decides the channel count. Returns the offset of the frame's
  /// sync from `position`, `size` when there is none, or less when too little of it is there.
  uint32_t ParseFrame(uint32_t position, uint32_t size, DtsFrameInfo* info, uint32_t* aux);

  void ResetState();

  /// The channels of a speaker activity mask (bit 0 centre, 1 the front pair, ...).
  static uint32_t CountSpeakerMaskChannels(uint32_t mask);

  /// The core AMODE of the last frame, and whether it has an LFE channel.
  uint32_t Amode() const { return m_core.amode; }
  bool HasLfe() const { return m_core.lfe; }
  /// Whether the last frame carries X96, in the core or in the substream's asset: the sampling
  /// rate is then twice the core's.
  bool HasX96() const;
  /// The loudspeaker activity mask (ETSI TS 102 114 Table 7-28: bit 0 C, 1 L R, 2 Ls Rs, 3 LFE1,
  /// 4 Cs, ...) of the last frame's layout: the substream asset's own mask where it gives one,
  /// else the core's layout with the XCh channel. 0 where the positions are not known: XXCH
  /// channels, an AMODE beyond five channels, or an asset with more channels than the core.
  uint32_t SpeakerMask() const;

 private:
  enum FrameKind : uint32_t { kNone = 0, kCore = 1, kCore14Bit = 2, kSubstream = 16 };

  // ParseSubstreamHeader: the header runs past the end of the data, so the frame ends before it.
  static constexpr uint32_t kSubstreamCutOff = 1;

  struct CoreHeader {
    uint32_t ftype = 0, shortFrame = 0, cpf = 0, blocks = 0, frameSize = 0, amode = 0;
    uint32_t sampleRate = 0, rateKbps = 0, extAudioId = 0, extAudio = 0, lff = 0;
    uint32_t pcmr = 0, sourceBits = 0, primaryChannels = 0, totalChannels = 0, bitRate = 0;
    bool lfe = false, es = false;
  };

  struct AssetDescriptor {
    uint32_t descriptorSize = 0, index = 0, bitResolution = 0, maxSampleRate = 0;
    uint32_t totalChannels = 0, codingMode = 0, componentMask = 0;
    uint32_t coreSize = 0, xbrSize = 0, xxchSize = 0, x96Size = 0, lbrSize = 0;
    uint32_t speakerMask = 0;  // nuSpkrActivityMask, 0 when the asset gives none.
    bool one2OneMap = false, embeddedStereo = false, embeddedSixCh = false;
  };

  struct Substream {
    bool present = false;
    uint32_t index = 0, headerSize = 0, frameSize = 0, numAssets = 0;
    bool staticFields = false, mixMetadata = false;
    AssetDescriptor asset;
  };

  uint32_t FindSync(uint32_t position, uint32_t size, uint32_t* kind);
  void ScanFrame(uint32_t start, uint32_t size, uint32_t kind);
  uint32_t ParseCoreHeader();
  void ParseCoreExtensions();
  bool FindXchBlock(uint32_t sync, uint32_t frameSize, uint32_t bitRate);
  void ParseXchHeader();
  bool FindX96Block(uint32_t frameSize);
  bool FindXxchBlock(uint32_t frameSize);
  uint32_t ParseXxchHeader();
  uint32_t ParseSubstreamHeader(uint32_t position, uint32_t n, bool checkIndex);
  void ParseAssetDescriptor(Substream& substream);
  bool HasAssetComponent(uint32_t k, const Substream& substream) const;

  uint32_t ByteAt(uint64_t position) const;
  uint32_t WordAt(uint64_t position) const;
  bool Fits(uint64_t bits) const { return this->BitsLeftInData() >= bits; }

  uint32_t m_nFrameStart = 0;
  uint32_t m_nScannedSize = 0;
  uint32_t m_nFrameKind = kNone;
  bool m_b14Bit = false;
  CoreHeader m_core;

  bool m_bXch = false, m_bX96 = false, m_bXxch = false, m_bLossless = false, m_bLbr = false;
  uint32_t m_nXchPosition = 0, m_nX96Position = 0, m_nExtensionChannels = 0;
  uint32_t m_nXxchStart = 0, m_nX96Start = 0, m_nXbrStart = 0;

  std::array<Substream, 4> m_substreams{};
  bool m_bStaticFields = false, m_bMixMetadata = false;
  uint32_t m_nMixConfigs = 0;
  std::array<uint32_t, 4> m_aMixChannels{};
};

}  // namespace qx
