#include "mpegdemux/timetable/pack_scanner.h"

#include "esparse/bits/start_code.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/mpeg_video.h"

namespace qx {
namespace {

constexpr uint32_t kPackCode = 0x100 | kPackStartCode;
constexpr size_t kMinWordBytes = 17;  // A word is read while more than 16 bytes remain.

constexpr bool IsVideoId(uint32_t id) { return id >= 0xE0 && id <= 0xEF; }
constexpr bool IsAudioId(uint32_t id) { return (id >= 0xC0 && id <= 0xDF) || id == 0xBD; }
// ITU-T H.222.1 and ISO/IEC 13818-1 Table 2-22: a pack that carries these is not an entry.
constexpr bool IsSkippedId(uint32_t id) { return id == 0xFA || id == 0xFF; }

// How the video of one packet's payload stands to the access units around it (ISO/IEC 13818-1
// 2.1.1: an access unit of MPEG video begins at the sequence or group header before its picture).
struct AccessUnitEdges {
  bool picture = false;    // A picture header is in the payload.
  bool openAtEnd = false;  // A sequence or group header behind the last picture header.
};

AccessUnitEdges EdgesOf(Bytes payload) {
  AccessUnitEdges edges;
  for (size_t at = FindStartCode(payload); at != kNotFound; at = FindStartCode(payload, at + 3)) {
    const uint8_t code = payload[at + 3];
    if (code == kPictureStartCode) {
      edges.picture = true;
      edges.openAtEnd = false;
    } else if (code == kSequenceHeaderCode || code == kGroupStartCode) {
      edges.openAtEnd = true;
    }
  }
  return edges;
}

}  // namespace

size_t MpegPackCheck::ParsePacks(Bytes data, PackList* packs, bool flushLast) {
  struct OpenPack {
    PackInfo info;
    size_t start = 0;
    bool skip = false;
  };
  std::optional<OpenPack> pack;
  const auto emit = [&](size_t end) {
    if (!pack || pack->skip) return;
    pack->info.m_pack = data.subspan(pack->start, end - pack->start);
    pack->info.m_nBufferOffset = static_cast<uint32_t>(pack->start);
    if (packs) packs->AddHead(pack->info);
  };
  // After a packet header that is broken, or a packet that cannot be whole, the scan goes on at
  // the next pack header: the bytes up to it belong to the pack before.
  const auto nextPack = [&](size_t from) { return FindStartCodeOf(kPackStartCode, data, from); };

  // The access unit that the last video packet began and left open, at the start of the call and
  // at that of the open pack: a pack handed back is scanned again from the same state.
  bool openUnit = m_bOpenAccessUnit;
  bool openUnitAtPack = openUnit;

  size_t position = 0;
  while (data.size() - position >= kMinWordBytes) {
    const Bytes rest = data.subspan(position);
    const uint32_t word = U32At(rest, 0);
    if (word == kPackCode) {
      const size_t length = PackHeaderLength(rest);
      if (length == 0 || length > rest.size()) break;
      const PackClock clock = ReadClock(rest);
      TakeClock(clock);
      emit(position);
      pack.emplace();
      pack->start = position;
      openUnitAtPack = openUnit;
      pack->info.m_nScrBase = clock.m_nBase;
      pack->info.m_nScrExtension = clock.m_nExtension;
      position += length;
      continue;
    }
    if (word < 0x1BC || word > 0x1FF) {
      ++position;
      continue;
    }

    PesHeaderInfo pes;
    const uint64_t result = ParsePacketHeader(rest, pes);
    const size_t length = 6 + size_t{U16At(rest, 4)};
    const bool whole = result != kPacketIncomplete && length <= rest.size();
    if (!whole || (result == kPacketInvalid && !AcceptsInvalidHeaders())) {
      const size_t next = nextPack(position + 4);
      if (next == kNotFound) break;
      position = next;
      continue;
    }
    const uint8_t id = rest[3];
    position += length;
    if (!pack) continue;
    PackInfo& info = pack->info;
    info.m_bHasPts = pes.m_bHasPts;
    if (IsSkippedId(id)) pack->skip = true;
    if (!m_bVideoAnalysis) continue;
    if (IsVideoId(id)) {
      info.m_bVideo = true;
      // Every video time stamp counts for the time base, the first one included.
      const bool hasTime = pes.m_bHasPts && pes.m_ptsPts != kBadTimestamp;
      const int64_t time = hasTime ? VideoTime(static_cast<int64_t>(pes.m_ptsPts)) : kNoTime;
      uint8_t key = 0;
      uint8_t closedGop = 0;
      uint32_t temporalReference = 0;
      ScanMpegVideoPes(rest.first(length), key, closedGop, temporalReference);
      // The first picture of a packet that goes on with an access unit begun before belongs to
      // that unit: its key was the packet's that began it. A key unit that this packet begins
      // and the next one completes is this packet's.
      const AccessUnitEdges edges = EdgesOf(pes.Payload(rest.first(length)));
      if (openUnit) key = 0;
      if (edges.openAtEnd && (edges.picture || !openUnit)) key = 1;
      openUnit = edges.openAtEnd || (openUnit && !edges.picture);
      if (key != 0) {
        // The pack stands for the key picture, at the time of the packet that begins it.
        info.m_bKeyPicture = true;
        info.m_rtVideoTime = time;
      } else if (!info.m_bKeyPicture || info.m_rtVideoTime == kNoTime) {
        // A key picture whose packet carries no time stamp takes that of the next video packet
        // of the pack that has one, so that it is not lost for want of one.
        info.m_rtVideoTime = time;
      }
    } else if (IsAudioId(id)) {
      info.m_bAudio = true;
      if (AudioEndsVideo()) {
        info.m_bVideo = false;
        info.m_bKeyPicture = false;
        info.m_rtVideoTime = kNoTime;
      }
    }
  }

  if (flushLast) emit(data.size());
  m_bOpenAccessUnit = openUnit;
  if (!pack) return position;  // Nothing in a pack: what was stepped over may go.
  if (flushLast && FlushConsumesAll()) return position;
  m_bOpenAccessUnit = openUnitAtPack;
  return pack->start;
}

size_t Mpeg1PackCheck::PackHeaderLength(Bytes pack) const {
  return pack.size() >= kMpeg1PackHeaderSize ? kMpeg1PackHeaderSize : 0;
}

int64_t Mpeg1PackCheck::VideoTime(int64_t pts) {
  if (m_nFirstPts == kNoTime) m_nFirstPts = pts;
  return MulDiv64(pts - m_nFirstPts, 1000, 9);
}

void Mpeg2PackCheck::TakeClock(const PackClock& clock) {
  const int64_t scr = clock.Ticks27MHz();
  if (m_nPrevScr > scr) {
    // The clock went back: later times continue from where it stood.
    m_nPtsOffset = SaturatingAdd(m_nPtsOffset, m_nPrevScr / 300);
    m_nFirstPts = 0;
  }
  m_nPrevScr = scr;
}

int64_t Mpeg2PackCheck::VideoTime(int64_t pts) {
  if (m_nFirstPts == kNoTime) m_nFirstPts = pts;
  return MulDiv64(SaturatingAdd(m_nPtsOffset - m_nFirstPts, pts), 1000, 9);
}

}  // namespace qx
