/*
 * Finds the streams of a DirecTV file and the times they span. Parse reads a block from the start
 * and one from the end, looks for the packet grid in each and sends both through WalkPackets,
 * which Feed also uses for data that comes in pieces. WalkPackets sorts packets by SCID: table
 * packets build up m_section until ParseProgramSection can fill the stream list, and packets of
 * the current video and audio SCIDs go to their handlers. The handlers look up the stream type in
 * that list, so a table has to be parsed before they can analyse a stream's headers. GetTimeRange
 * then reports the time stamps they gathered.
 */
#include "mpegdemux/directv/directv_parser.h"

#include <algorithm>

#include "base/byte_buffer.h"
#include "base/byte_reader.h"

namespace qx {
namespace {

constexpr size_t kPacketSize = 130;
constexpr size_t kHeaderSize = 3;
// Exactly 4,000 packets of 130 bytes.
constexpr size_t kReadSize = 520'000;
constexpr int kAlignmentPackets = 9;
constexpr size_t kAlignmentSpan = kPacketSize * (kAlignmentPackets - 1);  // 1,040.
constexpr uint32_t kProgramTableScid = 1;
constexpr uint8_t kAuxiliaryPacket = 0;
constexpr size_t kSectionCapacity = 390;
// With the largest pointer the section starts at byte 4 + 114 = 118, which leaves 12 bytes: just
// enough for the fixed part that OnProgramTablePacket reads.
constexpr uint8_t kMaxPointer = 114;
constexpr uint8_t kContentAdvisoryTag = 0x87;

// Byte 0 of a packet.
constexpr uint8_t kToggleBit = 0x80;
constexpr uint8_t kStartBit = 0x40;
constexpr uint8_t kUsedBit = 0x20;
constexpr uint8_t kNotTableBit = 0x10;

// The low four bits of byte 0 are the high bits of the id: 0x52 0x34 gives 0x234.
uint32_t ScidOf(Bytes packet) { return (packet[0] & 0x0FU) << 8 | packet[1]; }
uint8_t TypeOf(Bytes packet) { return packet[2] & 0x0F; }

// The first offset at which bit 7 of nine bytes one packet apart alternates.
std::optional<size_t> FindAlignment(Bytes data) {
  if (data.size() <= kAlignmentSpan) return std::nullopt;
  // The ninth byte compared lies 1,040 bytes past the offset, so 1,050 bytes of data allow the
  // offsets 0 to 9.
  for (size_t at = 0; at < data.size() - kAlignmentSpan; ++at) {
    bool alternates = true;
    for (int k = 1; k < kAlignmentPackets && alternates; ++k) {
      alternates =
          ((data[at + kPacketSize * k] ^ data[at + kPacketSize * (k - 1)]) & kToggleBit) != 0;
    }
    if (alternates) return at;
  }
  return std::nullopt;
}

struct StreamTypeRow {
  uint8_t m_nType;
  uint8_t m_nAlias;
  uint8_t m_nCode;
  bool m_bVideo;
};
// Either the type or its alias selects a row: 0x1B and 0xCB both give code 27 and count as video.
constexpr StreamTypeRow kStreamTypes[] = {
    {0x02, 0xC2, 2, true},   {0x1B, 0xCB, 27, true},   {0x03, 0xC3, 3, false},
    {0x0F, 0xCF, 15, false}, {0x80, 0xC0, 128, false}, {0x81, 0xC1, 129, false},
};
constexpr uint8_t kUnknownCode = 255;

}  // namespace

// Parse does not call this, so a caller that goes on to another file has to, or the old times
// would be merged with the new ones.
void CDirecTVParser::Reset(int64_t /*time*/) {
  m_streams = {};
  m_nStreamCount = 0;
  m_nVideoScid = m_nAudioScid = kNoScid;
  m_bVideoAnalysed = m_bAudioAnalysed = false;
  m_videoInfo = {};
  m_audioInfo = {};
  m_pes = {};
  m_audioCarry.clear();
  m_videoCarry.clear();
  m_nAudioPesLength = m_nAudioPesBytes = 0;
  m_ptsFirstAudio = m_ptsFirstVideoTicks = m_ptsLastAudio = m_ptsLastVideo = -1;
}

// Fails when the head is empty or shows no packet grid. A missing program table is not a failure.
bool CDirecTVParser::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* /*ids*/) {
  const uint64_t size = stream.GetSize();
  const uint64_t start = stream.GetPosition();
  // When the tail begins inside the head or just after it, the two are read as one run of bytes,
  // so that no byte is read twice.
  const bool joined =
      size >= kReadSize && size - kReadSize >= start && size - kReadSize <= start + kReadSize;
  ByteBuffer buffer;
  // For a file of 800,000 bytes read from 0, the tail starts at 280,000, inside the head. The room
  // then holds the whole file: 520,000 bytes are read, then the other 280,000, and the tail is a
  // view from offset 280,000.
  const std::span<uint8_t> room =
      buffer.Room(joined ? static_cast<size_t>(size - start) : std::min<uint64_t>(kReadSize, size));
  const Bytes head = stream.ReadInto(room.first(std::min(room.size(), kReadSize)));
  if (head.empty()) return false;
  const std::optional<size_t> alignment = FindAlignment(head);
  if (!alignment) return false;
  // The head has to be walked before the tail is read, because the separate read below reuses the
  // same room.
  WalkPackets(head, *alignment);

  // The tail: a file smaller than one read has none.
  Bytes tail;
  if (joined && head.size() == kReadSize &&
      stream.ReadInto(room.subspan(kReadSize)).size() == room.size() - kReadSize) {
    tail = room.subspan(static_cast<size_t>(size - kReadSize - start), kReadSize);
  } else if (size >= kReadSize) {
    tail = stream.ReadAt(size - kReadSize, room.first(kReadSize));
  }
  // Without a grid in the tail, the walk starts eight packets before the end. An empty tail gives
  // 0, and the walk ends at once.
  const size_t fallback = tail.size() > kAlignmentSpan ? tail.size() - kAlignmentSpan : 0;
  WalkPackets(tail, FindAlignment(tail).value_or(fallback));

  if (streams) {
    // The cast also treats an id of 0, or one with its top bit set, as no selection.
    if (m_nSelectedVideoScid != kNoScid && static_cast<int32_t>(m_nSelectedVideoScid) >= 1) {
      streams->AddHead(m_videoInfo).m_nStreamID = m_nSelectedVideoScid;
    } else {
      // The walk may have followed the table's default stream, so what it collected is dropped
      // when the caller selected none.
      m_nVideoFrameDuration = UINT32_MAX;
      m_ptsFirstVideoTicks = m_ptsLastVideo = -1;
    }
    if (m_nSelectedAudioScid != kNoScid && static_cast<int32_t>(m_nSelectedAudioScid) >= 1) {
      streams->AddHead(m_audioInfo).m_nStreamID = m_nSelectedAudioScid;
    } else {
      m_nAudioFrameDuration = UINT32_MAX;
      m_ptsFirstAudio = m_ptsLastAudio = -1;
    }
  }
  return true;
}

