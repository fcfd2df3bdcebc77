// The transport stream demultiplexer: the tables, the lists, a selection and its time range.
#include <vector>

#include "fuzz/input.h"
#include "mpegdemux/transport/ts_demux.h"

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
  if (!selected.Parse(stream, &streams, nullptr)) return 0;
  TimeInfo time{};
  selected.GetTimeRange(&time);
  selected.FindKeyFramePts(stream, 0);
  return 0;
}
