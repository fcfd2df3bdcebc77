// The MPEG-1 and MPEG-2 pack scanners of the time table, in pieces and with the last pack flushed.
#include "mpegdemux/timetable/pack_scanner.h"
#include "fuzz/input.h"

namespace {

void Run(qx::MpegPackCheck& check, qx::Bytes data) {
  check.EnableVideoAnalysis(true);
  qx::PackList packs;
  for (size_t from = 0; from < data.size();) {
    const qx::Bytes rest = qx::Tail(data, from);
    const bool last = rest.size() <= 0x10000;
    const qx::fuzz::ExactCopy piece(rest.first(std::min<size_t>(rest.size(), 0x10000)));
    const size_t used = check.ParsePacks(piece.View(), &packs, last);
    for (const qx::PackInfo& pack : packs) {
      if (pack.m_nBufferOffset > rest.size()) __builtin_trap();
    }
    packs.RemoveAll();
    if (used == 0 || last) break;
    from += used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qx::Bytes bytes = qx::fuzz::AsBytes(data, size);
  qx::Mpeg1PackCheck mpeg1;
  Run(mpeg1, bytes);
  qx::Mpeg2PackCheck mpeg2;
  Run(mpeg2, bytes);
  return 0;
}
