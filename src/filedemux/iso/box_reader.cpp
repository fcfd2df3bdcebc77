#include "filedemux/iso/box.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_input_stream.h"
#include "filedemux/iso/metadata_boxes.h"
#include "filedemux/iso/movie_fragment.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

// The nodes below a container are made in blocks of memory that it holds; the first is sized by the
// container's bytes and a margin.
constexpr size_t kArenaMargin = 256;
constexpr size_t ArenaSizeFor(size_t boxSize) { return boxSize * 2 + kArenaMargin; }
// The blocks of the arena that the many small boxes of the top level share: small enough to come
// from the heap that the allocator keeps, not from the system each time.
constexpr size_t kSharedArenaBlock = 32 << 10;

/// A box of the top level: a movie fragment is read flat, the others into nodes.
std::unique_ptr<Mp4Box> ParseTopLevelBox(Bytes box, Mp4ScanContext* context) {
  if (U32At(box, 4) == FourCC("moof")) return ParseMp4MovieFragment(box, context);
  return ParseMp4Box(box, context);
}

constexpr uint32_t kContainers[] = {
    FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("dinf"), FourCC("stbl"),
    FourCC("mvex"), FourCC("moof"), FourCC("traf"), FourCC("mfra"), FourCC("udta"), FourCC("uuid"),
};

/// In the order of their types, for a binary search.
constexpr auto kContainersByType = [] {
  std::array<uint32_t, std::size(kContainers)> types{};
  std::ranges::copy(kContainers, types.begin());
  std::ranges::sort(types);
  return types;
}();

bool IsContainer(uint32_t type) { return std::ranges::binary_search(kContainersByType, type); }

void UpdateContext(Mp4ScanContext& context, const Mp4Box& node) {
  switch (node.m_nType) {
    case FourCC("trak"): {
      if (context.m_nVideoTrackId != 0) return;
      const auto* tkhd = FindMp4Node<TrackHeaderBox>(node.m_pChild.get(), FourCC("tkhd"));
      const auto* hdlr = FindMp4Node<HandlerBox>(node.m_pChild.get(), FourCC("hdlr"));
      if (tkhd && hdlr && hdlr->handler_type == FourCC("vide"))
        context.m_nVideoTrackId = tkhd->track_ID;
      return;
    }
    case FourCC("tfhd"): {
      const auto& tfhd = static_cast<const TrackFragmentHeaderBox&>(node);
      NoteMp4FragmentHeader(context, tfhd.Flags(), tfhd);
      return;
    }
    case FourCC("trun"): {
      const auto& trun = static_cast<const TrackRunBox&>(node);
      NoteMp4TrackRun(context, trun.Flags(), trun);
      return;
    }
    default: return;
  }
}

/// A container: a header-only node with the run of its children.
std::unique_ptr<Mp4Box> ParseMp4ContainerBox(Bytes box, Mp4ScanContext* context, int depth) {
  Mp4BoxHeader header;
  const bool read = ReadMp4BoxHeader(box, header);
  if (!read && U32At(box, 4) == FourCC("uuid")) return std::make_unique<Mp4UuidBox>();
  if (!read) return std::make_unique<Mp4Box>();
  std::unique_ptr<Mp4Box> node;
  if (header.m_nType == FourCC("uuid")) {
    auto uuid = std::make_unique<Mp4UuidBox>();
    uuid->m_abUserType = header.m_abUserType;
    if (header.m_abUserType == kSphericalV1UserType) {
      uuid->m_pSphericalV1 = std::make_unique<Mp4SphericalRecord>(
          ParseSphericalV1(box.subspan(header.m_nHeaderLength)));
      uuid->m_bSphericalV1 = true;
      SetMp4BoxHeader(*uuid, header);
      return uuid;
    }
    node = std::move(uuid);
  } else {
    node = std::make_unique<Mp4Box>();
  }
  SetMp4BoxHeader(*node, header);
  if (depth + 1 < kMaxBoxDepth) {
    // The first container met on the way down holds the memory of every node below it.
    std::optional<Mp4BoxArena::Scope> scope;
    if (!Mp4BoxArena::Current()) {
      // The nodes of a box take about twice its bytes (those of movie fragments a little less).
      node->m_pArena = Mp4BoxArena::Make(ArenaSizeFor(box.size()));
      scope.emplace(node->m_pArena.get());
    }
    node->m_pChild = ParseMp4BoxRun(box.subspan(header.m_nHeaderLength), context, depth + 1);
  }
  return node;
}