void CDirecTVParser::WalkPackets(Bytes data, size_t from) {
  // The first condition keeps the unsigned subtraction from wrapping when `from` lies past the
  // end. An incomplete packet at the end is ignored.
  for (size_t at = from; at <= data.size() && data.size() - at >= kPacketSize; at += kPacketSize) {
    const Bytes packet = data.subspan(at, kPacketSize);
    const uint32_t scid = ScidOf(packet);
    if (scid == kProgramTableScid) {
      OnProgramTablePacket(packet);
      m_advisory.m_bChanged = false;
      continue;
    }
    // Repeated for each packet because every parsed table puts its own defaults back.
    if (m_nSelectedVideoScid != kNoScid) m_nVideoScid = m_nSelectedVideoScid;
    if (m_nSelectedAudioScid != kNoScid) m_nAudioScid = m_nSelectedAudioScid;
    if (TypeOf(packet) == kAuxiliaryPacket) continue;
    // kNoScid cannot equal a 12-bit id, so with no stream chosen neither branch is taken.
    if (scid == m_nVideoScid) {
      OnVideoPacket(packet);
    } else if (scid == m_nAudioScid) {
      OnAudioPacket(packet);
    }
  }
}

void CDirecTVParser::Feed(Bytes data) {
  const std::lock_guard lock(m_feedLock);
  if (!m_feedPartial.empty()) {
    // A first piece of 200 bytes leaves 70 here, and the next piece then supplies the 60 that
    // complete the packet.
    const Bytes rest = Head(data, kPacketSize - m_feedPartial.size());
    Append(m_feedPartial, rest);
    data = data.subspan(rest.size());
    if (m_feedPartial.size() < kPacketSize) return;
    WalkPackets(m_feedPartial, 0);
    m_feedPartial.clear();
  }
  const size_t whole = data.size() - data.size() % kPacketSize;
  WalkPackets(data.first(whole), 0);
  m_feedPartial = ToVector(data.subspan(whole));
}

