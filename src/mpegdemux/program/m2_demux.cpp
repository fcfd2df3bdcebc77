/*
 * Finds the streams of an MPEG-2 program stream and cuts its bytes into packets with continuous
 * time stamps. Parse (from a stream) and ProbeBuffer (from memory) share ScanChunk, which picks
 * the payloads where a header may begin and has BuildRecord turn them into stream records. Members
 * carry what later packets depend on: the MPEG-4 flag, a header split between packets, the RDI
 * aspect. ParsePackets runs while m_bStopped is false; a Parse or ProbeBuffer that succeeds clears
 * it, a failed Parse or a step back of the clock sets it, and Reset leaves it alone.
 */
#include "mpegdemux/program/m2_demux.h"

#include "esparse/audio/mpeg_audio.h"
#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/normalize.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/pes.h"
#include "esparse/systems/start_code_scan.h"
#include "esparse/systems/start_codes.h"
#include "esparse/systems/system_header.h"
#include "esparse/video/mpeg_video.h"
#include "mpegdemux/program/stream_ids.h"

namespace qx {
namespace {

constexpr uint8_t kVideoObjectStartCode = 0x00;
constexpr int32_t kStreamTypeMpeg2Video = 2;
// Bounds both the part of a header that is kept and the bytes joined to it.
constexpr size_t kSplitHeaderCapacity = 2560;

// A DVD-VR real-time data information pack: private stream 2 of this length, beginning 'P'.
constexpr uint32_t kRdiPacketLength = 2004;
constexpr uint8_t kRdiSubStream = 0x50;
// Counted from the packet's start code, so this is byte 23 behind the 6 bytes of start code and
// length.
constexpr size_t kRdiAspectByte = 29;

struct RdiAspect {
  uint8_t code;
  uint32_t x;
  uint32_t y;
};
// A code without a row, such as 3, leaves the aspect members as they were.
constexpr RdiAspect kRdiAspects[] = {
    {0, 4, 3},  {1, 16, 9}, {2, 16, 9}, {11, 16, 9}, {13, 16, 9},
    {4, 14, 9}, {6, 14, 9}, {7, 14, 9}, {8, 14, 9},
};

}  // namespace

bool M2Demux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds*) {
  StreamList own;
  // ScanChunk asks the list which streams have their record, so one is needed even when the caller
  // wants none.
  StreamList& list = streams ? *streams : own;
  const PlacedBytes buffer = MakePlacedBytes(kProgramChunkSize);
  if (!buffer.data) return false;
  m_bRdiSeen = false;

  ChunkScan scan;
  for (int chunks = 0; chunks < kMaxProgramChunks; ++chunks) {
    const Bytes chunk = stream.ReadInto({buffer.data, kProgramChunkSize});
    // The end of the stream does not fail here, unlike in M1Demux::Parse: what was found is
    // evaluated.
    if (chunk.empty()) break;
    ScanChunk(chunk, list, scan);
    // The seen flags are also set by system headers. If one lists 0xE0 and 0xC0 and the first
    // chunk holds video alone, reading goes on for the audio, up to the chunk limit.
    const bool videoDone = !m_bVideoSeen || scan.lastVideoId != 0;
    const bool audioDone = !m_bAudioSeen || scan.lastAudioId != 0;
    if (videoDone && audioDone && (m_bVideoSeen || m_bAudioSeen)) break;
  }

  if (const std::optional<int64_t> start = scan.times.Start()) {
    m_ptsStart = *start;
    m_bStartFound = true;
  }
  const bool found = m_bStartFound && (scan.lastVideoId != 0 || scan.lastAudioId != 0);
  // Packets are split only behind a Parse that found the streams.
  m_bStopped = !found;
  return found;
}

