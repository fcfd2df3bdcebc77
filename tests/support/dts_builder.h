// Hand-made DTS frames (ETSI TS 102 114): a core frame, an extension substream behind it, and
// the XXCH block of an extension area.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace qx::test {

struct DtsCore {
  uint32_t blocks = 16;       // NBLKS + 1
  uint32_t frameSize = 1024;  // FSIZE + 1
  uint32_t amode = 9;
  uint32_t sfreq = 13;  // 48 kHz
  uint32_t rate = 15;   // 768 kbit/s
  uint32_t extAudioId = 0;
  bool extAudio = false;
  uint32_t lff = 1;
  uint32_t pcmr = 0;
  uint32_t primaryChannels = 5;
};

/// A core frame of frameSize bytes: the frame header and the primary audio coding header up to
/// PCHS (ETSI TS 102 114 5.3), then zeros.
ByteVector CoreFrame(const DtsCore& core);

struct DtsSubstream {
  uint32_t index = 0;
  bool staticFields = true;
  uint32_t channels = 8;           // nuTotalNumChs + 1
  uint32_t componentMask = 0x200;  // XLL
  uint32_t frameSize = 96;
  uint32_t assets = 1;
  uint32_t speakerMask = 0;  // nuSpkrActivityMask, 16 bits, when not 0.
  uint32_t codingMode = 0;
};

/// An extension substream of one presentation with the given assets (ETSI TS 102 114 7.4),
/// followed by zeros up to its frame size.
ByteVector SubstreamFrame(const DtsSubstream& s);

/// An XXCH frame header of 8 bytes and one channel set of 51 bytes with `channels` channels, for
/// the extension area of a core frame or an asset's XXCH component.
ByteVector XxchBlock(uint32_t channels);

/// Writes `block` over the bytes of `frame` from `at` on.
void Put(ByteVector& frame, size_t at, Bytes block);

}  // namespace qx::test
