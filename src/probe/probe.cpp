#include "probe/probe.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "base/prefixed_stream.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/pack_header.h"
#include "filedemux/mxf/mxf_key.h"
#include "probe/signatures.h"

namespace qx {
namespace {

// ISO/IEC 11172-1 2.4.3.2 and ISO/IEC 13818-1 2.5.3.3: the pack headers without stuffing.
constexpr size_t kMpeg1PackHeaderSize = 12;
constexpr size_t kMpeg2PackHeaderSize = 14;

// DSF begins with its "DSD " chunk, whose size (28) is the next byte; DSDIFF with a "FRM8" form
// of type "DSD ".
QXPROBEFORMAT ProbeDsd(Bytes window) {
  constexpr uint8_t kDsfHeaderChunkSize = 28;
  if (U32At(window, 0) == FourCC("DSD ") && U8At(window, 4) == kDsfHeaderChunkSize) {
    return QXPROBEFORMAT_DSF;
  }
  if (U32At(window, 0) == FourCC("FRM8") && U32At(window, 12) == FourCC("DSD ")) {
    return QXPROBEFORMAT_DSDIFF;
  }
  return QXPROBEFORMAT_UNKNOWN;
}

// Whether a header partition pack key stands anywhere in the window (SMPTE ST 377-1 allows a
// run-in before it).
bool HasMxfHeaderPartition(Bytes window) {
  constexpr uint8_t kSmptePrefix[] = {0x06, 0x0E, 0x2B, 0x34};
  for (size_t at = FindBytes(window, kSmptePrefix); at != kNotFound;
       at = FindBytes(window, kSmptePrefix, at + 1)) {
    if (ClassifyMxfKey(window.subspan(at)) == QXMXFKEY_HEADER_PARTITION) return true;
  }
  return false;
}

// ISO/IEC 13818-1 2.5.3.4: an MPEG-2 pack header begins '01', an MPEG-1 pack header '0010'
// (ISO/IEC 11172-1 2.4.3.2); each has its marker bits.
bool IsMpeg2PackHeader(Bytes pack) {
  return pack.size() >= kMpeg2PackHeaderSize && (pack[4] & 0xC0) == 0x40 && (pack[4] & 0x04) &&
         (pack[6] & 0x04) && (pack[8] & 0x04) && (pack[9] & 0x01) && (pack[12] & 0x03) == 0x03;
}

bool IsMpeg1PackHeader(Bytes pack) {
  return pack.size() >= kMpeg1PackHeaderSize && (pack[4] & 0xF0) == 0x20 && (pack[4] & 0x01) &&
         (pack[6] & 0x01) && (pack[8] & 0x01) && (pack[9] & 0x80) && (pack[11] & 0x01);
}

// The window, read in two steps: most files are told by their first bytes (ISO media by "ftyp",
// a transport stream by its first packets), and the rest is read only for a test that needs it.
// Every test sees the bytes that one read of the whole window would have delivered.
class ProbeWindow {
 public:
  // Enough for the packets at the start of a transport stream.
  static constexpr size_t kHeadSize = size_t{16} * 1024;

  ProbeWindow(InputStream& stream, uint64_t offset, std::span<uint8_t> storage)
      : m_stream(stream), m_offset(offset), m_storage(storage) {
    m_loaded = m_stream.ReadAt(m_offset, m_storage.first(std::min(kHeadSize, m_storage.size())));
    m_whole = m_loaded.size() < kHeadSize;  // The file ends within the head.
  }

  /// The bytes read so far: the head, or all of the window once it was asked for.
  Bytes Loaded() const { return m_loaded; }

  Bytes Whole() {
    if (!m_whole) {
      m_whole = true;
      const Bytes rest =
          m_stream.ReadAt(m_offset + m_loaded.size(), m_storage.subspan(m_loaded.size()));
      m_loaded = Bytes(m_storage.data(), m_loaded.size() + rest.size());
    }
    return m_loaded;
  }