// With scan.probe set, the scan gathers no time stamps, neither keeps nor joins split headers, and
// does not read RDI packs.
void M2Demux::ScanChunk(Bytes chunk, StreamList& streams, ChunkScan& scan) {
  size_t position = 0;
  while (chunk.size() - position >= kMinScanBytes) {
    const Bytes rest = chunk.subspan(position);
    if (U24At(rest, 0) != 1) {
      ++position;
      continue;
    }
    const uint8_t code = rest[3];
    if (code == kPackStartCode) {
      const size_t length = Mpeg2PackHeaderLength(rest);
      if (length == 0 || length > rest.size()) return;
      position += length;
      continue;
    }
    if (code == kSystemHeaderStartCode) {
      const int32_t length = ParseMpegSystemHeader(rest, nullptr, nullptr);
      if (length == 0) return;
      // A header of 18 bytes has entries at 12 and 15; the bound keeps a partial entry from being
      // read.
      if (length > 4) {
        // ISO/IEC 13818-1 2.5.3.5: the stream entries from byte 12, three bytes each.
        for (size_t entry = 12; entry + 3 <= static_cast<size_t>(length); entry += 3) {
          const uint8_t id = rest[entry];
          // In a system header, 0xB8 stands for all audio streams and 0xB9 for all video streams.
          if (id == 0xB8 || id == kPrivateStream1 || IsAudioId(id)) m_bAudioSeen = true;
          if (id == 0xB9 || IsVideoId(id)) m_bVideoSeen = true;
        }
      }
      position += static_cast<size_t>(length);
      continue;
    }
    if (code == kPrivateStream2 && !scan.probe) {
      const size_t length = U16At(rest, 4);
      if (length == kRdiPacketLength && U8At(rest, 6) == kRdiSubStream) ReadRdiPack(rest);
      // The length field does not count the 6 bytes before its end: an RDI pack of 2004 takes
      // 2010. A packet that runs past the chunk is not skipped whole; the scan goes on at the next
      // byte.
      position += length + 6 <= rest.size() ? length + 6 : 1;
      continue;
    }
    if (code < 0xBC) {
      ++position;
      continue;
    }

    PesHeaderInfo pes;
    const uint64_t length = ParseMpeg2PesHeader(rest, pes);
    if (length == kPacketIncomplete) return;
    if (length <= kPacketInvalid) {
      ++position;
      continue;
    }
    const Bytes packet = rest.first(length);
    position += length;
    Bytes payload = pes.Payload(packet);

    size_t candidate = 0;
    // Declared outside the branch because payload may become a view of it and is used until the
    // end of this pass.
    ByteVector joined;
    if (IsAudioId(code)) {
      m_bAudioSeen = true;
      // Leaves before the time stamps are looked at, so an audio stream adds none once it has its
      // record.
      if (HoldsRecord(streams, code)) continue;
      const std::optional<Bytes> header = scan.audio[code - 0xC0].Add(payload);
      if (!header) continue;
      payload = *header;
    } else if (IsVideoId(code)) {
      m_bVideoSeen = true;
      if (!m_splitHeader.empty() && !scan.probe) {
        // The kept bytes move out before use: BuildRecord may fill m_splitHeader again from a view
        // of the joined bytes, and a vector must not be assigned from its own elements.
        joined = std::move(m_splitHeader);
        m_splitHeader = {};
        // With 100 bytes kept, up to 2460 of this payload follow. The inner minimum keeps the
        // unsigned difference from wrapping.
        Append(joined,
               Head(payload, kSplitHeaderCapacity - std::min(kSplitHeaderCapacity, joined.size())));
        payload = joined;
      }
      // Comes before the search below, which depends on the flag. Once set, it holds for the
      // packets that follow too.
      if (!m_bMpeg4Video && FindStartCodeOf(kVopStartCode, payload) != kNotFound) {
        m_bMpeg4Video = true;
      }
      // A stream that has its record needs no search for the start of one.
      if (HoldsRecord(streams, code)) continue;
      // In MPEG-2 video the code 0x00 starts a picture, so it can be searched for as a video
      // object only when the stream is known to be MPEG-4.
      candidate =
          FindStartCodeOf(m_bMpeg4Video ? kVideoObjectStartCode : kSequenceHeaderCode, payload);
      if (candidate == kNotFound) continue;
    }
    // Audio and video were tested above; this covers the remaining ids, such as private stream 1.
    if (HoldsRecord(streams, code)) continue;

    const Bytes from = Tail(payload, candidate);
    std::optional<StreamInfo> record = BuildRecord(code, from, scan.probe);
    if (!record) continue;
    if (record->m_nKind == QXSTREAMKIND_VIDEO) {
      if (!scan.probe) {
        const double rate = record->m_fFrameRate;
        // A rate of 25 gives 3600 ticks; an unknown rate gives 0 instead of a division by zero.
        const int64_t ticks = rate > 0 ? Truncate<int64_t>(90'000.0 / rate) : 0;
        if (pes.m_bHasPts) {
          const auto first = scan.times.AddVideo(static_cast<int64_t>(pes.m_ptsPts), from, ticks);
          if (first) m_ptsFirstVideo = *first;
        }
      }
      // Set ahead of the extraction below, so Parse counts the video as found even if that fails.
      scan.lastVideoId = code;
      if (!scan.probe) {
        CodecConfiguration configuration;
        // On failure the record is dropped. The list then still lacks this stream, so a later
        // packet of it can be tried again.
        if (!ExtractCodecConfiguration(from, kStreamTypeMpeg2Video, configuration)) continue;
        record->m_aSequenceHeader = configuration.m_sequence;
        record->m_aPictureHeader = configuration.m_picture;
      }
    } else {
      scan.lastAudioId = code;
      if (pes.m_bHasPts && !scan.probe) scan.times.AddAudio(static_cast<int64_t>(pes.m_ptsPts));
    }
    streams.AddHead(std::move(*record));
  }
}

// The pack counts as seen even when its code is unknown, and BuildVideoRecord then prefers the
// stored aspect to the header's. The code is the upper half of the byte: 0xB0 gives 11, which is
// 16:9.
void M2Demux::ReadRdiPack(Bytes packet) {
  m_bRdiSeen = true;
  const uint8_t code = U8At(packet, kRdiAspectByte) >> 4;
  for (const RdiAspect& aspect : kRdiAspects) {
    if (aspect.code != code) continue;
    m_nRdiAspectX = aspect.x;
    m_nRdiAspectY = aspect.y;
  }
}

std::optional<StreamInfo> M2Demux::BuildRecord(uint32_t streamId, Bytes data, bool probe) {
  if (IsAudioId(streamId)) {
    std::optional<StreamInfo> record = BuildMpegAudioRecord(streamId, data);
    if (record) m_bAudioSeen = true;
    return record;
  }
  if (IsVideoId(streamId)) return BuildVideoRecord(streamId, data, probe);
  if (streamId != kPrivateStream1 || data.empty()) return std::nullopt;
  // DVD-Video sub-stream ids: 0x80-0x87 AC-3, 0x88-0x8F DTS, 0xA0-0xA7 LPCM; behind the id come
  // the frame count and the first access unit pointer.
  const uint8_t subStream = data[0];
  // Has to come before the DTS test, whose range from 0x88 up includes 0xA0-0xA7.
  if ((subStream & 0xF8) == 0xA0) return BuildLpcmRecord(data);
  // 0x8A is read from offset 4, while an id outside the DTS group, such as 0x90, is searched from
  // its first byte.
  if ((subStream & 0xF8) >= 0x88) return BuildDtsRecord(data, (subStream & 0xF8) == 0x88 ? 4 : 0);
  if (subStream >= 0x80) return BuildAc3Record(data, 4);
  return std::nullopt;
}

// Replaces what was kept before and cuts the new bytes at the capacity.
void M2Demux::KeepSplitHeader(Bytes header) {
  m_splitHeader.assign(header.begin(), header.begin() + static_cast<ptrdiff_t>(std::min(
                                                            header.size(), kSplitHeaderCapacity)));
}

std::optional<StreamInfo> M2Demux::BuildVideoRecord(uint32_t streamId, Bytes data, bool probe) {
  // Moves the local view alone; the caller's stays where it was.
  if (!AdvanceToStartCode(data) || U24At(data, 0) != 1) return std::nullopt;
  if (!m_bMpeg4Video && !IsStartCode(kSequenceHeaderCode, data)) return std::nullopt;
  if (data.size() < 12) return std::nullopt;

  VideoHeaderInfo header;
  if (m_bMpeg4Video) {
    if (!ReadMpeg4VolHeader(data, header)) return std::nullopt;
  } else if (!ReadMpegVideoSequenceHeader(data, header, kMpegAspectDisplay)) {
    // A header cut off at the end of the payload is completed by the next video packet.
    if (!probe && header.m_nHeaderLength > 0 &&
        data.size() < static_cast<size_t>(header.m_nHeaderLength)) {
      KeepSplitHeader(data);
    }
    return std::nullopt;
  }

  StreamInfo info;
  info.m_nKind = QXSTREAMKIND_VIDEO;
  info.m_nStreamID = streamId;
  uint32_t width = header.m_nWidth;
  uint32_t height = header.m_nHeight;
  uint32_t bitRate = header.m_nBitRate;
  uint32_t displayWidth = width;
  uint32_t displayHeight = height;
  uint8_t progressive = 1;
  uint8_t xvYcc = 0;

  if (!m_bMpeg4Video) {
    Bytes extension = Tail(data, static_cast<size_t>(header.m_nHeaderLength));
    // The start code behind the header tells MPEG-1 from MPEG-2, so without one there is no record
    // yet.
    if (!AdvanceToStartCode(extension) || U24At(extension, 0) != 1) return std::nullopt;
    // The flag is a member and is not cleared here: from then on, extensions are not read and the
    // video is taken as MPEG-1.
    if (!IsStartCode(kExtensionStartCode, extension)) m_bNoSequenceExtension = true;
    if (!m_bNoSequenceExtension) {
      // ISO/IEC 13818-2 6.2.2.3: sequence_extension, extension id 1.
      if (extension.size() < 14 || extension[4] >> 4 != 1) return std::nullopt;
      // Byte 4 is the first behind the start code. For Main Profile at Main Level its low bits
      // give 4, and the upper half of byte 5 gives 8.
      header.m_nProfile = extension[4] & 7;
      header.m_nLevel = extension[5] >> 4;
      // The header holds the low 12 bits of each size, the extension the two above them: a width
      // of 7680 is 3584 plus 1 << 12. The width's two bits lie across bytes 5 and 6.
      width += static_cast<uint32_t>(((extension[5] & 1) << 1) | (extension[6] >> 7)) << 12;
      height += static_cast<uint32_t>((extension[6] >> 5) & 3) << 12;
      const uint32_t bitRateExtension = ((extension[6] & 0x1F) << 7) | (extension[7] >> 1);
      // The extension continues an 18-bit value in units of 400 bit/s, so each step adds
      // 104,857,600 bit/s.
      bitRate += bitRateExtension * 400U * (1U << 18);  // Modulo 2^32, as the field is.
      // Without a sequence display extension the whole coded picture is shown, its size
      // extensions included: a picture wider than 4095 is no narrower display of itself.
      displayWidth = width;
      displayHeight = height;
      ReadMpeg2DisplaySize(extension, displayWidth, displayHeight);
      ReadMpeg2ProgressiveSequence(extension, progressive);
      // A declared display size larger than the picture is cut to the picture, and then does not
      // count as a part of it below.
      displayWidth = std::min(displayWidth, width);
      displayHeight = std::min(displayHeight, height);
      ReadMpeg2XvYccFlag(extension, xvYcc);
    }
  }

  info.m_nCodec = m_bMpeg4Video            ? QXVIDEOCODEC_MPEG4
                  : m_bNoSequenceExtension ? QXVIDEOCODEC_MPEG1
                                           : QXVIDEOCODEC_MPEG2;
  info.m_fFrameRate = header.m_fFrameRate;
  info.m_nWidth = width;
  info.m_nHeight = height;
  info.m_nVbvBufferSize = header.m_nVbvSize;
  info.m_rtFrameDuration = header.m_rtFrameDuration;
  info.m_nFrameDuration90k = header.m_nFrameDuration;
  info.m_nBitRate = bitRate;
  info.m_nProfile = header.m_nProfile;
  info.m_nLevel = header.m_nLevel;

  // The aspect: that of an RDI pack, else the header's, with square samples turned into the
  // picture's own shape.
  uint64_t aspectX = header.m_nAspectX;
  uint64_t aspectY = header.m_nAspectY;
  // With an RDI pack seen, the header's 1:1 stays as it is, since x and y come from the pack.
  if (!m_bRdiSeen && aspectX == 1 && aspectY == 1) {
    const AspectRatio normalised = NormalizeAspectRatio(width, height, 1, 1);
    aspectX = normalised.x;
    aspectY = normalised.y;
  }
  uint64_t x = m_bRdiSeen ? m_nRdiAspectX : aspectX;
  uint64_t y = m_bRdiSeen ? m_nRdiAspectY : aspectY;
  if (displayWidth != width || displayHeight != height) {
    // The display aspect of the part of the picture that the display extension shows.
    const uint64_t scaledX = aspectX * displayHeight * width;
    const uint64_t scaledY = aspectY * height * displayWidth;
    // The divisor is 0 when both products are, and x and y then keep their values.
    if (const auto g = static_cast<uint64_t>(
            ComputeGcd(static_cast<int64_t>(scaledY), static_cast<int64_t>(scaledX)))) {
      x = scaledX / g;
      y = scaledY / g;
    }
  }
  info.m_nAspectX = Truncate<uint32_t>(static_cast<double>(x));
  info.m_nAspectY = Truncate<uint32_t>(static_cast<double>(y));
  // Both terms 0 (an unknown RDI code) leave the display aspect unknown.
  if (const auto g =
          static_cast<uint64_t>(ComputeGcd(static_cast<int64_t>(x), static_cast<int64_t>(y)))) {
    info.m_nDisplayAspectX = Truncate<uint32_t>(static_cast<double>(x / g));
    info.m_nDisplayAspectY = Truncate<uint32_t>(static_cast<double>(y / g));
  }

  const size_t headerBytes = std::min<size_t>(
      header.m_abyHeader.size(), static_cast<size_t>(std::max(header.m_nHeaderLength, 0)));
  // MPEG-4 video has no sequence header, so the field is left without bytes here; ScanChunk may
  // fill it from the extracted configuration.
  info.m_aSequenceHeader.Assign(Bytes(header.m_abyHeader).first(m_bMpeg4Video ? 0 : headerBytes));
  info.m_bProgressive = progressive != 0;
  info.m_bXvYcc = xvYcc != 0;
  m_bVideoSeen = true;
  return info;
}

// Answers how far it got. An incomplete unit ends the loop uncounted, so it can be presented again
// with more bytes. When m_bStopped is set on entry nothing is read, and the answer is 0 with the
// interruption reported.
size_t M2Demux::ParsePackets(Bytes data, PacketList* packets, bool* interrupted) {
  if (data.empty()) return 0;
  size_t position = 0;
  while (data.size() - position > 16 && !m_bStopped) {
    const Bytes rest = data.subspan(position);
    const uint32_t word = U32At(rest, 0);
    if (word == (0x100U | kPackStartCode)) {
      const size_t length = Mpeg2PackHeaderLength(rest);
      if (length == 0 || length > rest.size()) break;
      const int64_t scr = ReadMpeg2PackClock(rest).Ticks27MHz();
      // A clock that falls back is a step; one that jumps ahead is not. Two zeros in a row are
      // none either, and after a Reset the last clock is 0, so the first pack does not count as a
      // step.
      if (!(scr == 0 && m_nLastScr == 0) && (scr == 0 || scr < m_nLastScr)) {
        // A clock step: later time stamps continue from where the clock stood.
        m_bDiscontinuity = true;
        m_bStopped = true;
        // 300 ticks of 27 MHz make one of 90 kHz: a last clock of 5,400,000 adds 18,000.
        m_ptsOffset = SaturatingAdd(m_ptsOffset, m_nLastScr / 300);
      }
      // Stored, and the pack passed, even on a step, so a resumed call begins behind this pack and
      // does not find the same step twice.
      m_nLastScr = scr;
      position += length;
    } else if (word == (0x100U | kSystemHeaderStartCode)) {
      const int32_t length = ParseMpegSystemHeader(rest, nullptr, nullptr);
      if (length == 0) break;
      position += static_cast<size_t>(length);
    } else if (word >= 0x1BC && word <= 0x1FF) {
      PesHeaderInfo pes;
      const uint64_t length = ParseMpeg2PesHeader(rest, pes);
      if (length == kPacketIncomplete) break;
      position += length;
      if (length <= kPacketInvalid) continue;
      PacketInfo packet = PacketRecordOf(rest, pes, length);
      if (pes.m_bHasPts) packet.m_ptsPacket = SaturatingAdd(packet.m_ptsPacket, m_ptsOffset);
      if (rest[3] == kPrivateStream1) packet.m_nSubStreamID = U8At(rest, pes.m_nHeaderLength);
      // The mark goes to the first packet behind the step and is cleared with it, even when no
      // list takes the packet.
      packet.m_bDiscontinuity = std::exchange(m_bDiscontinuity, false);
      if (packets) packets->AddHead(packet);
    } else {
      ++position;
    }
  }
  if (interrupted) *interrupted = m_bStopped;
  return position;
}

// Looks for the streams in one buffer, without time stamps. It fails if a kind was seen but gave
// no record in this buffer; the seen flags are members, so earlier scans count too.
bool M2Demux::ProbeBuffer(Bytes data, StreamList* streams) {
  if (data.size() < kMinScanBytes) return false;
  StreamList own;
  ChunkScan scan{.probe = true};
  ScanChunk(data, streams ? *streams : own, scan);
  if (m_bVideoSeen && scan.lastVideoId == 0) return false;
  if (m_bAudioSeen && scan.lastAudioId == 0) return false;
  // Lets ParsePackets run without a Parse; on the failures above the flag keeps its value.
  m_bStopped = false;
  return true;
}

void M2Demux::Reset(int64_t time) {
  // One second is 10,000,000 units and becomes 90,000.
  m_ptsOffset = MulDiv64(time, 9, 1000);  // 100 ns to 90 kHz.
  // Forgets the clock, so a jump back to an earlier position is not taken for a step.
  m_nLastScr = 0;
  m_bDiscontinuity = false;
}

}  // namespace qx
