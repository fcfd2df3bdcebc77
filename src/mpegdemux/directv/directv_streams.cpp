// The video and audio packets of a DirecTV stream: PES headers with their time stamps, the MPEG-2
// sequence header and the first audio frame header.
#include <algorithm>

#include "esparse/audio/ac3.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/pes.h"
#include "esparse/systems/start_code_scan.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"
#include "mpegdemux/directv/directv_parser.h"

namespace qx {
namespace {

constexpr size_t kHeaderSize = 3;
// The longest header ReadPesHeader waits for is 9 + 255 = 264 bytes, so a header that was cut off
// can be completed within this limit.
constexpr size_t kPesCapacity = 300;
constexpr size_t kCarrySize = 3;  // A start code cut by the end of a packet.
constexpr uint8_t kStartBit = 0x40;
constexpr uint8_t kUsedBit = 0x20;
constexpr uint8_t kVideoPesType = 6;
constexpr uint8_t kMpeg2VideoCode = 2;
constexpr uint8_t kMpegAudioCode = 3;
constexpr uint8_t kAc3Code = 129;

// Stream ids of the PES headers (ISO/IEC 13818-1 table 2-22, and DirecTV's own 0xB2 for video).
constexpr uint8_t kMpegAudioId = 0xC0;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kDirecTvVideoId = 0xB2;
constexpr uint8_t kVideoId = 0xE0;
// The time stamp of a short header ends at byte 10, in both of its forms.
constexpr size_t kShortHeaderSize = 11;
constexpr uint32_t kFirstReservedAspectCode = 5;  // ISO/IEC 13818-2 Table 6-3.

std::optional<int64_t> PtsAt(Bytes data, size_t offset) {
  uint64_t value = 0;
  if (!ReadPesTimestamp(Tail(data, offset), value)) return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

// The bytes that a packet's handler examines: the carry of the packet before takes the place of
// the packet's header.
Bytes CDirecTVParser::Examined(Bytes packet, ByteVector& carry, ByteVector& storage) {
  // Without a carry the handler sees the 127 payload bytes.
  if (carry.empty()) return packet.subspan(kHeaderSize);
  // The carry is as long as the packet header, so it ends right where the payload begins: a
  // carried 00 00 01 followed by a payload of E0 reads as one start code. If kCarrySize were
  // smaller than kHeaderSize, header bytes would stand between them. The returned view points into
  // `storage`, which must outlive it.
  storage = ToVector(packet);
  std::ranges::copy(carry, storage.begin());
  carry.clear();
  return storage;
}

void CDirecTVParser::OnVideoPacket(Bytes packet) {
  // Returns before Examined is called, so an unused packet leaves the carry in place for the next
  // one.
  if ((packet[0] & kUsedBit) == 0) return;
  const uint8_t code = StreamCodeOf(m_nVideoScid);
  ByteVector storage;
  const Bytes examined = Examined(packet, m_videoCarry, storage);
  const bool start = (packet[0] & kStartBit) != 0;
  // Sequence headers are looked for in start packets, until one has been read in full.
  if (!m_bVideoAnalysed && start && code == kMpeg2VideoCode) {
    for (size_t at = FindStartCodeOf(kSequenceHeaderCode, examined); at != kNotFound;
         at = FindStartCodeOf(kSequenceHeaderCode, examined, at + 3)) {
      if (ReadSequenceHeader(examined.subspan(at))) break;
    }
  }
  // The sequence header search above has to come first, as it does not depend on the packet type.
  if (!start && (packet[2] & 0x0F) != kVideoPesType) return;
  // A header that was cut off returned before any carry was saved, so `examined` is the bare
  // payload and continues that header directly.
  if (m_pes[kVideoPes].m_bPending) {
    ReadPesHeader(kVideoPes, examined);
    return;
  }
  for (size_t at = FindStartCode(examined); at != kNotFound; at = FindStartCode(examined, at + 1)) {
    if (ReadPesHeader(kVideoPes, examined.subspan(at))) return;
  }
  // Reached when no header was accepted. Three bytes are the most that a four-byte start code can
  // leave behind, so one split as 00 00 | 01 E0 is whole in the next packet.
  m_videoCarry = ToVector(Tail(examined, examined.size() - std::min(examined.size(), kCarrySize)));
}

// An MPEG-2 sequence header with its sequence extension (ISO/IEC 13818-2 6.2.2.1, 6.2.2.3).
bool CDirecTVParser::ReadSequenceHeader(Bytes data) {
  m_videoInfo.m_nKind = QXSTREAMKIND_VIDEO;
  VideoHeaderInfo header;
  if (!ReadMpegVideoSequenceHeader(data, header, kMpegAspectDisplay)) return false;
  m_videoInfo.m_nWidth = header.m_nWidth;
  m_videoInfo.m_nHeight = header.m_nHeight;
  // The reserved aspect_ratio_information codes (5 to 15) say nothing of the picture's shape:
  // this reader reports them square, where the sequence-header reader takes them as 4:3.
  const bool reservedAspect = (U8At(data, 7) >> 4) >= kFirstReservedAspectCode;
  m_videoInfo.m_nAspectX = reservedAspect ? 1 : header.m_nAspectX;
  m_videoInfo.m_nAspectY = reservedAspect ? 1 : header.m_nAspectY;
  m_videoInfo.m_rtFrameDuration = header.m_rtFrameDuration;
  m_videoInfo.m_fFrameRate = header.m_fFrameRate;
  m_videoInfo.m_nFrameDuration90k = header.m_nFrameDuration;
  m_videoInfo.m_nBitRate = header.m_nBitRate;
  m_videoInfo.m_nVbvBufferSize = header.m_nVbvSize;
  // A negative length would turn into a huge size in the cast.
  const size_t headerLength = static_cast<size_t>(std::max(header.m_nHeaderLength, 0));
  m_videoInfo.m_aSequenceHeader.Assign(Head(header.m_abyHeader, headerLength));

  Bytes next = Tail(data, headerLength);
  // The extension start code is what tells MPEG-2 from MPEG-1, whose sequence header has no such
  // extension.
  if (!AdvanceToStartCode(next) || !IsStartCode(kExtensionStartCode, next)) return false;
  if (const auto extension = ParseMpeg2SequenceExtension(next)) {
    m_videoInfo.m_bProgressive = extension->progressive_sequence != 0;
    m_videoInfo.m_nProfile = extension->profile;
    m_videoInfo.m_nLevel = extension->level;
    // The sequence header holds the low 12 bits of each size, and the extension the bits above: an
    // extension of 1 adds 4,096.
    m_videoInfo.m_nWidth += extension->horizontal_size_extension << 12;
    m_videoInfo.m_nHeight += extension->vertical_size_extension << 12;
    // The extension sits above the 18-bit rate, which counts in units of 400 bit/s, so one step is
    // 2^18 * 400 = 104,857,600 bit/s.
    m_videoInfo.m_nBitRate +=
        static_cast<uint32_t>(uint64_t{extension->bit_rate_extension} * 104'857'600);
  }
  m_videoInfo.m_nCodec = QXVIDEOCODEC_MPEG2;
  m_bVideoAnalysed = true;
  // Avoids a division by zero and leaves the duration as it was when the rate is unknown. At 25
  // frames per second the result is 400,000.
  if (m_videoInfo.m_fFrameRate > 0) {
    m_nVideoFrameDuration = Truncate<uint32_t>(1e7 / m_videoInfo.m_fFrameRate);
  }
  return true;
}

// Gives false when there is no parameter set or the first one cannot be parsed. Later ones are not
// tried.
bool CDirecTVParser::AnalyzeH264Video(Bytes data) {
  for (AnnexBNalReader reader(data); const std::optional<NalUnit> unit = reader.Next();) {
    if (unit->m_nal.empty() || H264NalTypeOf(unit->m_nal[0]) != kH264NalSps) continue;
    H264SpsInfo sps;
    if (!ParseH264Sps(sps, unit->m_nal)) return false;
    const PictureSize size = H264FrameSize(sps);
    m_videoInfo.m_nKind = QXSTREAMKIND_VIDEO;
    m_videoInfo.m_nCodec = QXVIDEOCODEC_H264_TS;
    m_videoInfo.m_nProfile = H264ProfileCode(sps.profile_idc);
    m_videoInfo.m_nLevel = sps.level_idc;
    m_videoInfo.m_nWidth = size.m_nWidth;
    m_videoInfo.m_nHeight = size.m_nHeight;
    m_videoInfo.m_bProgressive = sps.frame_mbs_only_flag != 0;
    m_videoInfo.m_rtFrameDuration =
        static_cast<int64_t>(std::min<uint64_t>(sps.frame_duration, INT64_MAX));
    // A duration of 0 means the set carries no timing, so the rate becomes 0 instead of infinite.
    m_videoInfo.m_fFrameRate =
        sps.frame_duration > 0 ? 1e7 / static_cast<double>(sps.frame_duration) : 0.0;
    // The copy keeps the start code, as the sequence headers of the other streams do.
    const size_t end = static_cast<size_t>(unit->m_nal.data() - data.data()) + unit->m_nal.size();
    // The NAL unit is a view into `data`, which is how its end was found. A start code at 10 with
    // a 20-byte unit at 14 gives an end of 34 and a copy of 24 bytes.
    m_videoInfo.m_aSequenceHeader.Assign(Slice(data, unit->m_nOffset, end - unit->m_nOffset));
    m_bVideoAnalysed = true;
    m_nVideoFrameDuration =
        static_cast<uint32_t>(std::min<uint64_t>(sps.frame_duration, UINT32_MAX));
    return true;
  }
  return false;
}

// Returns true when the bytes are a header of this stream, even if it is still incomplete. False
// tells the caller to try the next start code.
bool CDirecTVParser::ReadPesHeader(StreamIndex index, Bytes data) {
  PesState& state = m_pes[index];
  // Joins the part kept from earlier packets with the new bytes. The state is cleared right after,
  // so every way out except `pend` leaves nothing pending.
  ByteVector copy = std::move(state.m_pending);
  const size_t pendingSize = copy.size();
  Append(copy, Head(data, kPesCapacity - std::min(kPesCapacity, copy.size())));
  state = {};
  const Bytes header = copy;
  const uint8_t id = U8At(header, 3);
  const bool accepted = index == kAudioPes ? (id == kMpegAudioId || id == kPrivateStream1)
                                           : (id == kDirecTvVideoId || id == kVideoId);
  if (!accepted) return false;
  if (index == kAudioPes) {
    m_nAudioPesBytes = 0;
    // The length field does not count the 6 bytes up to its own end: a field of 512 means 518
    // bytes in all. For a header that was cut off, this is worked out again once more bytes
    // arrive.
    m_nAudioPesLength = 6 + int64_t{U16At(header, 4)};
  }
  // Keeps the joined bytes, not just the new ones, so a header may be spread over several packets.
  const auto pend = [&] {
    state.m_bPending = true;
    state.m_pending = copy;
    return true;
  };
  std::optional<int64_t> time;
  if (id == kMpegAudioId || id == kDirecTvVideoId) {
    if (header.size() < kShortHeaderSize) return pend();
    // The bits 0010 mark a header with a presentation time alone.
    if (id == kMpegAudioId && header[6] >> 4 == 0x2) time = PtsAt(header, 6);
    if (id == kDirecTvVideoId && header[5] == 2 && header[6] < 4) {
      // Puts 2, 15 and 15 bits together into 32: the parts 1, 1 and 5 give 2^30 + 32,768 + 5 =
      // 1,073,774,597.
      time = static_cast<uint32_t>(uint64_t{header[6]} << 30 |
                                   uint64_t{U16At(header, 7) & 0x7FFFU} << 15 |
                                   (U16At(header, 9) & 0x7FFFU));
    }
  } else {
    // The top bits of byte 6 are 10 in an MPEG-2 PES header.
    if (header.size() > 7 && (header[6] & 0xC0) != 0x80) return false;
    // A time stamp takes bytes 9 to 13, hence 14. Byte 8 holds the length of the optional fields
    // and is read once the first test has shown that it exists.
    if (header.size() < 14 || header.size() < 9 + size_t{header[8]}) return pend();
    // 0010 stands for a presentation time alone, 0011 for one followed by a decoding time. In both
    // the presentation time comes first.
    if (header[9] >> 4 == 0x2 || header[9] >> 4 == 0x3) time = PtsAt(header, 9);
    // A video time stamp counts only in an unbounded, unscrambled PES packet without the fields
    // of trick play.
    if (id == kVideoId &&
        (U16At(header, 4) != 0 || (header[6] & 0x20) != 0 || (header[7] & 0x2A) != 0)) {
      // The header itself stays accepted, so the caller does not go on searching this packet.
      time.reset();
    }
  }
  // Uses the full size of the data, since `copy` is capped at 300 bytes. The pending bytes were
  // not counted when they were set aside.
  if (index == kAudioPes) m_nAudioPesBytes += static_cast<int64_t>(pendingSize + data.size());
  if (time) NoteTime(index, *time);
  return true;
}

void CDirecTVParser::NoteTime(StreamIndex index, int64_t time) {
  int64_t& first = index == kAudioPes ? m_ptsFirstAudio : m_ptsFirstVideoTicks;
  int64_t& last = index == kAudioPes ? m_ptsLastAudio : m_ptsLastVideo;
  // Time stamps may come out of order, as with B pictures, so the smallest and largest are kept.
  // The test for -1 is needed because std::min would otherwise keep -1 for good.
  first = first == -1 ? time : std::min(first, time);
  last = last == -1 ? time : std::max(last, time);
}

void CDirecTVParser::OnAudioPacket(Bytes packet) {
  if ((packet[0] & kUsedBit) == 0) return;
  const uint8_t code = StreamCodeOf(m_nAudioScid);
  ByteVector storage;
  const Bytes examined = Examined(packet, m_audioCarry, storage);
  if (m_pes[kAudioPes].m_bPending) {
    if (ReadPesHeader(kAudioPes, examined)) AnalyzeAudioFrame(examined, code);
    return;
  }
  for (size_t at = FindStartCode(examined); at != kNotFound; at = FindStartCode(examined, at + 1)) {
    // A start code inside the current PES packet's payload is audio data.
    if (m_nAudioPesLength > 0 && m_nAudioPesBytes + static_cast<int64_t>(at) < m_nAudioPesLength) {
      continue;
    }
    if (ReadPesHeader(kAudioPes, examined.subspan(at))) {
      AnalyzeAudioFrame(examined.subspan(at), code);
      return;
    }
  }
  // These three bytes are left out of the count below, because they come first in the next
  // packet's examined bytes and are counted there.
  m_audioCarry = ToVector(Tail(examined, examined.size() - std::min(examined.size(), kCarrySize)));
  // The PES packet grows whether or not its audio has been analysed yet: a header whose frame
  // analysis found no sync (its packet ends within a few bytes of it, say) would otherwise hold
  // every later start code inside it.
  m_nAudioPesBytes += static_cast<int64_t>(examined.size() - std::min(examined.size(), kCarrySize));
}

// Fills the audio record from the first frame that parses. Until then each return leaves
// m_bAudioAnalysed false, so the next PES packet gets another try.
void CDirecTVParser::AnalyzeAudioFrame(Bytes data, uint8_t code) {
  if (m_bAudioAnalysed) return;
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  if (code == kAc3Code) {
    const size_t at = FindAc3Sync(data);
    if (at == kNotFound || !ParseAc3Header(data.subspan(at), info, detail)) return;
    m_audioInfo.m_nCodec = QXAUDIOCODEC_AC3;
    if (info.m_nSampleRate > 0) {
      // An AC-3 frame holds 1,536 samples: at 48,000 Hz that is 31.25 frames per second, or
      // 320,000 units of 100 ns.
      m_nAudioFrameDuration = Truncate<uint32_t>(1e7 / (info.m_nSampleRate / 1536.0));
    }
  } else if (code == kMpegAudioCode) {
    size_t at = 0;
    while (at + kMpegAudioHeaderSize <= data.size() && !IsMpegAudioSync(data.subspan(at))) ++at;
    // True when the loop ran out of data without finding a sync.
    if (at + kMpegAudioHeaderSize > data.size()) return;
    if (!ParseMpegAudioHeader(data.subspan(at), info, detail)) return;
    m_audioInfo.m_nCodec = QXAUDIOCODEC_MPEG1;
    uint32_t duration = 0;
    if (GetMpegAudioFrameDuration(data.subspan(at), duration)) m_nAudioFrameDuration = duration;
  } else {
    // Other stream codes leave the record unfilled.
    return;
  }
  m_audioInfo.m_nKind = QXSTREAMKIND_AUDIO;
  ApplyAudioHeader(info, detail, m_audioInfo);
  m_bAudioAnalysed = true;
}

}  // namespace qx
