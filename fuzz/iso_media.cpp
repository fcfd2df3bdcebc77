// The ISO base media file demultiplexer.
#include "filedemux/iso/m4demux.h"
#include "fuzz/input.h"

// Parses the input as a file in memory and asks for the creation time only if that succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::M4Demux demux;
  qx::StreamList streams;
  qx::DefaultStreamIds ids;
  if (demux.Parse(stream, &streams, &ids)) demux.GetCreationTime();
  return 0;
}