/// A box of a type that no parser reads: a node of its header alone.
std::unique_ptr<Mp4Box> ParseMp4OtherBox(Bytes box) {
  auto node = std::make_unique<Mp4Box>();
  Mp4BoxHeader header;
  if (ReadMp4BoxHeader(box, header)) SetMp4BoxHeader(*node, header);
  return node;
}

/// Appends nodes to a run and keeps their back links.
class RunBuilder {
 public:
  void Append(std::unique_ptr<Mp4Box> node) {
    node->m_pPrev = m_pLast;
    Mp4Box* const added = node.get();
    (m_pLast ? m_pLast->m_pNext : m_pFirst) = std::move(node);
    m_pLast = added;
  }
  Mp4Box* Last() const { return m_pLast; }

  /// Releases every node after `node`, which becomes the last.
  void CutAfter(Mp4Box* node) {
    node->m_pNext.reset();
    m_pLast = node;
  }

  std::unique_ptr<Mp4Box> Take() {
    m_pLast = nullptr;
    return std::move(m_pFirst);
  }

 private:
  std::unique_ptr<Mp4Box> m_pFirst;
  Mp4Box* m_pLast = nullptr;
};

/// A box of which only the header was read: "mdat" and "wide".
std::unique_ptr<Mp4Box> HeaderNode(uint32_t type, uint64_t size) {
  auto node = std::make_unique<Mp4Box>(type);
  if (size > UINT32_MAX) {
    node->m_nSize = 1;
    node->m_nLargeSize = size;
  } else {
    node->m_nSize = static_cast<uint32_t>(size);
  }
  return node;
}

/// Whether a top-level box is read into memory: the media data and boxes that no parser looks
/// into ("free", "skip" and unknown kinds) keep their payload in the file.
bool IsReadWhole(uint32_t type) {
  if (type == FourCC("mdat") || type == FourCC("wide")) return false;
  return IsContainer(type) || type == FourCC("stsd") || FindTableBoxParser(type) ||
         FindSampleEntryParser(type) || FindConfigurationBoxParser(type) ||
         FindCameraBoxParser(type);
}

/// The top level of a file, read so that a small box comes in the same read as the header of the
/// box after it, and the box after media data in the same read as its own header. Movie fragments
/// follow one pattern, so the bytes read at a new place are as many as the largest small box and
/// the next header took: one read per fragment rather than three, and no more than a few hundred
/// bytes of media data.
class TopLevelWindow {
 public:
  explicit TopLevelWindow(InputStream& file) : m_file(file) {}

  /// Up to `size` bytes from `position` on; fewer at the end of the file or after an error.
  Bytes Peek(uint64_t position, size_t size) {
    if (!Holds(position, size)) Load(position, std::max(size, m_nGuess));
    return Head(Held(position), size);
  }

  /// Fills `target` with the bytes from `position` on, and takes the header after them along when
  /// the box is small; false when the file ends first.
  bool ReadInto(uint64_t position, std::span<uint8_t> target) {
    if (target.size() + kHeader <= kSize) {
      if (!Holds(position, target.size() + kHeader)) Load(position, target.size() + kHeader);
      m_nGuess = std::max(m_nGuess, target.size() + kHeader);
    }
    const Bytes held = Head(Held(position), target.size());
    if (!held.empty()) std::memcpy(target.data(), held.data(), held.size());
    const auto rest = target.subspan(held.size());
    return rest.empty() || m_file.ReadAt(position + held.size(), rest).size() == rest.size();
  }

 private:
  static constexpr size_t kSize = 4096;
  static constexpr size_t kHeader = 16;  // With a 64-bit size.

