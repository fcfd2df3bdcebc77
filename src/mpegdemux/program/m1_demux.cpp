/*
 * Finds the streams of an MPEG-1 system stream and cuts its bytes into packet records. Parse reads
 * chunk after chunk into one buffer; ScanChunk walks the start codes of each and hands video and
 * audio packets to their own scans, which add stream records to the caller's list and time stamps
 * to the ChunkScan. That scan state lives for one Parse, while the members that tell that a record
 * was built outlast it. ParsePackets walks the same layout on its own and uses no member, so it
 * needs no Parse before it.
 */
#include "mpegdemux/program/m1_demux.h"

#include <memory>

#include "esparse/audio/mpeg_audio.h"
#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/common/normalize.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/pes.h"
#include "esparse/systems/start_codes.h"
#include "esparse/systems/system_header.h"
#include "esparse/video/mpeg_video.h"
#include "mpegdemux/program/stream_ids.h"

namespace qx {
namespace {

constexpr int32_t kStreamTypeMpeg2Video = 2;

// The display aspect of a picture from the sequence header's pair: 4:3 and 16:9 by their first
// two decimals, other shapes reduced. The pair of MPEG-1 video is the display aspect already
// (the picture's size times its pel aspect ratio); that of MPEG-2 video is 1:1 for square
// samples, which the picture's size turns into its display aspect.
AspectRatio Mpeg1DisplayAspect(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                               bool sampleAspect) {
  uint64_t aspectX = x;
  uint64_t aspectY = y;
  // Square samples of 720x576 give 720:576, which is reduced to 5:4 below. A pair wider than 1:1,
  // such as 4:3, names a display aspect already and passes unchanged.
  if (sampleAspect && x >= 1 && y >= 1 && static_cast<double>(x) / y <= 1.0) {
    aspectX = uint64_t{x} * width;
    aspectY = uint64_t{y} * height;
  } else if (x < 1 && y < 1) {
    // A pair of 0:0 takes the picture's shape. With just one term 0 neither branch applies, and
    // the test below answers 1:1 before anything is divided.
    aspectX = width;
    aspectY = height;
  }
  if (aspectX < 1 || aspectY < 1) return {1, 1};
  // Whole division drops the remainder: 1366:768 gives 177 and so 16:9, though the exact ratio
  // differs a little.
  const uint64_t percent = aspectX * 100 / aspectY;
  if (percent == 133) return {4, 3};
  if (percent == 177) return {16, 9};
  const auto g = static_cast<uint64_t>(
      ComputeGcd(static_cast<int64_t>(aspectX), static_cast<int64_t>(aspectY)));
  return {Truncate<uint32_t>(static_cast<double>(aspectX / g)),
          Truncate<uint32_t>(static_cast<double>(aspectY / g))};
}

}  // namespace

bool M1Demux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) {
  const PlacedBytes buffer = MakePlacedBytes(kProgramChunkSize);
  if (!buffer.data) return false;

  ChunkScan scan;
  // The count bounds the search in a long stream. When it runs out, what was found so far is still
  // evaluated.
  for (int chunks = 0; chunks < kMaxProgramChunks; ++chunks) {
    const Bytes chunk = stream.ReadInto({buffer.data, kProgramChunkSize});
    // The stream ended before every stream seen had a record: nothing is evaluated.
    if (chunk.empty()) return false;
    ScanChunk(chunk, streams, ids, scan);
    // A kind not seen counts as done, so a first chunk with a video header and no audio ends the
    // reading. A kind that was seen holds the loop open until its candidate id is set, which
    // happens even when no record comes of it.
    const bool videoDone = !scan.videoSeen || scan.videoId != 0;
    const bool audioDone = !scan.audioSeen || scan.audioId != 0;
    if (videoDone && audioDone && (scan.videoSeen || scan.audioSeen)) break;
  }

  // Default streams that have no record are forgotten, so that nobody looks for them.
  if (streams && ids && (ids->video != 0 || ids->audio != 0)) {
    if (!HoldsRecord(*streams, ids->video)) ids->video = 0;
    if (!HoldsRecord(*streams, ids->audio)) ids->audio = 0;
  }
  // The answer tells whether a start time is known; the list may have gained records even when it
  // is false.
  if (const std::optional<int64_t> start = scan.times.Start()) {
    m_ptsStart = *start;
    m_bStartFound = true;
  }
  return m_bStartFound;
}

