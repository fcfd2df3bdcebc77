// The tree of boxes of an ISO base media file (ISO/IEC 14496-12 4.2), and how to read and search
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <typeinfo>

#include "base/bytes.h"
#include "base/input_stream.h"
#include "platform/wide_string.h"

namespace qx {

/// The XML of a Spherical Video V1 "uuid" box, with its defaults.
struct Mp4SphericalRecord {
  bool m_bSpherical = true;
  bool m_bStitched = true;
  uint32_t m_nProjection = 1;  // 1 equirectangular, 0 another projection.
  uint32_t m_nStereoMode = 1;  // 1 mono, 2 left-right, 3 top-bottom, 0 another layout.
  int32_t m_nHeading = 0;      // Whole degrees.
  int32_t m_nPitch = 0;
  int32_t m_nRoll = 0;
};

/// How deep boxes may nest; a container below this depth keeps no children.
inline constexpr int kMaxBoxDepth = 24;

/// The memory of the nodes below one box of the top level, released with that box: a file of
/// many small boxes (movie fragments) costs a few blocks rather than an allocation for each node.
/// While a Scope stands, the nodes made on its thread come from its arena.
class Mp4BoxArena {
 public:
  static constexpr size_t kLargestBlock = 1 << 20;
  /// `expected`: the bytes that the nodes will likely take, for the first block, which holds the
  /// arena itself too. The blocks after it grow up to `largestBlock`, unless one allocation needs
  /// more.
  static std::unique_ptr<Mp4BoxArena> Make(size_t expected, size_t largestBlock = kLargestBlock);
  static void operator delete(void* arena) noexcept;
  Mp4BoxArena(const Mp4BoxArena&) = delete;
  Mp4BoxArena& operator=(const Mp4BoxArena&) = delete;
  ~Mp4BoxArena();

  /// `size` bytes aligned for any node; throws std::bad_alloc as operator new does.
  void* Allocate(size_t size);
  /// What Allocate(size) takes of a block.
  static constexpr size_t Rounded(size_t size) {
    constexpr size_t kAlign = alignof(std::max_align_t);
    return (size + kAlign - 1) & ~(kAlign - 1);
  }

  /// A node was made in the arena that holds more than its memory there (a string, a vector, a
  /// record of the heap): the nodes must be destroyed one by one before the arena is released.
  void KeepDestructors() { m_bDestroyNodes = true; }
  /// Releases `other` with this arena, after it.
  void Keep(std::unique_ptr<Mp4BoxArena> other);
  bool DestroysNodes() const { return m_bDestroyNodes; }

  class Scope {
   public:
    explicit Scope(Mp4BoxArena* arena);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    Mp4BoxArena* m_pOuter;
  };
  /// The arena of the Scope that stands on this thread; null outside one.
  static Mp4BoxArena* Current();

 private:
  Mp4BoxArena(uint8_t* first, size_t size, size_t largestBlock);

  struct Block;
  Block* m_pBlocks = nullptr;  // The last one first.
  uint8_t* m_pFree = nullptr;
  size_t m_nLeft = 0;
  size_t m_nNextBlock;
  size_t m_nLargestBlock;
  bool m_bDestroyNodes = false;
  std::unique_ptr<Mp4BoxArena> m_pKept;
};

/// The header that every node of the tree begins with. The boxes of one level form a run linked
/// through m_pNext; a container's boxes hang below it as the run m_pChild.
struct Mp4Box {
  /// From the current arena when there is one, else from the heap; a node of an arena is released
  /// with its arena, which its box of the top level holds.
  static void* operator new(size_t size);
  static void operator delete(Mp4Box* node, std::destroying_delete_t) noexcept;

  Mp4Box();
  explicit Mp4Box(uint32_t type);
  Mp4Box(const Mp4Box&) = delete;
  Mp4Box& operator=(const Mp4Box&) = delete;
  /// Releases the rest of the run one node after another, so that a long run costs no stack.
  virtual ~Mp4Box();

  /// The box's size in the file, whichever field held it.
  uint64_t BoxSize() const { return m_nSize == 1 ? m_nLargeSize : m_nSize; }

  uint32_t m_nSize = 0;  // The 32-bit field; 1 when m_nLargeSize holds the size.
  uint32_t m_nType = 0;  // The four characters, big-endian.
  uint64_t m_nLargeSize = 0;
  bool m_bInArena = false;  // Its memory belongs to an arena.
  uint64_t m_nOffset = 0;   // In the file; set for the boxes of the top level.

  /// The memory of the nodes below this one, when it began an arena; released after them.
  std::unique_ptr<Mp4BoxArena> m_pArena;
  std::unique_ptr<Mp4Box> m_pNext;
  std::unique_ptr<Mp4Box> m_pChild;
  /// The bytes of a top-level box read from a file, which the tables below it view in place.
  std::unique_ptr<uint8_t[]> m_pBytes;
  Mp4Box* m_pPrev = nullptr;  // The box before in the run; searches walk back along it.
};

/// A "uuid" box (ISO/IEC 14496-12 4.2.2): its extended type, and the record of a Spherical Video
/// V1 box. Other nodes carry neither, which keeps the many nodes of movie fragments small.
struct Mp4UuidBox : Mp4Box {
  using Mp4Box::Mp4Box;
  std::array<uint8_t, 16> m_abUserType{};
  bool m_bSphericalV1 = false;  // m_pSphericalV1 holds the record.
  std::unique_ptr<Mp4SphericalRecord> m_pSphericalV1;
};

/// A box with version and flags (ISO/IEC 14496-12 4.2.2).
struct Mp4FullBox : Mp4Box {
  using Mp4Box::Mp4Box;
  uint32_t Flags() const { return m_nFlags & 0xFFFFFF; }

