// The Matroska and WebM demultiplexer: the track list, then a selection and its times.
#include "filedemux/matroska/mkv_demux.h"
#include "fuzz/input.h"

// Parses the input twice: one demultiplexer lists the tracks, a second parses with the first video
// and audio track selected and answers the times.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::MKVDemux tracks;
  qx::StreamList listed;
  if (!tracks.Parse(stream, &listed, nullptr)) return 0;
  const auto first = [](std::span<const uint32_t> list) { return list.empty() ? 0 : list[0]; };

  qx::MKVDemux selected;
  selected.SetSelection(first(tracks.VideoTracks()), 0, first(tracks.AudioTracks()), 0);
  // The first parse has moved the stream, so the second needs it rewound.
  stream.Seek(0);
  qx::StreamList streams;
  if (!selected.Parse(stream, &streams, nullptr)) return 0;
  TimeInfo time{};
  selected.GetTimeRange(time);
  for (const uint32_t track : selected.VideoTracks()) selected.GetTrackTimeScale(track);
  return 0;
}
