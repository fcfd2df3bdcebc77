// The audio frame-header parsers: MPEG audio, AC-3 and E-AC-3, DTS and DTS-HD, TrueHD and MLP,
// LPCM and AAC (ADTS, LATM/LOAS and AudioSpecificConfig). Each is given the input and each of its
// sync words.
#include "esparse/audio/aac.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/dts_stream_parser.h"
#include "esparse/audio/get_bits.h"
#include "esparse/audio/lpcm.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/audio/truehd.h"
#include "fuzz/input.h"

namespace {

using namespace qx;

constexpr int kMaxFrames = 8;
// What a frame-header parser is given: enough for the headers of a DTS core and its extension
// substream, while the sync searches of the duration readers stay short.
constexpr size_t kFrameWindow = 0x2000;

void Frame(Bytes data) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t value = 0;
  if (IsMpegAudioSync(data) && IsValidMpegAudioHeader(data)) {
    GetMpegAudioSampleRate(data);
    GetMpegAudioBitRate(data);
    GetMpegAudioSamplesPerFrame(data);
  }
  ParseMpegAudioHeader(data, info, detail);
  GetMpegAudioFrameDuration(data, value);
  GetMpegAudioFrameLength(data);
  ConfirmMpegAudioHeader(data);
  ParseAc3Header(data, info, detail, &value);
  GetAc3FrameDuration(data, value, &value);
  ParseDtsAudioHeader(data, info, detail, value);
  ParseDtsHdSubstreamHeader(data, info, detail);
  GetDtsFrameDuration(data, value);
  ParseTrueHdMajorSync(data, info, detail, &value);
  ParseLpcmAudioHeader(data, info);
  ParseAdtsHeader(data);
  ParseLoasStreamMuxConfig(data);
  ParseAudioSpecificConfig(data);

  CDTSStreamParser<CGetBits16> parser;
  parser.SetInput(data);
  DtsFrameInfo frame;
  uint32_t aux = 0;
  parser.ParseFrame(0, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)), &frame,
                    &aux);
}

template <class Find>
void EachSync(Bytes data, Find find) {
  int frames = 0;
  for (size_t at = find(data, 0); at != kNotFound && at < data.size() && frames < kMaxFrames;
       at = find(data, at + 1), ++frames) {
    Frame(fuzz::ExactCopy(Slice(data, at, kFrameWindow)).View());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = fuzz::AsBytes(data, size);
  Frame(fuzz::ExactCopy(Head(bytes, kFrameWindow)).View());
  EachSync(bytes, [](Bytes d, size_t from) { return FindAc3Sync(d, from); });
  EachSync(bytes, [](Bytes d, size_t from) { return FindDtsSync(d, from); });
  EachSync(bytes, [](Bytes d, size_t from) { return FindDtsSubstreamSync(d, from); });
  EachSync(bytes, [](Bytes d, size_t from) { return FindTrueHdMajorSync(d, from); });
  int frames = 0;
  for (size_t at = 0; at + 1 < size && frames < kMaxFrames; ++at) {
    if (IsAdtsSync(bytes, at) || IsLoasSync(bytes, at) || IsMpegAudioSync(Tail(bytes, at))) {
      Frame(fuzz::ExactCopy(Slice(bytes, at, kFrameWindow)).View());
      ++frames;
    }
  }
  return 0;
}
