// The two records that every audio frame-header parser fills.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/stream_info.h"

namespace qx {

/// What a frame header says about the stream. Each parser clears it first.
struct AudioHeaderInfo {
  uint32_t m_nChannels = 0;  // LFE included where present.
  uint32_t m_nSampleRate = 0;
  uint32_t m_nBytesPerSec = 0;
  uint32_t m_nFrameBytes = 0;     // Per frame or per sample frame: each parser says which.
  uint32_t m_nBitsPerSample = 0;  // 0 when the format has none.
};

/// The codec-specific facts of a frame header, named per codec. Each parser clears it first and
/// fills only its own codec's fields; the demultiplexers copy it into the audio fields of their
/// StreamInfo with ApplyAudioHeader.
struct AudioHeaderDetail {
  // MPEG audio.
  uint32_t m_nLayerIndex = 0;     // 0 Layer I, 1 Layer II, 2 Layer III.
  uint32_t m_nChannelMode = 0;    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
  uint32_t m_nHeaderBitRate = 0;  // bit/s; 0 for free format.
  std::array<uint8_t, 4> m_aHeaderBytes{};  // The four header bytes as they stand.

  // AC-3, E-AC-3, TrueHD, MLP and DTS: the layout code of ChannelLayout (the AC-3 acmod, or a
  // code above 7 for the other arrangements), the LFE channel and the AC-3 bsid.
  uint32_t m_nAcmod = 0;
  bool m_bLfe = false;
  uint8_t m_nBsid = 0;
  // The WAVE speaker positions of the real layout where the parser knows it (0 where it does
  // not): it then stands in the channel layout in place of the mask of the layout code.
  uint32_t m_dwChannelMask = 0;

  // DTS.
  bool m_bSwappedSync = false;  // The core sync word stood in 16-bit little-endian order.
  bool m_bHdSubstream = false;  // A DTS-HD extension substream follows the core.
};

/// The WAVE speaker positions (WAVEFORMATEXTENSIBLE dwChannelMask) of a layout that a codec
/// writes as one bit per channel or pair: `positions[i]` is the mask of bit i, 0 where WAVE has no
/// position for it. The surround channels (`surroundBits`, whose positions are back left and
/// right) stand at the sides when one of `rearBits` is set as well, and behind the listener
/// otherwise, as in 5.1. 0 when the layout has a channel without a position, or two channels at
/// one.
inline uint32_t WaveChannelMask(uint32_t layout, std::span<const uint32_t> positions,
                                uint32_t surroundBits, uint32_t rearBits) {
  constexpr int kBackToSide = 5;  // SPEAKER_BACK_LEFT 0x10 to SPEAKER_SIDE_LEFT 0x200.
  const bool rear = (layout & rearBits) != 0;
  uint32_t mask = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (!(layout >> bit & 1)) continue;
    uint32_t speakers = bit < positions.size() ? positions[bit] : 0;
    if (rear && (surroundBits >> bit & 1)) speakers <<= kBackToSide;
    if (speakers == 0 || (mask & speakers) != 0) return 0;
    mask |= speakers;
  }
  return mask;
}

/// Copies both records into the audio fields of a stream: the frame bytes become the block
/// alignment, and the detail goes to the fields of the same names.
inline void ApplyAudioHeader(const AudioHeaderInfo& info, const AudioHeaderDetail& detail,
                             AudioStreamFields& stream) {
  stream.m_nChannels = info.m_nChannels;
  stream.m_nSampleRate = info.m_nSampleRate;
  stream.m_nBytesPerSec = info.m_nBytesPerSec;
  stream.m_nBlockAlign = info.m_nFrameBytes;
  stream.m_nBitsPerSample = info.m_nBitsPerSample;
  stream.m_nLayerIndex = detail.m_nLayerIndex;
  stream.m_nChannelMode = detail.m_nChannelMode;
  stream.m_nHeaderBitRate = detail.m_nHeaderBitRate;
  stream.m_aHeaderBytes = detail.m_aHeaderBytes;
  stream.m_nAcmod = detail.m_nAcmod;
  stream.m_bLfe = detail.m_bLfe;
  stream.m_nBsid = detail.m_nBsid;
  stream.m_dwChannelMask = detail.m_dwChannelMask;
}

}  // namespace qx
