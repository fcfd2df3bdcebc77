#include "esparse/audio/lpcm.h"

namespace qx {

bool ParseLpcmAudioHeader(Bytes data, AudioHeaderInfo& info) {
  info = {};
  // Byte 5 of the DVD-Video LPCM header: quantisation word length (2 bits), sampling frequency
  // (2 bits), a reserved bit and the number of channels - 1 (3 bits).
  if (data.size() < 6) return false;
  static constexpr uint32_t kBits[] = {16, 20, 24, 0};
  static constexpr uint32_t kRates[] = {48000, 96000, 0, 0};
  const uint8_t format = data[5];
  const uint32_t bits = kBits[format >> 6];
  const uint32_t rate = kRates[(format >> 4) & 3];
  if (bits == 0 || rate == 0) return false;
  info.m_nChannels = (format & 7U) + 1;
  info.m_nSampleRate = rate;
  info.m_nBitsPerSample = bits;
  info.m_nFrameBytes = info.m_nChannels * bits / 8;
  info.m_nBytesPerSec = info.m_nFrameBytes * rate;
  return true;
}

}  // namespace qx
