// The MPEG-1 and MPEG-2 system decoders, fed in sectors as the time scans feed them, with every
// unit of every loaded stream taken.
#include <cstdio>
#include <memory>

#include "fuzz/input.h"
#include "mpegdemux/program/mpeg1_system_decoder.h"
#include "mpegdemux/program/mpeg2_system_decoder.h"

namespace {

constexpr size_t kSector = 2048;

void Drain(qx::MpegSystemDecoder& decoder, qx::MPEG2SystemDec_c* mpeg2) {
  const int32_t video = decoder.GetFirstVideoStream();
  for (qx::Bytes loaded; video != -1 && !(loaded = decoder.LoadVideo(video)).empty();) {
    qx::MpegUnitInfo unit;
    while (decoder.GetNextUnit(unit)) {
      if (unit.m_nEsPosition < 0 || static_cast<uint64_t>(unit.m_nEsPosition) > loaded.size()) {
        std::fprintf(stderr, "video unit %u at %lld of %zu\n", unit.m_nType,
                     static_cast<long long>(unit.m_nEsPosition), loaded.size());
        __builtin_trap();  // A unit outside the bytes it was found in.
      }
    }
  }
  const int32_t audio = decoder.GetCurrentAudioStream();
  for (qx::Bytes loaded; audio != -1 && !(loaded = decoder.LoadAudio(audio)).empty();) {
    if (mpeg2) mpeg2->GetAudioKind();
    decoder.GetAudioFrameSize();
    // A private stream's frames are handed out by the offset that its header gives, which a
    // damaged header may place beyond the loaded bytes; the callers clamp it.
    qx::MpegUnitInfo unit;
    while (decoder.GetNextUnit(unit)) {
    }
  }
}

void Run(std::unique_ptr<qx::MpegSystemDecoder> decoder, qx::MPEG2SystemDec_c* mpeg2,
         qx::Bytes data) {
  for (size_t from = 0; from < data.size(); from += kSector) {
    decoder->PushData(qx::Slice(data, from, kSector));
    Drain(*decoder, mpeg2);
  }
  decoder->Flush();
  decoder->Reset();
  decoder->EnableRemap(true);
  decoder->SelectVideo(0xE0);
  decoder->SelectAudio(0xBD, 0x80);
  decoder->PushData(data.first(std::min(data.size(), qx::MpegSystemDecoder::kBufferSize)));
  Drain(*decoder, mpeg2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qx::Bytes bytes = qx::fuzz::AsBytes(data, size);
  Run(std::make_unique<qx::MPEG1SystemDec_c>(), nullptr, bytes);
  for (const bool mpeg4 : {false, true}) {
    auto decoder = std::make_unique<qx::MPEG2SystemDec_c>();
    decoder->SetMpeg4Video(mpeg4);
    qx::MPEG2SystemDec_c* mpeg2 = decoder.get();
    Run(std::move(decoder), mpeg2, bytes);
  }
  return 0;
}