void CDirecTVParser::OnProgramTablePacket(Bytes packet) {
  if ((packet[0] & kUsedBit) == 0 || (packet[0] & kNotTableBit) != 0) return;
  if ((packet[0] & kStartBit) != 0) {
    const uint8_t pointer = packet[3];
    if (pointer > kMaxPointer) return;
    // A start packet replaces whatever was collected, so an unfinished section is dropped.
    m_section = ToVector(packet.subspan(4 + size_t{pointer}));
  } else {
    if (m_section.empty()) return;
    // With pointer 0 the section grows from 126 to 253 and 380 bytes. A fourth packet would make
    // 507 and is refused.
    if (m_section.size() + kPacketSize - kHeaderSize > kSectionCapacity) {
      m_section.clear();  // Longer than any table this format sends.
      return;
    }
    Append(m_section, packet.subspan(kHeaderSize));
  }
  // Both lengths can be read before the size check, since a section begins with at least 12 bytes.
  const size_t sectionLength = U16At(m_section, 1) & 0xFFFU;
  const size_t programInfoLength = U16At(m_section, 10) & 0xFFFU;
  if (m_section.size() < sectionLength + 3 || m_section.size() < 12 ||
      programInfoLength > m_section.size() - 12) {
    return;  // Wait for the rest.
  }
  ParseProgramSection();
  // Emptying the section makes further continuation packets be ignored until the next start.
  m_section.clear();
}

bool CDirecTVParser::ParseProgramSection() {
  const Bytes section = Head(m_section, (U16At(m_section, 1) & 0xFFFU) + size_t{3});
  const size_t programInfoLength = U16At(section, 10) & 0xFFFU;
  for (ByteReader descriptors(Slice(section, 12, programInfoLength));
       descriptors.Remaining() >= 2;) {
    const uint8_t tag = descriptors.Rest()[0];
    const size_t length = descriptors.Rest()[1];
    if (length + 2 > descriptors.Remaining()) break;
    const Bytes descriptor = descriptors.Take(length + 2);
    // A malformed advisory ends the parse before the old stream list is touched.
    if (tag == kContentAdvisoryTag && !ParseContentAdvisory(descriptor)) return false;
  }
  m_streams = {};
  m_nStreamCount = 0;
  m_nVideoScid = m_nAudioScid = kNoScid;
  // The stream loop ends before the CRC_32.
  const Bytes loop = Slice(section, 12 + programInfoLength,
                           section.size() - std::min(section.size(), 12 + programInfoLength + 4));
  // An entry has 5 fixed bytes, and 128 is the capacity of m_streams.
  for (ByteReader entries(loop); entries.Remaining() >= 5 && m_nStreamCount < 128;) {
    const uint8_t type = entries.U8();
    const uint32_t scid = entries.U16() & 0x1FFFU;
    const uint32_t infoLength = entries.U16() & 0xFFFU;
    entries.Skip(infoLength);
    const auto row = std::ranges::find_if(kStreamTypes, [&](const StreamTypeRow& r) {
      return r.m_nType == type || r.m_nAlias == type;
    });
    const bool known = row != std::end(kStreamTypes);
    DirecTVStreamEntry& entry = m_streams[static_cast<size_t>(m_nStreamCount++)];
    // Unknown types are listed too, with code 255, but cannot become a default stream below.
    entry = {scid, known ? row->m_nCode : kUnknownCode, known && row->m_bVideo};
    if (known && entry.m_bVideo && m_nVideoScid == kNoScid) m_nVideoScid = scid;
    if (known && !entry.m_bVideo && m_nAudioScid == kNoScid) m_nAudioScid = scid;
  }
  return true;
}

