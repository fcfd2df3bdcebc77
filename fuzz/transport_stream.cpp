// The transport stream demultiplexer: the tables, the lists, a selection and its time range; and
// each packet alone, in a block of its own size, through the packet readers and the analysers.
#include <vector>

#include "fuzz/input.h"
#include "mpegdemux/transport/ts_audio.h"
#include "mpegdemux/transport/ts_demux.h"
#include "mpegdemux/transport/ts_video.h"

namespace {

using namespace qx;

// Each packet by itself: a read past its 188 bytes leaves its block.
void EachPacketAlone(Bytes input, uint32_t videoPid, uint32_t videoType, uint32_t audioPid,
                     uint32_t audioType) {
  ts::VideoAnalyzer video;
  ts::AudioAnalyzer audio;
  const ts::VideoContext videoContext{videoPid, videoType, false};
  const ts::AudioContext audioContext{audioPid, audioType, true, std::nullopt};
  for (size_t at = 0; at + ts::kPacketSize <= input.size(); at += ts::kPacketSize) {
    const fuzz::ExactCopy copy(input.subspan(at, ts::kPacketSize));
    const ts::TsPacket packet(copy.View());
    ts::LocatePesPayload(packet);
    ts::PacketPts(packet);
    if (packet.Pid() == videoPid) video.AnalyzeVideoPacket(packet, videoContext);
    if (packet.Pid() == audioPid) audio.AnalyzeAudioPacket(packet, audioContext);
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
