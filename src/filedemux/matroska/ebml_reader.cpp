#include "filedemux/matroska/ebml_reader.h"

#include <ebml/EbmlHead.h>
#include <ebml/EbmlString.h>
#include <ebml/EbmlSubHead.h>
#include <ebml/EbmlUnicodeString.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "filedemux/matroska/elements.h"

namespace qx {

EbmlElementPtr EbmlReader::FindId(const libebml::EbmlCallbacks& info) {
  // libebml reads a head byte by byte and does not look at what a read at the end delivered, so
  // the whole head must be there first.
  const uint64_t position = Position();
  const auto head = ParseEbmlHead(m_window.View(position, 12));
  if (!head || head->id != EBML_INFO_ID(info).GetValue()) return nullptr;
  EbmlElementPtr element;
  if (!LibraryCall([&] { element.reset(m_stream.FindNextID(info, UINT64_MAX)); })) return nullptr;
  if (!element || element->GetElementPosition() != position) return nullptr;
  return element;
}

EbmlElementPtr EbmlReader::Next(const libebml::EbmlSemanticContext& context, uint64_t end,
                                bool allowUnknownSize) {
  const uint64_t position = Position();
  // libebml takes a bound of 0 to mean none.
  if (position >= end) return nullptr;
  int upperLevel = 0;
  EbmlElementPtr element;
  if (!LibraryCall([&] {
        element.reset(m_stream.FindNextElement(context, upperLevel, end - position, true, 1));
      })) {
    return nullptr;
  }
  // An element of a parent's level ends this one; libebml does not hold it to the bound.
  if (!element || upperLevel > 0) return nullptr;
  if (!element->IsFiniteSize()) return allowUnknownSize ? std::move(element) : nullptr;
  const uint64_t data = Position();
  if (data > end || element->GetSize() > end - data) return nullptr;
  return element;
}

uint64_t EbmlReader::GetEndPosition(const libebml::EbmlElement& element) const {
  return element.GetElementPosition() + element.HeadSize() + element.GetSize();
}

bool EbmlReader::IsLoaded(const libebml::EbmlElement& element) const {
  return element.IsFiniteSize() && DataOf(element).size() == element.GetSize();
}

Bytes EbmlReader::DataOf(const libebml::EbmlElement& element) const {
  if (!element.IsFiniteSize()) return {};
  return m_window.View(element.GetElementPosition() + element.HeadSize(), element.GetSize());
}

void EbmlReader::ReadMaster(libebml::EbmlMaster& master) {
  uint32_t count = 0;
  if (master.IsFiniteSize()) ReadChildren(master, 0, count);
}

void EbmlReader::ReadChildren(libebml::EbmlMaster& master, int depth, uint32_t& count) {
  const uint64_t end = GetEndPosition(master);
  // A new master holds defaults of its mandatory children; the file's own replace them.
  for (libebml::EbmlElement* child : master) delete child;
  master.RemoveAll();
  while (count < kMaxElements) {
    EbmlElementPtr child = Next(EBML_CONTEXT(&master), end);
    if (!child) break;
    const uint64_t childEnd = GetEndPosition(*child);
    bool keep = !child->IsDummy();
    // Children are held to the master; values and masters to the loaded bytes as they are read.
    if (keep && child->IsMaster()) {
      keep = depth + 1 < kMaxDepth;
      if (keep) ReadChildren(static_cast<libebml::EbmlMaster&>(*child), depth + 1, count);
    } else if (keep) {
      keep = ReadValue(*child);
    }
    Seek(childEnd);
    if (keep && master.PushElement(*child)) {
      static_cast<void>(child.release());  // The master owns it now.
      ++count;
    }
  }
  Seek(end);
}

bool EbmlReader::ReadValue(libebml::EbmlElement& element) {
  if (!IsLoaded(element)) return false;
  // libebml converts UTF-8 strings as it reads them, and leaks its buffer when the conversion
  // throws on malformed text: such a value is not read at all.
  if (dynamic_cast<const libebml::EbmlUnicodeString*>(&element) != nullptr) {
    const uint64_t data = element.GetElementPosition() + element.HeadSize();
    const std::string_view text = AsText(m_window.View(data, element.GetSize()));
    if (!mkv::IsValidUtf8(text.substr(0, text.find('\0')))) return false;
  }
  return LibraryCall([&] { element.ReadData(m_window, libebml::SCOPE_ALL_DATA); });
}

namespace {

/// The document type of an EBML header's data in the common layout: the children of RFC 8794
/// 11.2, each whole, and DocType strings without a NUL byte. Nothing for any other, which libebml
/// reads instead; both answer the same for this one.
std::optional<EbmlDocType> DocTypeOfHeaderData(Bytes data) {
  constexpr uint32_t kDocTypeId = 0x4282;
  constexpr uint32_t kHeaderChildren[] = {0x4286, 0x42F7, 0x42F2, 0x42F3, kDocTypeId,
                                          0x4287, 0x4285, 0xEC,   0xBF};
  while (!data.empty()) {
    const auto head = ParseEbmlHead(data);
    if (!head || head->unknownSize || head->size > data.size() - head->headSize ||
        std::ranges::count(kHeaderChildren, head->id) == 0) {
      return std::nullopt;
    }
    const std::string_view value = AsText(data.subspan(head->headSize, head->size));
    if (head->id == kDocTypeId) {
      if (value.find('\0') != std::string_view::npos) return std::nullopt;
      if (value == "matroska") return EbmlDocType::kMatroska;
      if (value == "webm") return EbmlDocType::kWebm;
    }
    data = data.subspan(head->headSize + head->size);
  }
  return EbmlDocType::kOther;
}

}  // namespace

EbmlDocType ReadEbmlDocType(MkvReadWindow& window, InputStream& stream, uint64_t readAhead) {
  window.Restart();
  if (!FillWindow(window, stream, 16, kMkvWindowSize, readAhead)) return EbmlDocType::kOther;
  window.SetPosition(0);
  EbmlReader reader(window);
  const EbmlElementPtr element = reader.FindId(EBML_INFO(libebml::EbmlHead));
  if (!element || !element->IsFiniteSize() ||
      !FillWindow(window, stream, element->GetSize(), kMkvWindowSize, readAhead)) {
    return EbmlDocType::kOther;
  }
  // Either way the window's pointer then stands at the header's end.
  if (reader.IsLoaded(*element)) {
    if (const auto docType = DocTypeOfHeaderData(reader.DataOf(*element))) {
      reader.Seek(reader.GetEndPosition(*element));
      return *docType;
    }
  }
  auto& head = static_cast<libebml::EbmlHead&>(*element);
  reader.ReadMaster(head);
  for (auto* child = head.FindFirstElt(EBML_INFO(libebml::EDocType)); child != nullptr;
       child = head.FindNextElt(*child)) {
    const std::string docType(static_cast<libebml::EbmlString&>(*child));
    if (docType == "matroska") return EbmlDocType::kMatroska;
    if (docType == "webm") return EbmlDocType::kWebm;
  }
  return EbmlDocType::kOther;
}

}  // namespace qx