  uint8_t m_nVersion = 0;
  uint32_t m_nFlags = 0;  // The whole word: the version in its top byte.
};

/// What the reader of a file learns of the first video track's key pictures in movie fragments.
struct Mp4ScanContext {
  uint32_t m_nVideoTrackId = 0;  // Of the first complete track whose handler is "vide".
  bool m_bInVideoFragment = false;
  bool m_bDefaultSync = false;  // The track fragment's default samples are sync samples.
  uint64_t m_nSampleCount = 0;  // Video samples counted in the runs so far.
  uint64_t m_nLastSyncSample = 0;
  uint32_t m_nMaxSyncDistance = 0;  // In samples; 0 while none was measured.
  uint32_t m_nMinSyncDistance = 0;
};

/// The fields of a box header (ISO/IEC 14496-12 4.2.2).
struct Mp4BoxHeader {
  uint32_t m_nSize = 0;  // As the 32-bit field holds it, or the bytes at hand when that is 0.
  uint32_t m_nType = 0;
  uint64_t m_nLargeSize = 0;
  uint64_t m_nBoxSize = 0;  // The size that counts.
  size_t m_nHeaderLength = 0;
  bool m_bHasUserType = false;
  std::array<uint8_t, 16> m_abUserType{};
};

/// The header of the box at the start of `data`; none when the bytes cannot hold it.
bool ReadMp4BoxHeader(Bytes data, Mp4BoxHeader& header);

/// Copies the header's fields into a node.
void SetMp4BoxHeader(Mp4Box& node, const Mp4BoxHeader& header);

/// Reads the header and the version and flags of a full box. Answers the payload; empty when the
/// header cannot be read.
Bytes ReadMp4FullBoxHeader(Bytes box, Mp4FullBox& node);

/// The word of version and flags that begins the payload of a full box, and the bytes after it;
/// a payload too short for the word leaves it 0 and the payload whole.
struct Mp4FullBoxPayload {
  uint32_t m_nFlags = 0;  // The version in its top byte.
  Bytes payload;
  uint8_t Version() const { return static_cast<uint8_t>(m_nFlags >> 24); }
  uint32_t Flags() const { return m_nFlags & 0xFFFFFF; }
};
Mp4FullBoxPayload SplitMp4FullBoxPayload(Bytes payload);

/// Whether the dispatcher keeps a box of this type as a node of its header alone, which it never
/// refuses.
bool IsMp4HeaderOnlyType(uint32_t type);

/// The parser of one kind of box: a new node for the box that fills `box`, or null.
using Mp4BoxParser = std::unique_ptr<Mp4Box> (*)(Bytes box);

/// The node for the box at the start of `data`; null when the box does not fit, is smaller than
/// its header, or its parser refuses it. The sample tables of the node and of the boxes below it
/// view `data` in place, so `data` must outlive the node.
std::unique_ptr<Mp4Box> ParseMp4Box(Bytes data, Mp4ScanContext* context, int depth = 0);

/// The boxes that follow one another in `data`, as a run. It ends at the first box that cannot be
/// read.
std::unique_ptr<Mp4Box> ParseMp4BoxRun(Bytes data, Mp4ScanContext* context, int depth = 0);

/// Reads the top level of a file. The media data stays in the file; the other boxes are read whole,
/// each into bytes that its node holds. Null unless the file holds both "moov" and "mdat".
std::unique_ptr<Mp4Box> ReadMp4BoxTree(InputStream& file, Mp4ScanContext* context);
std::unique_ptr<Mp4Box> ReadMp4BoxTree(const WideString& path, Mp4ScanContext* context);

/// The same over a file in memory, which the boxes must fill exactly. The tree holds a copy of the
/// bytes that it views.
std::unique_ptr<Mp4Box> ReadMp4BoxTreeFromBuffer(Bytes data);

/// The offset of a "moov" box that ends at the end of the file, found from the end; 0 when there is
/// none. The stream is left at that box.
uint64_t FindMoovFromEnd(InputStream& file, uint64_t fileSize);

/// The first box of `type`: the start itself, then the rest of its run, then, from the last of them
/// back to the start, the boxes below each. Stepping along a run passes over "free", "mdat" and
/// "wide" unless one of those is wanted.
const Mp4Box* FindMp4Box(const Mp4Box* start, uint32_t type);

/// The node as its kind, or null. Nodes are mostly of the very kind asked for, which the address of
/// its type information tells without the walk of a dynamic cast (that cast decides otherwise).
template <class Node>
const Node* AsMp4Node(const Mp4Box* box) {
  if (box && &typeid(*box) == &typeid(Node)) return static_cast<const Node*>(box);
  return dynamic_cast<const Node*>(box);
}

/// As FindMp4Box, for a box of a known node type.
template <class Node>
const Node* FindMp4Node(const Mp4Box* start, uint32_t type) {
  return AsMp4Node<Node>(FindMp4Box(start, type));
}

/// The first box of `type` in the run from `first` on, without looking below the boxes.
const Mp4Box* FindMp4BoxInRun(const Mp4Box* first, uint32_t type);
/// The first child of `parent` of `type`; null for a null parent.
const Mp4Box* FindMp4Child(const Mp4Box* parent, uint32_t type);

/// Whether a "moov" box comes before the first "mdat" box of the run.
bool IsMp4MoovBeforeMdat(const Mp4Box* first);

}  // namespace qx