// Steps over whole units where their length is known and one byte at a time elsewhere. A unit cut
// off by the chunk's end ends the scan, and the next chunk is scanned from its own first byte.
void M1Demux::ScanChunk(Bytes chunk, StreamList* streams, DefaultStreamIds* ids, ChunkScan& scan) {
  size_t position = 0;
  while (chunk.size() - position >= kMinScanBytes) {
    const Bytes rest = chunk.subspan(position);
    if (U24At(rest, 0) != 1) {
      ++position;
      continue;
    }
    const uint8_t code = rest[3];
    if (code == kPackStartCode) {
      position += kMpeg1PackHeaderSize;
      continue;
    }
    if (code == kSystemHeaderStartCode) {
      const int32_t length =
          ParseMpegSystemHeader(rest, ids ? &ids->video : nullptr, ids ? &ids->audio : nullptr);
      if (length == 0) return;
      position += static_cast<size_t>(length);
      continue;
    }
    if (code < 0xBC) {
      ++position;
      continue;
    }
    PesHeaderInfo pes;
    const uint64_t length = ParseMpeg1PacketHeader(rest, pes);
    if (length == kPacketIncomplete) return;
    position += length;
    // For an invalid header the value is still the step to go on by, so the position moves before
    // this test. The incomplete value is no step and has to be tested first.
    if (length <= kPacketInvalid) continue;
    const Bytes packet = rest.first(length);
    std::optional<int64_t> pts;
    if (pes.m_bHasPts) pts = static_cast<int64_t>(pes.m_ptsPts);
    if (IsVideoId(code)) {
      // The rest begins at the same byte as the packet, so offsets found in one are good for the
      // other too.
      ScanVideoPacket(code, packet, pes.m_nHeaderLength, rest, pts, streams, scan);
    } else if (IsAudioId(code) || code == kPrivateStream1) {
      ScanAudioPacket(code, packet, pes.m_nHeaderLength, rest, pts, streams, scan);
    }
  }
}

