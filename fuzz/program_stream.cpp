// The MPEG-1 and MPEG-2 program stream demultiplexers: the first parse, a further probe, and the
// split into packets after a reset.
#include "fuzz/input.h"
#include "mpegdemux/program/m1_demux.h"
#include "mpegdemux/program/m2_demux.h"

namespace {

void Run(qx::CPDemux& demux, const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  qx::StreamList streams;
  qx::DefaultStreamIds ids;
  demux.Parse(stream, &streams, &ids);
  const qx::Bytes bytes = qx::fuzz::AsBytes(data, size);
  demux.ProbeBuffer(bytes, &streams);
  demux.Reset(0);
  qx::PacketList packets;
  bool interrupted = false;
  for (size_t from = 0; from < size;) {
    const size_t used = demux.ParsePackets(qx::Tail(bytes, from), &packets, &interrupted);
    if (used == 0) break;
    from += used;
    if (interrupted) demux.Reset(0);
  }
  stream.Seek(0);
  demux.Parse(stream, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::M1Demux mpeg1;
  Run(mpeg1, data, size);
  qx::M2Demux mpeg2;
  Run(mpeg2, data, size);
  return 0;
}