// ATSC A/65 content_advisory_descriptor: per rating region, the rated dimensions and values.
bool CDirecTVParser::ParseContentAdvisory(Bytes descriptor) {
  ByteReader reader(descriptor);
  reader.Skip(2);
  // Working on a copy leaves the stored record as it was if the descriptor turns out too short.
  // Dimensions it does not mention keep their earlier values.
  ContentAdvisoryInfo found = m_advisory;
  // Five is the size of m_aRegions.
  found.m_nRegionCount = std::min<uint32_t>(reader.U8() & 0x3FU, 5);
  for (uint32_t r = 0; r < found.m_nRegionCount; ++r) {
    ContentAdvisoryInfo::Region& region = found.m_aRegions[r];
    reader.Skip(1);  // rating_region.
    region.m_nDimensionCount = reader.U8();
    for (uint32_t d = 0; d < region.m_nDimensionCount && !reader.Overran(); ++d) {
      const uint8_t index = reader.U8();
      const uint8_t value = reader.U8() & 0x0F;
      // A dimension index of 10 or more is read, to stay in step, but not stored.
      if (index < region.m_aValues.size()) region.m_aValues[index] = value;
    }
  }
  if (reader.Overran()) return false;
  found.m_bChanged = found.m_nRegionCount != m_advisory.m_nRegionCount ||
                     found.m_aRegions != m_advisory.m_aRegions;
  m_advisory = found;
  return true;
}

// An id that is not in the table gives 255, for which the handlers read time stamps but no codec
// headers.
uint8_t CDirecTVParser::StreamCodeOf(uint32_t scid) const {
  for (const DirecTVStreamEntry& entry : std::span(m_streams).first(m_nStreamCount)) {
    if (entry.m_nScid == scid) return entry.m_nStreamType;
  }
  return kUnknownCode;
}

int32_t CDirecTVParser::GetVideoStreamCount() const {
  return static_cast<int32_t>(std::ranges::count_if(std::span(m_streams).first(m_nStreamCount),
                                                    &DirecTVStreamEntry::m_bVideo));
}

int32_t CDirecTVParser::GetAudioStreamCount() const {
  // Counts whatever is not video, including entries of unknown type.
  return m_nStreamCount - GetVideoStreamCount();
}

uint32_t CDirecTVParser::GetVideoScid(int32_t n) const {
  for (const DirecTVStreamEntry& entry : std::span(m_streams).first(m_nStreamCount)) {
    // Counts n down on matching entries alone, so n = 2 returns the second video stream. An n of 0
    // is already negative at the first match and finds nothing.
    if (entry.m_bVideo && --n == 0) return entry.m_nScid;
  }
  return 0;
}

uint32_t CDirecTVParser::GetAudioScid(int32_t n) const {
  for (const DirecTVStreamEntry& entry : std::span(m_streams).first(m_nStreamCount)) {
    if (!entry.m_bVideo && --n == 0) return entry.m_nScid;
  }
  return 0;
}

void CDirecTVParser::GetTimeRange(TimeInfo* out) const {
  if (!out) return;
  // Ticks of 1/90,000 s become units of 100 ns: 90,000 * 1000 / 9 = 10,000,000, one second.
  // Multiplying first keeps the fraction from being lost.
  const auto time = [](int64_t ticks) { return ticks == -1 ? -1 : ticks * 1000 / 9; };
  // With no time stamp at all, m_rtStart keeps the caller's value. The -1 cases are taken apart
  // because std::min would choose -1 as the earliest time.
  if (m_ptsFirstVideoTicks != -1 || m_ptsFirstAudio != -1) {
    out->m_rtStart = m_ptsFirstVideoTicks == -1 ? time(m_ptsFirstAudio)
                     : m_ptsFirstAudio == -1
                         ? time(m_ptsFirstVideoTicks)
                         : time(std::min(m_ptsFirstVideoTicks, m_ptsFirstAudio));
  }
  out->m_rtVideoStart = time(m_ptsFirstVideoTicks);
  out->m_rtAudioStart = time(m_ptsFirstAudio);
  out->m_rtVideoEnd = time(m_ptsLastVideo);
  out->m_rtAudioEnd = time(m_ptsLastAudio);
  out->m_nVideoFrameDuration = m_nVideoFrameDuration;
  out->m_nAudioFrameDuration = m_nAudioFrameDuration;
}

}  // namespace qx
