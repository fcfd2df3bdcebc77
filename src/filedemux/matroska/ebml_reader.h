// Bounded reading of EBML elements through libebml, from a read window.
#pragma once

#include <ebml/EbmlElement.h>
#include <ebml/EbmlMaster.h>
#include <ebml/EbmlStream.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "base/bytes.h"
#include "base/input_stream.h"
#include "filedemux/matroska/read_window.h"

namespace qx {

using EbmlElementPtr = std::unique_ptr<libebml::EbmlElement>;

/// Runs a call into libebml or libmatroska; false when it threw. Their exceptions do not all derive
/// from std::exception. Running out of memory is passed on.
template <class Call>
bool LibraryCall(Call&& call) {
  try {
    call();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

/// An element head as RFC 8794 (EBML) codes it: a variable-size ID and data size.
struct EbmlHead {
  uint32_t id = 0;  // With its length marker, as the Matroska tables write it.
  uint64_t size = 0;
  bool unknownSize = false;
  uint8_t headSize = 0;
};

/// An EBML variable-size integer (RFC 8794, 4) at the start of `data`, with its length; nothing
/// when it is incomplete or longer than eight bytes.
struct EbmlVint {
  uint64_t value = 0;
  uint8_t length = 0;
  bool allOnes = false;  // The reserved value that stands for an unknown size.
};

// Both are inlined: the walks over Cues and Clusters call them for every element, and an optional
// that a call returns through memory costs more than the parse.
[[gnu::always_inline]] inline std::optional<EbmlVint> ReadCodedSizeValue(Bytes data) {
  if (data.empty() || data[0] == 0) return std::nullopt;
  const int length = std::countl_zero(data[0]) + 1;
  if (data.size() < static_cast<size_t>(length)) return std::nullopt;
  const uint64_t marker = uint64_t{1} << (7 * length);
  const uint64_t value = BigEndianAt(data, 0, length) & (marker - 1);
  return EbmlVint{value, static_cast<uint8_t>(length), value == marker - 1};
}

/// A signed variable-size integer of EBML lacing (RFC 9559 10.4.4): the unsigned value less a
/// bias of half its range. Nothing where ReadCodedSizeValue finds nothing.
struct EbmlSignedVint {
  int64_t value = 0;
  uint8_t length = 0;
};
inline std::optional<EbmlSignedVint> ReadCodedSizeSignedValue(Bytes data) {
  const auto coded = ReadCodedSizeValue(data);
  if (!coded) return std::nullopt;
  const int64_t bias = (int64_t{1} << (7 * coded->length - 1)) - 1;
  return EbmlSignedVint{static_cast<int64_t>(coded->value) - bias, coded->length};
}

/// The element head at the start of `data`; nothing unless all of it is there and valid.
[[gnu::always_inline]] inline std::optional<EbmlHead> ParseEbmlHead(Bytes data) {
  // Most heads within Cues and Clusters are a one-byte ID and a one-byte size.
  if (data.size() >= 2 && (data[0] & data[1] & 0x80) != 0) {
    const uint8_t size = data[1] & 0x7F;
    return EbmlHead{data[0], size, size == 0x7F, 2};
  }
  if (data.empty() || data[0] < 0x10) return std::nullopt;  // IDs have at most four bytes.
  const int idLength = std::countl_zero(data[0]) + 1;
  if (data.size() < static_cast<size_t>(idLength)) return std::nullopt;
  const auto size = ReadCodedSizeValue(Tail(data, idLength));
  if (!size) return std::nullopt;
  return EbmlHead{static_cast<uint32_t>(BigEndianAt(data, 0, idLength)), size->value, size->allOnes,
                  static_cast<uint8_t>(idLength + size->length)};
}

/// Reads elements through libebml, but holds every one against its parent and the loaded bytes
/// before the library reads its data, so that no size in the file allocates more than the file
/// holds, and bounds the depth of the tree.
class EbmlReader {
 public:
  /// Deeper masters are passed over. Matroska's deepest kept path, Tracks to MasteringMetadata,
  /// is four levels.
  static constexpr int kMaxDepth = 8;
  /// Elements that one read keeps at most: each costs a library object, however small it is.
  static constexpr uint32_t kMaxElements = 1 << 18;

  explicit EbmlReader(MkvReadWindow& window) : m_window(window), m_stream(window) {}

  MkvReadWindow& Window() { return m_window; }
  uint64_t Position() const { return m_window.getFilePointer(); }
  void Seek(uint64_t position) { m_window.SetPosition(position); }

  /// The element at the file pointer when it is of class `info`: an element of another class is
  /// released and answers null. The pointer then stands at the element's data.
  EbmlElementPtr FindId(const libebml::EbmlCallbacks& info);

  /// The next element of `context` (unknown ones as dummies), found before `end`; null when none
  /// is, or when it would reach past `end`, or has an unknown size that `allowUnknownSize` does
  /// not allow. The pointer then stands at the element's data.
  EbmlElementPtr Next(const libebml::EbmlSemanticContext& context, uint64_t end,
                      bool allowUnknownSize = false);

  /// The window offset just past an element that Next or FindId answered; meaningful only for a
  /// known size.
  uint64_t GetEndPosition(const libebml::EbmlElement& element) const;

  /// Whether all of the element's data is in the window.
  bool IsLoaded(const libebml::EbmlElement& element) const;

  /// The loaded part of an element's data.
  Bytes DataOf(const libebml::EbmlElement& element) const;

  /// Reads a master's children with the pointer at its data; the pointer then stands at its end.
  /// Unknown elements, damaged values and what is not loaded are passed over.
  void ReadMaster(libebml::EbmlMaster& master);

  /// Reads the data of an element that is not a master; false when it is not all loaded.
  bool ReadValue(libebml::EbmlElement& element);

 private:
  void ReadChildren(libebml::EbmlMaster& master, int depth, uint32_t& count);

  MkvReadWindow& m_window;
  libebml::EbmlStream m_stream;
};

/// The document type of an EBML header (RFC 8794, 11.2.2).
enum class EbmlDocType { kOther, kMatroska, kWebm };

/// Reads the EBML header at the stream's position through `window`, which is restarted there, with
/// reads of at least `readAhead` bytes (see FillWindow). kOther when there is none, or its DocType
/// is neither "matroska" nor "webm".
EbmlDocType ReadEbmlDocType(MkvReadWindow& window, InputStream& stream, uint64_t readAhead = 0);

}  // namespace qx