  bool Holds(uint64_t position, size_t size) const {
    return position >= m_nStart && position - m_nStart + size <= m_held.size();
  }
  /// The held bytes from `position` on; none when the window does not reach it.
  Bytes Held(uint64_t position) const {
    if (position < m_nStart || position - m_nStart > m_held.size()) return {};
    return Tail(m_held, position - m_nStart);
  }
  void Load(uint64_t position, size_t size) {
    m_nStart = position;
    m_held = m_file.ReadAt(position, std::span(m_abBytes).first(std::min(size, kSize)));
  }

  InputStream& m_file;
  uint64_t m_nStart = 0;
  Bytes m_held;
  size_t m_nGuess = kHeader;             // The bytes to read at a new place.
  std::array<uint8_t, kSize> m_abBytes;  // Not cleared: only the bytes read are held.
};

/// The node for a whole box, parsed from a copy that the node holds.
std::unique_ptr<Mp4Box> ParseOwnMp4Box(Bytes box) {
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(box.size());
  if (!box.empty()) std::memcpy(bytes.get(), box.data(), box.size());
  auto node = ParseTopLevelBox(Bytes(bytes.get(), box.size()), nullptr);
  if (node) node->m_pBytes = std::move(bytes);
  return node;
}

/// The kinds of node whose members hold no memory of their own: the boxes of movie fragments, and
/// the header-only nodes. Their fields view the bytes of the box of the top level.
/// The kinds are told by the address of their type information, which is one per kind in the
/// module; should it not be, a node only keeps its destructor.
bool IsReleasedWithItsArena(const Mp4Box& node) {
  const std::type_info* const kind = &typeid(node);
  return kind == &typeid(Mp4Box) || kind == &typeid(CountBox) ||
         kind == &typeid(TrackFragmentHeaderBox) || kind == &typeid(TrackFragmentDecodeTimeBox) ||
         kind == &typeid(TrackRunBox);
}

bool IsPassedOver(uint32_t type) {
  return type == FourCC("free") || type == FourCC("mdat") || type == FourCC("wide");
}

}  // namespace

constexpr size_t kFirstArenaBlock = 1024;

thread_local Mp4BoxArena* tCurrentArena = nullptr;

struct Mp4BoxArena::Block {
  Block* next;
  size_t size;  // Of the bytes after the header.
};

constexpr size_t kArenaAlign = alignof(std::max_align_t);
constexpr size_t kArenaHeader = (sizeof(Mp4BoxArena) + kArenaAlign - 1) & ~(kArenaAlign - 1);

std::unique_ptr<Mp4BoxArena> Mp4BoxArena::Make(size_t expected, size_t largestBlock) {
  const size_t first =
      std::clamp(expected, kFirstArenaBlock, std::max(kFirstArenaBlock, largestBlock));
  void* const memory = ::operator new(kArenaHeader + first);
  return std::unique_ptr<Mp4BoxArena>(
      new (memory) Mp4BoxArena(static_cast<uint8_t*>(memory) + kArenaHeader, first, largestBlock));
}

// The memory of the arena and its first block, after its destructor has released the others.
void Mp4BoxArena::operator delete(void* arena) noexcept { ::operator delete(arena); }

Mp4BoxArena::Mp4BoxArena(uint8_t* first, size_t size, size_t largestBlock)
    : m_pFree(first),
      m_nLeft(size),
      m_nNextBlock(std::min(size * 2, largestBlock)),
      m_nLargestBlock(largestBlock) {}

Mp4BoxArena::~Mp4BoxArena() {
  while (m_pBlocks) {
    Block* const next = m_pBlocks->next;
    ::operator delete(m_pBlocks);
    m_pBlocks = next;
  }
}

void Mp4BoxArena::Keep(std::unique_ptr<Mp4BoxArena> other) {
  if (m_pKept) other->Keep(std::move(m_pKept));
  m_pKept = std::move(other);
}

