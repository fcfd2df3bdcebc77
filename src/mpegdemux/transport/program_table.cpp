/*
 * Reads the program tables of a transport stream: PAT packets become a list of PMT PIDs, and a PMT
 * packet fills in the streams of one listed program. OnPatPacket gathers a section over several
 * packets in m_aPatSection and hands it to ParsePatSection, which adds to m_aPrograms.
 * ParsePmtSection then takes an index into that array, reads a single packet and lets descriptors
 * refine each stream type before it is classified. The stream and registration queries consider
 * only programs whose m_bPmtParsed is set, a flag that ParsePmtSection itself does not raise.
 */
#include "mpegdemux/transport/program_table.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"

namespace qx::ts {
namespace {

constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint32_t kMaxPatSectionLength = 1021;
constexpr uint8_t kRegistrationTag = 0x05;
constexpr uint8_t kAc3DescriptorTag = 0x6A;          // ETSI EN 300 468 annex D.
constexpr uint8_t kEnhancedAc3DescriptorTag = 0x7A;  // ETSI EN 300 468 annex D.
constexpr uint8_t kDtsDescriptorTag = 0x7B;          // ETSI EN 300 468 annex G.
constexpr uint8_t kPcmFormat[] = {'P', 'C', 'M', 0};

// The version_number of a section (ISO/IEC 13818-1 2.4.4.3).
uint8_t SectionVersion(Bytes section) { return (U8At(section, 5) >> 1) & 0x1FU; }

uint32_t SectionLength(Bytes section) { return U16At(section, 1) & 0xFFFU; }

}  // namespace

// The result is {video, audio}. An LPCM type is ambiguous: it counts as audio when a registration
// was seen and as video otherwise. Private PES is audio only once a PCM registration is known;
// types not listed are neither.
StreamClass ClassifyStreamType(uint32_t streamType, bool registration, bool pcmRegistration) {
  switch (streamType) {
    case kStreamMpeg1Video:
    case kStreamMpeg2Video:
    case kStreamH264:
    case kStreamMvc:
    case kStreamHevc:
    case kStreamHevcRegistered: return {true, false};
    case kStreamHdmvLpcm: return {!registration, registration};
    case kStreamPrivatePes: return {false, pcmRegistration};
    case kStreamMpeg1Audio:
    case kStreamMpeg2Audio:
    case kStreamAdts:
    case kStreamLatm:
    case kStreamAc3:
    case kStreamDts:
    case kStreamTrueHd:
    case kStreamBlurayEac3:
    case kStreamAtscEac3:
    case kStreamDtsHdMa:
    case kStreamDtsHd:
    case kStreamDtsExpress: return {false, true};
    default: return {};
  }
}

// True means that a section was parsed and accepted by this call; false covers packets that are
// still being gathered, ignored or refused.
bool ProgramTable::OnPatPacket(const TsPacket& packet) {
  const Bytes bytes = packet.View();
  if (packet.UnitStart()) {
    if (m_nPatSectionLength > 0 && static_cast<size_t>(m_nPatSectionLength) > m_nPatBytes) {
      // The continuation never came: take what there is.
      const bool parsed = ParsePatSection(Head(m_aPatSection, m_nPatBytes));
      ResetPatGathering();
      return parsed;
    }
    // The pointer_field is taken as 0.
    const uint32_t control = packet.AdaptationControl();
    // The section follows 4 header bytes and the pointer_field, thus 5; with an adaptation field
    // its length byte and contents come in between. A field length of 7 gives 6 + 7 = 13.
    const size_t start = (control == 2 || control == 3) ? 6U + bytes[4] : 5U;
    if (start > 183) return false;
    const Bytes section = Tail(bytes, start);
    // A table once read changes only with its version.
    if (m_nPatVersion == SectionVersion(section)) return false;
    std::ranges::copy(section, m_aPatSection.begin());
    m_nPatBytes = section.size();
    if (control != 1 && control != 3) return false;
    m_nPatSectionLength = static_cast<int32_t>(SectionLength(section));
    // Longer sections wait for continuation packets. At a length of 183 there are (183 - 9) / 4 =
    // 43 entries, which end at byte 8 + 172 = 180, so they still fit the 183 bytes of a packet
    // without an adaptation field; only CRC bytes are cut off.
    if (m_nPatSectionLength > 183) return false;
    const bool parsed = ParsePatSection(section);
    ResetPatGathering();
    return parsed;
  }
  if (m_nPatBytes == 0) return false;
  // The limit is tested before the copy, so m_aPatSection needs room for kPatGatherLimit - 1 bytes
  // plus one whole payload.
  if (m_nPatBytes >= kPatGatherLimit) {
    ResetPatGathering();
    return false;
  }
  const Bytes payload = Tail(bytes, 4);
  std::ranges::copy(payload, m_aPatSection.begin() + m_nPatBytes);
  m_nPatBytes += payload.size();
  // The section length leaves out the 3 bytes up to and including itself but counts the 4 CRC
  // bytes, so the entries end at length - 1. Once length bytes are gathered, every entry is there.
  if (m_nPatBytes < static_cast<size_t>(m_nPatSectionLength)) return false;
  const bool parsed = ParsePatSection(Head(m_aPatSection, m_nPatBytes));
  ResetPatGathering();
  return parsed;
}

bool ProgramTable::ParsePatSection(Bytes section) {
  ByteReader reader(section);
  const uint8_t tableId = reader.U8();
  const uint16_t lengthField = reader.U16();
  const uint32_t length = lengthField & 0xFFFU;
  reader.Skip(3);  // transport_stream_id, version_number, current_next_indicator.
  const uint8_t sectionNumber = reader.U8();
  const uint8_t lastSectionNumber = reader.U8();
  // Bit 0x8000 is the section_syntax_indicator, which a PAT section must have set.
  if (tableId != kPatTableId || (lengthField & 0x8000) == 0 || length > kMaxPatSectionLength ||
      sectionNumber > lastSectionNumber) {
    return false;
  }
  // Five header bytes and the CRC_32 are not entries.
  const int64_t entries = (int64_t{length} - 9) / 4;
  // The count is signed because a short section makes it negative: a length of 5 gives -1 and the
  // loop does not run, while 17 gives 2. Too many entries refuse the section before any is stored.
  if (entries > static_cast<int64_t>(kMaxPrograms)) return false;
  bool listsProgram = false;
  for (int64_t i = 0; i < entries; ++i) {
    const uint16_t programNumber = reader.U16();
    const uint32_t pid = reader.U16() & 0x1FFFU;
    if (programNumber == 0) continue;  // The network PID.
    // Set before the duplicate test, so a section that only repeats known PIDs still counts as a
    // table and its version is recorded.
    listsProgram = true;
    // Programs that share a PMT PID share one entry, and an entry already filled from its PMT is
    // kept.
    if (FindProgram(pid) != nullptr) continue;
    // The table keeps what an earlier section listed.
    if (m_nProgramCount == kMaxPrograms) break;
    m_aPrograms[m_nProgramCount++] = TsProgramEntry{.m_nPmtPid = pid};
  }
  // A PAT without programs (as a multiplexer may send before its services start) is not the
  // table: a later one is read.
  if (!listsProgram) return false;
  // The version is stored on success only; after a refused section, OnPatPacket would otherwise
  // skip its repeats as already read.
  m_nPatVersion = SectionVersion(section);
  return true;
}

// The index must be that of a listed program, as it is not checked. A packet without payload or
// with another table id leaves the program's entry as it was, though m_bMvcStreamType is already
// cleared.
bool ProgramTable::ParsePmtSection(size_t index, const TsPacket& packet,
                                   StreamSelection* selection) {
  m_bMvcStreamType = false;
  const uint32_t control = packet.AdaptationControl();
  if (control == 0 || control == 2) return false;
  // The pointer_field is taken as 0: the section must begin in this packet.
  const Bytes section = Tail(packet.View(), control == 1 ? 5U : 6U + packet.View()[4]);
  if (U8At(section, 0) != kPmtTableId) return false;

  TsProgramEntry& program = m_aPrograms[index];
  program.m_nVideoCount = program.m_nAudioCount = program.m_nStreamCount = 0;
  const uint32_t programInfoLength = U16At(section, 10) & 0xFFFU;
  // A Blu-ray program registers "HDMV" for all its streams; SCTE 35 registers "CUEI" for the
  // splice information that it carries as stream_type 0x86.
  const Descriptors programInfo = ParseDescriptors(Slice(section, 12, programInfoLength), 0);
  // At program level only "HDMV" counts as a registration; in a stream's own descriptors any
  // registration descriptor does.
  bool registration = programInfo.m_bHdmv;
  // Of the section length, 9 bytes precede the program descriptors and 4 are the CRC. A length of
  // 23 without program descriptors leaves 10 bytes, two streams of 5 bytes each.
  const int64_t loopLength =
      std::max<int64_t>(int64_t{SectionLength(section)} - programInfoLength - 13, 0);

  // The loop is read from this packet only.
  Bytes loop = Head(Tail(section, 12 + size_t{programInfoLength}), loopLength);
  int64_t remaining = loopLength;
  size_t count = 0;
  // Two limits apply: remaining follows the declared length, loop.size() the bytes that this
  // packet really has.
  while (remaining >= 5 && loop.size() >= 5) {
    uint32_t streamType = loop[0];
    const uint32_t pid = U16At(loop, 1) & 0x1FFFU;
    const uint32_t infoLength = U16At(loop, 3) & 0xFFFU;
    bool spliceInfo = programInfo.m_bSpliceInfo;
    // A descriptor length beyond the loop is not followed; the stream is still listed with its raw
    // type, and remaining then turns negative and ends the loop.
    if (remaining - 5 >= infoLength) {
      const Descriptors descriptors = ParseDescriptors(Slice(loop, 5, infoLength), streamType);
      streamType = descriptors.m_nStreamType;
      // The flag carries over to later streams of the loop but does not reclassify earlier ones,
      // so an LPCM stream listed after a registered one is audio. The splice flag starts afresh
      // from the program's for each stream.
      registration |= descriptors.m_bRegistration;
      spliceInfo |= descriptors.m_bSpliceInfo;
    }
    if (count < kMaxStreams) {
      // Classification has to come after ParseDescriptors, which may replace the type and set
      // m_pcmRegistration.
      StreamClass kind =
          ClassifyStreamType(streamType, registration, m_pcmRegistration.has_value());
      // Splice information shares this type value, so the stream stays in the list but counts as
      // neither video nor audio.
      if (streamType == kStreamDtsHd && spliceInfo) kind = {};
      program.m_aStreams[count++] = {pid, streamType, kind.m_bVideo, kind.m_bAudio};
      program.m_nVideoCount += kind.m_bVideo;
      program.m_nAudioCount += kind.m_bAudio;
      m_bMvcStreamType |= streamType == kStreamMvc;
      // The selection receives the type as refined by the descriptors, not the raw stream_type.
      if (selection && selection->m_nVideoId == pid) {
        selection->m_nVideoType = streamType;
      } else if (selection && selection->m_nAudioId == pid) {
        selection->m_nAudioType = streamType;
      }
    }
    remaining -= 5 + int64_t{infoLength};
    loop = Tail(loop, 5 + size_t{infoLength});
  }
  program.m_nStreamCount = static_cast<int32_t>(count);
  program.m_bRegistration = registration;
  m_bRegistration |= registration;
  return true;
}

// The type is refined as the descriptors are walked, so their order matters: once a private stream
// has become HEVC, a later DTS or E-AC-3 tag no longer applies, whereas the AC-3 tag replaces any
// type. A PCM registration is also stored in the member, beyond the returned value.
ProgramTable::Descriptors ProgramTable::ParseDescriptors(Bytes descriptors, uint32_t streamType) {
  Descriptors found{.m_nStreamType = streamType};
  while (descriptors.size() >= 2) {
    const uint8_t tag = descriptors[0];
    const uint8_t length = descriptors[1];
    const Bytes descriptor = Head(descriptors, 2 + size_t{length});
    if (tag == kRegistrationTag) {
      found.m_bRegistration = true;
      // The format identifier is the 4 bytes behind tag and length; a descriptor cut short counts
      // as registered with format 0.
      const uint32_t format = descriptor.size() >= 6 ? U32At(descriptor, 2) : 0;
      found.m_bHdmv |= format == FourCC("HDMV");
      found.m_bSpliceInfo |= format == FourCC("CUEI");
      if (found.m_nStreamType == kStreamPrivatePes) {
        if (format == FourCC("HEVC")) {
          found.m_nStreamType = kStreamHevcRegistered;
        } else if (length >= 10 && descriptor.size() >= 12 &&
                   std::ranges::equal(descriptor.subspan(2, 4), kPcmFormat)) {
          // The fields behind the format are 1 byte of channels, 4 of sample rate and 1 of bit
          // depth: with the identifier 10 bytes, or 12 with tag and length, as tested above.
          ByteReader fields(descriptor.subspan(6));
          RegisteredPcm pcm;
          pcm.m_nChannels = fields.U8();
          pcm.m_nSampleRate = fields.U32Le();
          pcm.m_nBitsPerSample = fields.U8();
          m_pcmRegistration = pcm;
        }
      }
    } else if (tag == kAc3DescriptorTag) {
      found.m_nStreamType = kStreamAc3;
    } else if (found.m_nStreamType == kStreamPrivatePes && tag == kEnhancedAc3DescriptorTag) {
      // The AC-3 reader tells E-AC-3 by its bsid.
      found.m_nStreamType = kStreamAc3;
    } else if (found.m_nStreamType == kStreamPrivatePes && tag == kDtsDescriptorTag) {
      found.m_nStreamType = kStreamDts;
    }
    descriptors = Tail(descriptors, 2 + size_t{length});
  }
  return found;
}

// The audio PID is looked at only when the video PID is below 1; with both given, the video stream
// alone decides.
bool ProgramTable::IsListedStream(int64_t videoPid, int64_t audioPid) const {
  for (const TsProgramEntry& program : Programs()) {
    if (!program.m_bPmtParsed) continue;
    for (const TsStreamEntry& stream : program.m_aStreams) {
      if (videoPid >= 1) {
        if (stream.m_nPid == videoPid && stream.m_bVideo) return true;
      } else if (audioPid >= 1 && stream.m_nPid == audioPid && stream.m_bAudio) {
        return true;
      }
    }
  }
  return false;
}

bool ProgramTable::HasRegistrationFor(uint32_t pid) const {
  for (const TsProgramEntry& program : Programs()) {
    if (!program.m_bPmtParsed || !program.m_bRegistration) continue;
    const auto streams = program.Streams();
    if (std::ranges::find(streams, pid, &TsStreamEntry::m_nPid) != streams.end()) return true;
  }
  return false;
}

const TsProgramEntry* ProgramTable::FirstParsedProgram() const {
  const auto programs = Programs();
  const auto first = std::ranges::find(programs, true, &TsProgramEntry::m_bPmtParsed);
  return first == programs.end() ? nullptr : &*first;
}

TsProgramEntry* ProgramTable::FindProgram(uint32_t pmtPid) {
  // Casting const away is sound here because this overload is called on a non-const table.
  return const_cast<TsProgramEntry*>(std::as_const(*this).FindProgram(pmtPid));
}

const TsProgramEntry* ProgramTable::FindProgram(uint32_t pmtPid) const {
  for (const TsProgramEntry& program : Programs()) {
    if (program.m_nPmtPid == pmtPid) return &program;
  }
  return nullptr;
}

// An empty list also gives false, so false means that no PMT is outstanding, not that a PAT has
// been read.
bool ProgramTable::AnyPmtPending() const {
  return std::ranges::any_of(Programs(), [](const auto& program) { return !program.m_bPmtParsed; });
}

}  // namespace qx::ts
