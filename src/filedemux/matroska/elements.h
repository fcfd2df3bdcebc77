// Typed access to the children of an element that EbmlReader has read.
#pragma once

#include <ebml/EbmlBinary.h>
#include <ebml/EbmlFloat.h>
#include <ebml/EbmlMaster.h>
#include <ebml/EbmlString.h>
#include <ebml/EbmlUInteger.h>
#include <ebml/EbmlUnicodeString.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace qx::mkv {

template <class T>
bool IsA(const libebml::EbmlElement& element) {
  return static_cast<const libebml::EbmlId&>(element) == EBML_ID(T);
}

/// The first or the last child of class T, or null. Where Matroska allows one child of a kind,
/// the last one counts.
template <class T>
const T* FirstChild(const libebml::EbmlMaster& master) {
  for (const libebml::EbmlElement* child : master) {
    if (IsA<T>(*child)) return static_cast<const T*>(child);
  }
  return nullptr;
}

template <class T>
const T* LastChild(const libebml::EbmlMaster& master) {
  const T* found = nullptr;
  for (const libebml::EbmlElement* child : master) {
    if (IsA<T>(*child)) found = static_cast<const T*>(child);
  }
  return found;
}

template <class T>
std::optional<uint64_t> UIntChild(const libebml::EbmlMaster& master) {
  const T* child = LastChild<T>(master);
  if (!child) return std::nullopt;
  return static_cast<const libebml::EbmlUInteger&>(*child).GetValue();
}

template <class T>
std::optional<double> FloatChild(const libebml::EbmlMaster& master) {
  const T* child = LastChild<T>(master);
  if (!child) return std::nullopt;
  return static_cast<const libebml::EbmlFloat&>(*child).GetValue();
}

template <class T>
std::optional<std::string> StringChild(const libebml::EbmlMaster& master) {
  const T* child = LastChild<T>(master);
  if (!child) return std::nullopt;
  return static_cast<const libebml::EbmlString&>(*child).GetValue();
}

inline Bytes BytesOf(const libebml::EbmlBinary& binary) {
  return binary.GetBuffer() == nullptr ? Bytes{} : Bytes(binary.GetBuffer(), binary.GetSize());
}

/// Borrowed from the child, which lives as long as the master.
template <class T>
std::optional<Bytes> BinaryChild(const libebml::EbmlMaster& master) {
  const T* child = LastChild<T>(master);
  if (!child) return std::nullopt;
  return BytesOf(static_cast<const libebml::EbmlBinary&>(*child));
}

template <class T>
std::optional<std::string> Utf8Child(const libebml::EbmlMaster& master) {
  const T* child = LastChild<T>(master);
  if (!child) return std::nullopt;
  return static_cast<const libebml::EbmlUnicodeString&>(*child).GetValueUTF8();
}

/// UTF-16 of UTF-8 text; a malformed sequence becomes U+FFFD.
std::u16string Utf16Of(std::string_view utf8);

/// Whether the text is well-formed UTF-8 (RFC 3629).
bool IsValidUtf8(std::string_view utf8);

}  // namespace qx::mkv