void* Mp4BoxArena::Allocate(size_t size) {
  constexpr size_t kAlign = alignof(std::max_align_t);
  size = Rounded(size);
  if (size > m_nLeft) {
    const size_t room = std::max(size, m_nNextBlock);
    constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
    auto* block = static_cast<Block*>(::operator new(kHeader + room));
    block->next = m_pBlocks;
    block->size = room;
    m_pBlocks = block;
    m_pFree = reinterpret_cast<uint8_t*>(block) + kHeader;
    m_nLeft = room;
    m_nNextBlock = std::min(m_nNextBlock * 2, m_nLargestBlock);
  }
  void* const memory = m_pFree;
  m_pFree += size;
  m_nLeft -= size;
  return memory;
}

Mp4BoxArena::Scope::Scope(Mp4BoxArena* arena) : m_pOuter(tCurrentArena) { tCurrentArena = arena; }
Mp4BoxArena::Scope::~Scope() { tCurrentArena = m_pOuter; }
Mp4BoxArena* Mp4BoxArena::Current() { return tCurrentArena; }

void* Mp4Box::operator new(size_t size) {
  Mp4BoxArena* const arena = tCurrentArena;
  return arena ? arena->Allocate(size) : ::operator new(size);
}

// The node's own flag tells where its memory came from; it is read before the node is destroyed.
void Mp4Box::operator delete(Mp4Box* node, std::destroying_delete_t) noexcept {
  if (!node) return;
  const bool inArena = node->m_bInArena;
  // A box of the top level lies in the arena that it holds, which must outlive its destructor.
  std::unique_ptr<Mp4BoxArena> own;
  if (inArena && node->m_pArena) {
    if (!node->m_pArena->DestroysNodes()) static_cast<void>(node->m_pChild.release());
    own = std::move(node->m_pArena);
  }
  node->~Mp4Box();
  if (!inArena) ::operator delete(static_cast<void*>(node));
}

Mp4Box::Mp4Box() : m_bInArena(tCurrentArena != nullptr) {}
Mp4Box::Mp4Box(uint32_t type) : m_nType(type), m_bInArena(tCurrentArena != nullptr) {}

Mp4Box::~Mp4Box() {
  auto next = std::move(m_pNext);
  while (next) next = std::move(next->m_pNext);
  // Nodes that hold nothing but their memory in the arena go with it, without a walk.
  if (m_pArena && !m_pArena->DestroysNodes()) static_cast<void>(m_pChild.release());
}

bool ReadMp4BoxHeader(Bytes data, Mp4BoxHeader& header) {
  header = {};
  if (data.size() < 8) return false;
  header.m_nSize = U32At(data, 0);
  header.m_nType = U32At(data, 4);
  header.m_nHeaderLength = 8;
  header.m_nBoxSize = header.m_nSize;
  if (header.m_nSize == 1) {
    header.m_nHeaderLength = 16;
    if (data.size() < 16) return false;
    header.m_nLargeSize = header.m_nBoxSize = U64At(data, 8);
  } else if (header.m_nSize == 0) {
    header.m_nSize = static_cast<uint32_t>(data.size());
    header.m_nBoxSize = data.size();
  }
  if (header.m_nType == FourCC("uuid")) {
    if (!Holds(data, header.m_nHeaderLength, 16)) return false;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(header.m_nHeaderLength), 16,
                header.m_abUserType.begin());
    header.m_bHasUserType = true;
    header.m_nHeaderLength += 16;
    // A "PROF" box's children begin 8 bytes after its user type.
    if (U32At(header.m_abUserType, 0) == FourCC("PROF")) header.m_nHeaderLength += 8;
  }
  return header.m_nHeaderLength <= data.size() && header.m_nHeaderLength <= header.m_nBoxSize;
}

void SetMp4BoxHeader(Mp4Box& node, const Mp4BoxHeader& header) {
  node.m_nSize = header.m_nSize;
  node.m_nType = header.m_nType;
  node.m_nLargeSize = header.m_nLargeSize;
}

