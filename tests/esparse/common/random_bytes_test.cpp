// Every parser of this layer's audio and systems half on bytes that are mostly noise, under the
// sanitizers: no read outside the input, no undefined arithmetic, whatever the fields say.
#include <gtest/gtest.h>

#include <random>

#include "esparse/audio/aac.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/lpcm.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/audio/truehd.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/mpeg_video_fields.h"
#include "esparse/systems/pes.h"
#include "esparse/systems/picture_type.h"
#include "esparse/systems/system_header.h"

namespace qx {
namespace {

// Sync words and start codes put at the front, so that the parsers get past their first test.
constexpr uint32_t kHeads[] = {0x7FFE8001, 0x64582025, 0x0B770000, 0x770B0000, 0xFFFD0000,
                               0x56E00000, 0x000001BA, 0x000001BB, 0x000001E0, 0x000001B3,
                               0x00000165, 0x00000120, 0xFE7F0180, 0xF8726FBA};

void ParseAll(Bytes data) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t value = 0;
  ParseMpegAudioHeader(data, info, detail);
  GetMpegAudioFrameDuration(data, value);
  ParseAc3Header(data, info, detail, &value);
  GetAc3FrameDuration(data, value, &value);
  ParseLpcmAudioHeader(data, info);
  ParseTrueHdMajorSync(data, info, detail, &value);
  ParseDtsAudioHeader(data, info, detail, value);
  ParseDtsHdSubstreamHeader(data, info, detail);
  GetDtsFrameDuration(data, value);
  ParseAudioSpecificConfig(data);
  ParseAdtsHeader(data);
  ParseLoasStreamMuxConfig(data);
  PesHeaderInfo pes;
  ParseMpeg1PacketHeader(data, pes);
  ParseMpeg2PesHeader(data, pes);
  ParseMpegSystemHeader(data, &value, &value);
  GetTsPictureType(data, 0x1B);
  GetTsPictureType(data, 0x02);
  StreamInfo track;
  track.m_nNalLengthSize = 4;
  GetMatroskaFrameType(QXVIDEOCODEC_H264, data, track, &value, true, false);
  CodecConfiguration config;
  ExtractCodecConfiguration(data, 0x1B, config);
  ParseMpeg4VolTiming(data, value, value);
}

TEST(RandomBytes, EveryParserSurvives) {
  std::mt19937 random(20261229);
  for (int round = 0; round < 20000; ++round) {
    ByteVector data(random() % 300);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    // Make some fields likelier to be all ones or all zeros.
    for (size_t i = 0; i < data.size(); i += 1 + random() % 16) data[i] = random() % 2 ? 0xFF : 0;
    if (data.size() >= 4 && round % 4 != 0) {
      const uint32_t head = kHeads[random() % std::size(kHeads)];
      for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(head >> (24 - 8 * i));
    }
    ParseAll(data);
  }
}

}  // namespace
}  // namespace qx