// Until a record is built, packets without a sequence header are left out altogether, their time
// stamps included. Afterwards each packet with a time stamp counts, from the start of its payload.
void M1Demux::ScanVideoPacket(uint32_t id, Bytes packet, size_t payload, Bytes toChunkEnd,
                              const std::optional<int64_t>& pts, StreamList* streams,
                              ChunkScan& scan) {
  scan.videoSeen = true;
  size_t origin = payload;
  if (!m_bVideoRecord) {
    origin = FindStartCodeOf(kSequenceHeaderCode, packet, payload);
    if (origin == kNotFound) return;
    // Set before the record is built, so a header that yields no record still ends Parse's wait.
    scan.videoId = id;
    if (!streams || !HoldsRecord(*streams, id, QXSTREAMKIND_VIDEO)) {
      // The header may run on into the packets behind this one.
      const Bytes data = Tail(toChunkEnd, origin);
      if (std::optional<StreamInfo> record = BuildVideoRecord(id, data); record && streams) {
        CodecConfiguration configuration;
        // On failure the record keeps the header that BuildVideoRecord stored.
        if (ExtractCodecConfiguration(data, kStreamTypeMpeg2Video, configuration)) {
          record->m_aSequenceHeader = configuration.m_sequence;
          record->m_aPictureHeader = configuration.m_picture;
        }
        scan.frameRate = record->m_fFrameRate;
        streams->AddHead(std::move(*record));
      }
    }
  }
  if (!pts) return;
  // One frame in 90 kHz ticks: a rate of 25 gives 3600, and 29.97 gives 3003, which also stands in
  // for a rate of 0 that cannot divide.
  const int64_t ticks = scan.frameRate == 0.0 ? 3003 : Truncate<int64_t>(90'000.0 / scan.frameRate);
  if (const auto first = scan.times.AddVideo(*pts, Tail(packet, origin), ticks)) {
    m_ptsFirstVideo = *first;
  }
}

void M1Demux::ScanAudioPacket(uint32_t id, Bytes packet, size_t payload, Bytes toChunkEnd,
                              const std::optional<int64_t>& pts, StreamList* streams,
                              ChunkScan& scan) {
  scan.audioSeen = true;
  // Audio time stamps count before a header is found as well as after the record exists.
  if (pts) scan.times.AddAudio(*pts);
  if (m_bAudioRecord) return;
  Bytes data = Tail(toChunkEnd, payload);
  // The test also guards the index: private stream 1 lies below 0xC0, and the unsigned difference
  // would wrap around.
  if (id != kPrivateStream1) {
    const std::optional<Bytes> header = scan.audio[id - 0xC0].Add(Tail(packet, payload));
    if (!header) return;
    data = *header;
  }
  scan.audioId = id;
  if (streams && HoldsRecord(*streams, id, QXSTREAMKIND_AUDIO)) return;
  std::optional<StreamInfo> record;
  if (id == kPrivateStream1) {
    // Sub-stream ids 0x80-0x87 carry the frame count and pointer before the AC-3 frames; others
    // are searched from their first byte.
    const uint8_t subStream = U8At(data, 0);
    // 0x83 masks to 0x80 and skips 4 bytes; 0x8A masks to 0x88 and skips none. Ids below 0x80 give
    // no record.
    if (!data.empty() && subStream >= 0x80) {
      record = BuildAc3Record(data, (subStream & 0xF8) == 0x80 ? 4 : 0);
    }
  } else {
    record = BuildMpegAudioRecord(id, data);
    // A header that gives no record leaves the flag false, so later packets are tried again.
    m_bAudioRecord = record.has_value();
  }
  if (record && streams) streams->AddHead(std::move(*record));
}

// Reads the header as MPEG-1 first, since the codec shows in what follows it: an extension start
// code right behind the header means MPEG-2, and the header is then read anew with the other
// aspect rule.
std::optional<StreamInfo> M1Demux::BuildVideoRecord(uint32_t id, Bytes data) {
  if (!IsStartCode(kSequenceHeaderCode, data)) return std::nullopt;
  VideoHeaderInfo header;
  if (!ReadMpegVideoSequenceHeader(data, header, kMpegAspectPelRatio)) return std::nullopt;
  QXCODEC codec = QXVIDEOCODEC_MPEG1;
  if (IsStartCode(kExtensionStartCode, data, static_cast<size_t>(header.m_nHeaderLength))) {
    // MPEG-2 video in MPEG-1 packs: its aspect code names the display aspect.
    header = {};
    if (!ReadMpegVideoSequenceHeader(data, header, kMpegAspectDisplay)) return std::nullopt;
    codec = QXVIDEOCODEC_MPEG2;
  }

  StreamInfo info;
  info.m_nKind = QXSTREAMKIND_VIDEO;
  info.m_nStreamID = id;
  info.m_nCodec = codec;
  info.m_fFrameRate = header.m_fFrameRate;
  info.m_nWidth = header.m_nWidth;
  info.m_nHeight = header.m_nHeight;
  info.m_nVbvBufferSize = header.m_nVbvSize;
  info.m_rtFrameDuration = header.m_rtFrameDuration;
  info.m_nFrameDuration90k = header.m_nFrameDuration;
  info.m_nBitRate = header.m_nBitRate;
  info.m_nProfile = 0;  // The sequence extension is not read.
  info.m_nLevel = 0;
  // The length is signed: a negative one becomes 0 before the cast, and the array's size caps it.
  const size_t headerBytes = std::min<size_t>(
      header.m_abyHeader.size(), static_cast<size_t>(std::max(header.m_nHeaderLength, 0)));
  info.m_aSequenceHeader.Assign(Bytes(header.m_abyHeader).first(headerBytes));
  info.m_bProgressive = true;
  info.m_bXvYcc = false;
  const AspectRatio aspect =
      Mpeg1DisplayAspect(header.m_nAspectX, header.m_nAspectY, header.m_nWidth, header.m_nHeight,
                         codec == QXVIDEOCODEC_MPEG2);
  info.m_nAspectX = info.m_nDisplayAspectX = aspect.x;
  info.m_nAspectY = info.m_nDisplayAspectY = aspect.y;
  // Set on success alone, so a failed attempt leaves the search in ScanVideoPacket open.
  m_bVideoRecord = true;
  return info;
}

// Answers how many bytes were dealt with. An incomplete unit at the end is not counted, so it can
// be presented again with more bytes behind it. Without a list the packets are still passed and
// counted.
size_t M1Demux::ParsePackets(Bytes data, PacketList* packets, bool*) {
  // The loop tests its condition after each pass, so the first pass needs this check of its own:
  // more than 16 bytes.
  if (data.size() < 17) return 0;
  size_t position = 0;
  do {
    const Bytes rest = data.subspan(position);
    const uint32_t word = U32At(rest, 0);
    if (word == (0x100U | kPackStartCode)) {
      position += kMpeg1PackHeaderSize;
    } else if (word == (0x100U | kSystemHeaderStartCode)) {
      const int32_t length = ParseMpegSystemHeader(rest, nullptr, nullptr);
      if (length == 0) break;
      position += static_cast<size_t>(length);
    } else if (word >= 0x1BC && word <= 0x1FF) {
      PesHeaderInfo pes;
      const uint64_t length = ParseMpeg1PacketHeader(rest, pes);
      if (length == kPacketIncomplete) break;
      position += length;
      if (length <= kPacketInvalid || !packets) continue;
      packets->AddHead(PacketRecordOf(rest, pes, length));
    } else {
      ++position;
    }
  } while (position < data.size() && data.size() - position > 16);
  // The loop compares position and size before subtracting, because the unsigned difference would
  // wrap if a step led past the end. The cap here covers the same case.
  return std::min(position, data.size());
}

}  // namespace qx
