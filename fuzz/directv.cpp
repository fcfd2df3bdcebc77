// The DirecTV transport parser: its tables, its lists and a selection with its time range.
#include "fuzz/input.h"
#include "mpegdemux/directv/directv_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::CDirecTVParser tables;
  if (!tables.Parse(stream, nullptr, nullptr)) return 0;
  for (int32_t n = 0; n <= tables.GetVideoStreamCount() + 1; ++n) tables.GetVideoScid(n);
  for (int32_t n = 0; n <= tables.GetAudioStreamCount() + 1; ++n) tables.GetAudioScid(n);

  qx::CDirecTVParser selected;
  selected.SetVideoScid(tables.GetVideoScid(1));
  selected.SetAudioScid(tables.GetAudioScid(1));
  stream.Seek(0);
  qx::StreamList streams;
  if (!selected.Parse(stream, &streams, nullptr)) return 0;
  TimeInfo time{};
  selected.GetTimeRange(&time);
  return 0;
}