Bytes ReadMp4FullBoxHeader(Bytes box, Mp4FullBox& node) {
  Mp4BoxHeader header;
  if (!ReadMp4BoxHeader(box, header)) return {};
  SetMp4BoxHeader(node, header);
  const Mp4FullBoxPayload full = SplitMp4FullBoxPayload(box.subspan(header.m_nHeaderLength));
  node.m_nFlags = full.m_nFlags;
  node.m_nVersion = full.Version();
  return full.payload;
}

Mp4FullBoxPayload SplitMp4FullBoxPayload(Bytes payload) {
  if (payload.size() < 4) return {0, payload};
  return {U32At(payload, 0), payload.subspan(4)};
}

bool IsMp4HeaderOnlyType(uint32_t type) {
  return !IsContainer(type) && type != FourCC("stsd") && !FindTableBoxParser(type) &&
         !FindSampleEntryParser(type) && !FindConfigurationBoxParser(type) &&
         !FindCameraBoxParser(type);
}

std::unique_ptr<Mp4Box> ParseMp4Box(Bytes data, Mp4ScanContext* context, int depth) {
  Mp4BoxHeader header;
  if (!ReadMp4BoxHeader(data, header) || header.m_nBoxSize > data.size()) return nullptr;
  const Bytes box = data.first(static_cast<size_t>(header.m_nBoxSize));
  const uint32_t type = header.m_nType;

  std::unique_ptr<Mp4Box> node;
  if (IsContainer(type)) {
    node = ParseMp4ContainerBox(box, context, depth);
  } else if (type == FourCC("stsd")) {
    node = ParseSampleDescription(box, depth);
  } else if (type == FourCC("mdat")) {
    node = ParseMp4OtherBox(box);
  } else if (const auto table = FindTableBoxParser(type)) {
    node = table(box);
  } else if (const auto entry = FindSampleEntryParser(type)) {
    node = entry(box);
  } else if (const auto configuration = FindConfigurationBoxParser(type)) {
    node = configuration(box);
  } else if (const auto camera = FindCameraBoxParser(type)) {
    node = camera(box);
  } else {
    node = ParseMp4OtherBox(box);
  }
  if (!node) return nullptr;
  if (node->m_bInArena && !IsReleasedWithItsArena(*node)) Mp4BoxArena::Current()->KeepDestructors();
  if (node->m_nType == 0) SetMp4BoxHeader(*node, header);
  if (context) UpdateContext(*context, *node);
  return node;
}

std::unique_ptr<Mp4Box> ParseMp4BoxRun(Bytes data, Mp4ScanContext* context, int depth) {
  RunBuilder run;
  while (auto node = ParseMp4Box(data, context, depth)) {
    const uint64_t size = node->BoxSize();
    if (size == 0) break;
    run.Append(std::move(node));
    data = data.subspan(static_cast<size_t>(size));
  }
  return run.Take();
}

const Mp4Box* FindMp4Box(const Mp4Box* start, uint32_t type) {
  if (!start) return nullptr;
  const bool passOver = !IsPassedOver(type);
  // The start and the rest of its run, then the boxes below them from the last back to the start.
  const Mp4Box* last = start;
  if (start->m_nType == type) return start;
  for (const Mp4Box* box = start->m_pNext.get(); box; box = box->m_pNext.get()) {
    if (passOver && IsPassedOver(box->m_nType)) continue;
    if (box->m_nType == type) return box;
    last = box;
  }
  for (const Mp4Box* box = last;; box = box->m_pPrev) {
    if (!(passOver && IsPassedOver(box->m_nType)) || box == start) {
      if (const Mp4Box* found = FindMp4Box(box->m_pChild.get(), type)) return found;
    }
    if (box == start) return nullptr;
  }
}

const Mp4Box* FindMp4BoxInRun(const Mp4Box* first, uint32_t type) {
  for (const Mp4Box* box = first; box; box = box->m_pNext.get()) {
    if (box->m_nType == type) return box;
  }
  return nullptr;
}

const Mp4Box* FindMp4Child(const Mp4Box* parent, uint32_t type) {
  return parent ? FindMp4BoxInRun(parent->m_pChild.get(), type) : nullptr;
}

