#include "support/dts_builder.h"

#include <algorithm>

#include "esparse/audio/dts.h"
#include "support/bytes_builder.h"

namespace qx::test {
namespace {

// Writes bit fields and counts them.
class Fields {
 public:
  Fields& Bits(uint64_t value, int count) {
    m_writer.Bits(value, count);
    m_count += count;
    return *this;
  }
  Fields& Flag(bool set) { return Bits(set, 1); }
  int Count() const { return m_count; }
  const ByteVector& Done() const { return m_writer.Done(); }

 private:
  BitWriter m_writer;
  int m_count = 0;
};

constexpr int kDescriptorBytes = 12;

// An asset descriptor of kDescriptorBytes (ETSI TS 102 114 7.5), up to its component sizes.
void AssetDescriptor(Fields& out, const DtsSubstream& s, uint32_t index) {
  const int start = out.Count();
  out.Bits(kDescriptorBytes - 1, 9).Bits(index, 3);
  const uint32_t channels = s.channels + index;
  if (s.staticFields) {
    out.Bits(0, 3);                                     // no type, language or info text
    out.Bits(23, 5).Bits(12, 4).Bits(channels - 1, 8);  // 24 bits, 48 kHz
    out.Flag(true);                                     // bOne2OneMapChannels2Speakers
    if (channels > 2) out.Flag(false);                  // bEmbeddedStereoFlag
    if (channels > 6) out.Flag(false);                  // bEmbeddedSixChFlag
    out.Flag(s.speakerMask != 0);                       // bSpkrMaskEnabled
    if (s.speakerMask) out.Bits(3, 2).Bits(s.speakerMask, 16);
    out.Bits(0, 3);  // no remap sets
  }
  out.Flag(false).Flag(false);  // no DRC, no dialnorm
  out.Bits(s.codingMode, 2);
  if (s.codingMode == 0) {
    out.Bits(s.componentMask, 12);
    if (s.componentMask & 0x20) out.Bits(15 - 1, 14);  // XBR size
    if (s.componentMask & 0x40) out.Bits(15 - 1, 14);  // XXCH size
    if (s.componentMask & 0x80) out.Bits(15 - 1, 12);  // X96 size
  }
  out.Bits(0, kDescriptorBytes * 8 - (out.Count() - start));
}

}  // namespace

ByteVector CoreFrame(const DtsCore& core) {
  BitWriter bits;
  bits.Bits(kDtsCoreSync, 32).Bits(1, 1).Bits(31, 5).Bits(0, 1);  // FTYPE, SHORT, CPF
  bits.Bits(core.blocks - 1, 7).Bits(core.frameSize - 1, 14).Bits(core.amode, 6);
  bits.Bits(core.sfreq, 4).Bits(core.rate, 5).Bits(0, 5);  // FixedBit .. HDCD
  bits.Bits(core.extAudioId, 3).Flag(core.extAudio).Bits(0, 1).Bits(core.lff, 2);
  bits.Bits(0, 1).Bits(0, 1).Bits(0, 4).Bits(0, 2);  // HFLAG, FILTS, VERNUM, CHIST
  bits.Bits(core.pcmr, 3).Bits(0, 1 + 1 + 4).Bits(0, 4).Bits(core.primaryChannels - 1, 3);
  ByteVector frame = bits.Done();
  frame.resize(core.frameSize);
  return frame;
}

ByteVector SubstreamFrame(const DtsSubstream& s) {
  ByteVector frame;
  uint32_t headerSize = 0;
  for (int pass = 0; pass < 2; ++pass) {  // The second pass knows the header's size.
    Fields h;
    h.Bits(kDtsSubstreamSync, 32).Bits(0, 8).Bits(s.index, 2).Flag(false);
    h.Bits(headerSize ? headerSize - 1 : 0, 8).Bits(s.frameSize - 1, 16).Flag(s.staticFields);
    if (s.staticFields) {
      h.Bits(0, 5).Flag(false).Bits(0, 3).Bits(s.assets - 1, 3);
      h.Bits(1, static_cast<int>(s.index) + 1);  // The presentation uses this substream...
      h.Bits(1, 8);                              // ... and its first asset.
      h.Flag(false);                             // bMixMetadataEnbl
    }
    for (uint32_t a = 0; a < s.assets; ++a) h.Bits(15 - 1, 16);  // nuAssetFsize
    for (uint32_t a = 0; a < s.assets; ++a) AssetDescriptor(h, s, a);
    frame = h.Done();
    headerSize = static_cast<uint32_t>(frame.size());
  }
  frame.resize(std::max<size_t>(frame.size(), s.frameSize));
  return frame;
}

ByteVector XxchBlock(uint32_t channels) {
  ByteVector block = BitWriter()
                         .Bits(0x47004A03, 32)
                         .Bits(8 - 1, 6)  // nuHeaderSizeXXCH
                         .Flag(false)
                         .Bits(0, 5)        // nuBits4SpkrMaskXXCH - 1
                         .Bits(0, 2)        // one channel set
                         .Bits(51 - 1, 14)  // its size
                         .Done();
  block.resize(8);
  Append(block, BitWriter().Bits(0, 7).Bits(channels - 1, 3).Done());
  return block;
}

void Put(ByteVector& frame, size_t at, Bytes block) {
  std::copy(block.begin(), block.end(), frame.begin() + static_cast<ptrdiff_t>(at));
}

}  // namespace qx::test
