#include <array>

#include "filedemux/matroska/ebml_reader.h"
#include "filedemux/matroska/read_window.h"
#include "probe/signatures.h"

namespace qx {

QXPROBEFORMAT ProbeEbmlDocType(InputStream& stream) {
  // RFC 8794 11.2.1: the EBML header's ID. Any other start is no EBML document, and costs no
  // window.
  constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
  std::array<uint8_t, 4> id{};
  if (U32At(stream.ReadAt(0, id), 0) != kEbmlHeaderId || !stream.Seek(0)) {
    return QXPROBEFORMAT_UNKNOWN;
  }
  try {
    MkvReadWindow window;
    if (!window.Ready()) return QXPROBEFORMAT_UNKNOWN;
    switch (ReadEbmlDocType(window, stream)) {
      case EbmlDocType::kMatroska: return QXPROBEFORMAT_MATROSKA;
      case EbmlDocType::kWebm: return QXPROBEFORMAT_WEBM;
      case EbmlDocType::kOther: return QXPROBEFORMAT_UNKNOWN;
    }
  } catch (...) {
    // A test that cannot be run has not recognised its format.
  }
  return QXPROBEFORMAT_UNKNOWN;
}

}  // namespace qx
