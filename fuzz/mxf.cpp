// The MXF demultiplexer.
#include "filedemux/mxf/mxf_demux.h"
#include "fuzz/input.h"

// Parses the input as a file in memory and, if that succeeds, asks for the time range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::MXFDemux demux;
  qx::StreamList streams;
  qx::DefaultStreamIds ids;
  if (!demux.Parse(stream, &streams, &ids)) return 0;
  TimeInfo time{};
  demux.GetTimeRange(&time);
  return 0;
}