 private:
  InputStream& m_stream;
  uint64_t m_offset;
  std::span<uint8_t> m_storage;
  Bytes m_loaded;
  bool m_whole = false;
};

// `atStart`: the window begins at the file's beginning, which the tests that read the file from
// there then read from memory.
QXPROBEFORMAT ProbeWindowed(InputStream& stream, uint32_t hint, ProbeWindow& probe, bool atStart) {
  const auto fromStart = [&] {
    return PrefixedInputStream(stream, atStart ? probe.Loaded() : Bytes{});
  };
  const Bytes head = probe.Loaded();
  // Only a RIFF file can be a CDXA one; its test looks at many sectors.
  if (U32At(head, 0) == FourCC("RIFF")) {
    if (const QXPROBEFORMAT cdxa = ProbeCdxa(probe.Whole())) return cdxa;
  }

  // "ftyp" decides unless the window begins with a pack start code, however little was read: an
  // initialisation segment is small.
  const bool packFirst = IsStartCode(kPackStartCode, head);
  if (!packFirst && head.size() >= 8 && U32At(head, 4) == FourCC("ftyp")) {
    return QXPROBEFORMAT_ISOBMFF;
  }

  if (PrefixedInputStream file = fromStart(); ProbeIsoBoxes(file) == QXPROBEFORMAT_ISOBMFF_BOXES) {
    return QXPROBEFORMAT_ISOBMFF;
  }
  // An EBML header at the file's start that names Matroska or WebM decides before the transport
  // test: that would take transport packets stored in the file (an attached recording) for the
  // file's own, and it needs all of the window.
  if (PrefixedInputStream file = fromStart(); const QXPROBEFORMAT ebml = ProbeEbmlDocType(file)) {
    return ebml;
  }
  if (StartsAsTransportStream(head)) return QXPROBEFORMAT_MPEG2_TS;
  const Bytes window = probe.Whole();
  if (ProbeTransportStream(window) == QXPROBEFORMAT_MPEG2_TS) return QXPROBEFORMAT_MPEG2_TS;
  if (hint == QXPROBEFORMAT_DIRECTV_TS && ProbeDirecTvStream(window) == QXPROBEFORMAT_DIRECTV_TS) {
    return QXPROBEFORMAT_DIRECTV_TS;
  }
  PrefixedInputStream file = fromStart();
  if (const QXPROBEFORMAT dsd = ProbeDsd(window)) return dsd;
  if (HasMxfHeaderPartition(window)) return QXPROBEFORMAT_MXF;

  // The first pack start code, wherever a whole pack header fits (a program stream of one pack is
  // small). Only the tests from here on need it, so the other formats are told without the search.
  size_t pack = packFirst ? 0 : kNotFound;
  if (!packFirst && window.size() >= kMpeg1PackHeaderSize)
    pack = FindStartCodeOf(kPackStartCode, window.first(window.size() - kMpeg1PackHeaderSize + 4));
  if (pack == kNotFound) return ProbeElementaryStream(window);
  // The pack's index in the window is taken as a file position: the kind of a program stream is
  // read from the file's beginning, which the end scans rely on.
  const Bytes header = window.subspan(pack);
  if (IsMpeg2PackHeader(header)) return ClassifyMpeg2ProgramStream(file, pack);
  if (IsMpeg1PackHeader(header)) return ClassifyMpeg1ProgramStream(file, pack);
  return QXPROBEFORMAT_UNKNOWN;
}

}  // namespace

uint32_t ProbeContainerFormat(InputStream* stream, uint32_t hint, int64_t offset, int32_t size,
                              ProbedBytes* kept) {
  if (!stream || offset < 0 || size <= 0) return QXPROBEFORMAT_UNKNOWN;
  // No more room than the file can fill.
  const uint64_t fileSize = stream->GetSize();
  const uint64_t available = fileSize > uint64_t(offset) ? fileSize - uint64_t(offset) : 0;
  const size_t room = std::min<uint64_t>(uint32_t(size), available);
  if (room == 0) return QXPROBEFORMAT_UNKNOWN;
  PlacedBytes storage = MakePlacedBytes(room);
  if (!storage.data) return QXPROBEFORMAT_UNKNOWN;
  ProbeWindow window(*stream, uint64_t(offset), {storage.data, room});
  if (window.Loaded().empty()) return QXPROBEFORMAT_UNKNOWN;
  const QXPROBEFORMAT format = ProbeWindowed(*stream, hint, window, offset == 0);
  if (kept) *kept = {std::move(storage), window.Loaded()};
  return format;
}

}  // namespace qx
