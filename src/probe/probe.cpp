#include "probe/probe.h"

namespace qx {

// Recognises nothing yet: the signature tests come with the format probe.
uint32_t ProbeContainerFormat(InputStream* /*stream*/, uint32_t /*hint*/, int64_t /*offset*/,
                              int32_t /*size*/) {
  return QXPROBEFORMAT_UNKNOWN;
}

}  // namespace qx