bool IsMp4MoovBeforeMdat(const Mp4Box* first) {
  for (const Mp4Box* box = first; box; box = box->m_pNext.get()) {
    if (box->m_nType == FourCC("moov")) return true;
    if (box->m_nType == FourCC("mdat")) return false;
  }
  return false;
}

uint64_t FindMoovFromEnd(InputStream& file, uint64_t fileSize) {
  constexpr size_t kBlock = 1 << 20;
  constexpr size_t kOverlap = 7;
  if (fileSize == 0) return 0;
  std::vector<uint8_t> buffer(kBlock + kOverlap);
  uint64_t blockStart = fileSize > kBlock ? fileSize - kBlock : 0;
  size_t carried = 0;  // Bytes of the later block kept after this one.
  while (true) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlock, fileSize - blockStart));
    if (carried)
      std::copy_n(buffer.begin(), carried, buffer.begin() + static_cast<std::ptrdiff_t>(size));
    const Bytes read = file.ReadAt(blockStart, std::span(buffer).first(size));
    if (read.size() != size) return 0;
    const Bytes window = std::span(buffer).first(size + carried);
    const uint8_t moov[] = {'m', 'o', 'o', 'v'};
    for (size_t at = FindBytes(window, moov, 4); at != kNotFound;
         at = FindBytes(window, moov, at + 1)) {
      const uint64_t offset = blockStart + at - 4;
      if (U32At(window, at - 4) + offset == fileSize) {
        file.Seek(offset);
        return offset;
      }
    }
    if (blockStart == 0) return 0;
    carried = std::min(kOverlap, size);
    const uint64_t next = blockStart > kBlock ? blockStart - kBlock : 0;
    blockStart = next;
  }
}

/// Keeps `arena` until the run from `first` on is released: the first box of a run releases the
/// boxes after it before its own memory. Every box of the top level lies in an arena, and one
/// without an arena of its own, in the shared one, has no children.
void KeepWithRun(Mp4Box& first, std::unique_ptr<Mp4BoxArena> arena) {
  if (first.m_pArena) {
    first.m_pArena->Keep(std::move(arena));
  } else {
    first.m_pArena = std::move(arena);
  }
}

