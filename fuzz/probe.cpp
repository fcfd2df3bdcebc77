// The probe, on windows at the start and further in, with and without the DirecTV hint.
#include "probe/probe.h"
#include "fuzz/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = qx::fuzz::AsStream(data, size);
  const auto whole = static_cast<int32_t>(std::min<size_t>(size, qx::kProbeWindowSize));
  qx::ProbeContainerFormat(&stream, 0, 0, whole);
  qx::ProbeContainerFormat(&stream, qx::QXPROBEFORMAT_DIRECTV_TS, 0, whole);
  qx::ProbeContainerFormat(&stream, 0, static_cast<int64_t>(size / 2), whole);
  qx::ProbeContainerFormat(&stream, 0, 0, qx::kProbeWindowSize);
  return 0;
}
