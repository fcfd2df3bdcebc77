// The transport stream demultiplexer: the tables, the lists, a selection and its time range; and
// each packet alone, in a block of its own size, through the packet readers and the analysers.
#include <vector>

#include "fuzz/input.h"
#include "mpegdemux/transport/ts_audio.h"
#include "mpegdemux/transport/ts_demux.h"
#include "mpegdemux/transport/ts_video.h"

namespace {

using namespace qx;

// The stream types of each analyser's paths.
constexpr uint32_t kVideoTypes[] = {0x02, 0x1B, 0x24};
constexpr uint32_t kAudioTypes[] = {0x03, 0x06, 0x0F, 0x11, 0x80, 0x81, 0x82, 0x83, 0x86};

// Each packet by itself, through the analysers of the selected PIDs with the stream type that the
// PMT gave and with each of the others: a read past its 188 bytes leaves its block.
void EachPacketAlone(Bytes input, uint32_t videoPid, uint32_t videoType, uint32_t audioPid,
                     uint32_t audioType) {
  // Each analyser stops at its record, as the demultiplexer stops calling it.
  std::vector<ts::VideoAnalyzer> video(std::size(kVideoTypes) + 1);
  std::vector<ts::AudioAnalyzer> audio(std::size(kAudioTypes) + 1);
  std::vector<bool> videoDone(video.size());
  std::vector<bool> audioDone(audio.size());
  const auto videoTypeOf = [&](size_t i) { return i == 0 ? videoType : kVideoTypes[i - 1]; };
  const auto audioTypeOf = [&](size_t i) { return i == 0 ? audioType : kAudioTypes[i - 1]; };
  const ts::RegisteredPcm pcm{2, 48'000, 16};
  for (size_t at = 0; at + ts::kPacketSize <= input.size(); at += ts::kPacketSize) {
    const fuzz::ExactCopy copy(input.subspan(at, ts::kPacketSize));
    const ts::TsPacket packet(copy.View());
    ts::LocatePesPayload(packet);
    ts::PacketPts(packet);
    if (packet.Pid() == videoPid) {
      for (size_t i = 0; i < video.size(); ++i) {
        if (videoDone[i]) continue;
        videoDone[i] =
            video[i].AnalyzeVideoPacket(packet, {videoPid, videoTypeOf(i), false}).has_value();
      }
    }
    if (packet.Pid() == audioPid) {
      for (size_t i = 0; i < audio.size(); ++i) {
        if (audioDone[i]) continue;
        audioDone[i] =
            audio[i].AnalyzeAudioPacket(packet, {audioPid, audioTypeOf(i), true, pcm}).has_value();
      }
    }
  }
  // The PID's packets end: a frame that was being gathered gives its record.
  for (size_t i = 0; i < audio.size(); ++i) {
    if (!audioDone[i]) audio[i].Finish({audioPid, audioTypeOf(i), true, pcm});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::TSDemux tables;
  if (!tables.Parse(stream, nullptr, nullptr)) return 0;
  uint32_t programs = 0;
  tables.GetPmtPids(&programs, nullptr);
  std::vector<uint32_t> pids(programs + 1);
  tables.GetPmtPids(&programs, pids.data());
  int32_t videoCount = 0, audioCount = 0;
  tables.GetProgramStreams(0, &videoCount, nullptr, &audioCount, nullptr);
  std::vector<uint32_t> video(std::max(videoCount, 0) + 1), audio(std::max(audioCount, 0) + 1);
  tables.GetProgramStreams(0, &videoCount, video.data(), &audioCount, audio.data());

  qx::TSDemux selected;
  selected.SetSelection(video[0], 0, audio[0], 0);
  stream.Seek(0);
  qx::StreamList streams;
  if (selected.Parse(stream, &streams, nullptr)) {
    TimeInfo time{};
    selected.GetTimeRange(&time);
    selected.FindKeyFramePts(stream, 0);
  }
  const qx::StreamSelection& selection = *selected.Selection();
  EachPacketAlone(qx::fuzz::AsBytes(data, size), selection.m_nVideoId, selection.m_nVideoType,
                  selection.m_nAudioId, selection.m_nAudioType);
  return 0;
}