std::unique_ptr<Mp4Box> ReadMp4BoxTree(InputStream& file, Mp4ScanContext* context) {
  const uint64_t fileSize = file.GetSize();
  if (!file.Seek(0)) return nullptr;
  // A long fragmented file holds thousands of movie fragments and media data boxes: their nodes
  // and records share one arena, released after the run, and the bytes of the fragments another,
  // so that the walks over the nodes of the top level and the records read them close together.
  std::unique_ptr<Mp4BoxArena> shared = Mp4BoxArena::Make(kSharedArenaBlock, kSharedArenaBlock);
  std::unique_ptr<Mp4BoxArena> sharedBytes =
      Mp4BoxArena::Make(kSharedArenaBlock, kSharedArenaBlock);
  RunBuilder run;
  bool moovSeen = false;
  bool firstWide = true;
  Mp4Box* firstMdat = nullptr;
  uint64_t position = 0;

  TopLevelWindow window(file);

  while (fileSize - position >= 8) {
    uint8_t head[16];
    const Bytes peeked = window.Peek(position, sizeof head);
    if (peeked.size() < 8) break;
    std::ranges::copy(Head(peeked, sizeof head), head);
    const uint32_t size32 = U32At(head, 0);
    const uint32_t type = U32At(head, 4);
    moovSeen |= type == FourCC("moov");
    const uint64_t remaining = fileSize - position;
    size_t headerLength = 8;
    uint64_t size = size32;
    if (size32 == 1) {
      if (peeked.size() < 16) break;
      size = U64At(head, 8);
      headerLength = 16;
    } else if (size32 == 0) {
      size = remaining;
    }
    if (size > remaining || size < headerLength) break;

    Bytes box;
    // The box is read whole into the arena that will hold its nodes too (not cleared).
    std::unique_ptr<Mp4BoxArena> arena;
    const bool readWhole = IsReadWhole(type);
    const bool inShared = !readWhole || type == FourCC("moof");
    if (!readWhole) {
      box = std::span(head).first(headerLength);  // The payload stays in the file.
    } else {
      if (size > UINT32_MAX) break;
      uint8_t* bytes = nullptr;
      try {
        const auto length = static_cast<size_t>(size);
        if (!inShared) arena = Mp4BoxArena::Make(length + ArenaSizeFor(length));
        bytes = static_cast<uint8_t*>((inShared ? sharedBytes : arena)->Allocate(length));
      } catch (const std::bad_alloc&) {
        break;
      }
      const std::span<uint8_t> room(bytes, static_cast<size_t>(size));
      if (!window.ReadInto(position, room)) break;
      box = room;
    }

    // A second "wide" box after the media data marks a file whose "mdat" size was never written:
    // the media data then runs up to a "moov" box that ends the file.
    if (type == FourCC("wide") && !std::exchange(firstWide, false) && firstMdat) {
      const uint64_t moov = FindMoovFromEnd(file, fileSize);
      if (moov > firstMdat->m_nOffset) {
        const uint64_t span = moov - firstMdat->m_nOffset;
        if (span > UINT32_MAX) {
          firstMdat->m_nSize = 1;
          firstMdat->m_nLargeSize = span;
        } else {
          firstMdat->m_nSize = static_cast<uint32_t>(span);
        }
        run.CutAfter(firstMdat);
        position = moov;
        continue;
      }
      position += size;
      continue;
    }

    std::unique_ptr<Mp4Box> node;
    {
      // The box's node and the nodes below it are made in the arena of its bytes.
      const Mp4BoxArena::Scope scope(inShared ? shared.get() : arena.get());
      node = box.size() < size ? HeaderNode(type, size) : ParseTopLevelBox(box, context);
    }
    if (!node) {
      position += size;
      continue;
    }
    node->m_nOffset = position;
    if (arena) node->m_pArena = std::move(arena);
    if (type == FourCC("mdat") && !firstMdat) firstMdat = node.get();
    run.Append(std::move(node));
    position += size;
  }
  // "moov" describes the tracks: an initialisation segment, a file of its header alone or one cut
  // after it holds no media data and is still described.
  if (!moovSeen) return nullptr;
  std::unique_ptr<Mp4Box> first = run.Take();
  if (first) {
    shared->Keep(std::move(sharedBytes));
    KeepWithRun(*first, std::move(shared));
  }
  return first;
}

std::unique_ptr<Mp4Box> ReadMp4BoxTree(const WideString& path, Mp4ScanContext* context) {
  MSFileInputStream file(path);
  return ReadMp4BoxTree(file, context);
}

std::unique_ptr<Mp4Box> ReadMp4BoxTreeFromBuffer(Bytes data) {
  RunBuilder run;
  bool moovSeen = false;
  while (!data.empty()) {
    // A 64-bit size of 0, like a 32-bit one, means the rest of the buffer: the box is parsed from
    // a copy that states its size.
    ByteVector sized;
    if (data.size() >= 16 && U32At(data, 0) == 1 && U64At(data, 8) == 0) {
      sized = ToVector(data);
      for (size_t i = 0; i < 8; ++i)
        sized[8 + i] = static_cast<uint8_t>(data.size() >> (56 - 8 * i));
    }
    const Bytes box = sized.empty() ? data : Bytes(sized);
    Mp4BoxHeader header;
    if (!ReadMp4BoxHeader(box, header) || header.m_nBoxSize > box.size()) return nullptr;
    const size_t size = static_cast<size_t>(header.m_nBoxSize);
    moovSeen |= header.m_nType == FourCC("moov");
    if (header.m_nType != FourCC("mdat")) {  // The media data is not read.
      auto node = ParseOwnMp4Box(box.first(size));
      if (!node) return nullptr;
      run.Append(std::move(node));
    }
    data = data.subspan(size);
  }
  if (!moovSeen) return nullptr;
  return run.Take();
}

}  // namespace qx
