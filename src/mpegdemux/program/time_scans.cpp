#include "mpegdemux/program/time_scans.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/arithmetic.h"
#include "base/byte_buffer.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/bits/start_code.h"
#include "esparse/common/mpeg_video_fields.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/pes.h"
#include "mpegdemux/program/mpeg1_system_decoder.h"
#include "mpegdemux/program/mpeg2_system_decoder.h"
#include "probe/probe.h"

namespace qx {
namespace {

constexpr size_t kCdxaHeaderSize = 48;
constexpr uint32_t kCdxaDataOffset = 44;
constexpr size_t kSectorPayloadOffset = 24;
constexpr size_t kMeasureSize = 512'000;
constexpr int32_t kEndProbeSize = 524'288;
constexpr int kMaxBisectionRounds = 400;
constexpr int kStartScanBlocks = 3000;
constexpr int kMaxEndWindows = 40;
constexpr int64_t kDefaultWindow = 500'000;
constexpr uint32_t kVariableByteRate = 0x3FFFF * 400 / 8;
constexpr uint32_t kLpcmFrameDuration = MPEG2SystemDec_c::kLpcmFrameDuration;
constexpr uint8_t kProgramEndCode[] = {0, 0, 1, 0xB9};  // ISO/IEC 13818-1 2.5.3.2.

// The mode 2 form 2 sectors of a Video CD that carry video or audio (the CD-ROM XA sub-header).
bool IsMediaSector(Bytes sector) {
  static constexpr uint8_t kSync[] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (!StartsWith(sector, kSync) || U8At(sector, 15) != 2) return false;
  const uint8_t submode = U8At(sector, 18);
  return (submode & 0x20) != 0 && (submode & 0x06) != 0;
}

// One block of the file: plain files in pieces of a pack's size, CDXA files by sectors. A scan
// that knows how many blocks it will take has them read at once; Seek drops what is left.
class BlockReader {
 public:
  BlockReader(InputStream& stream, const ProgramScanOptions& options)
      : m_stream(stream),
        m_options(options),
        m_pieceSize(options.isCdxa ? kCdSectorSize : kProgramBlockSize) {}

  enum Result { kData, kSkipped, kEnd, kShortSector };

  void Seek(uint64_t position) {
    m_stream.Seek(position);
    m_ahead = {};
    m_growing = 1;
  }

  /// The next block. When none is left from the last read, `ahead` blocks are read, as many as
  /// the caller will take for certain; kGrowing reads twice as many as the read before, for a
  /// caller that cannot tell how many it takes, but no more than the `most` that it may take.
  static constexpr uint64_t kGrowing = 0;
  Result Next(uint64_t ahead = 1, uint64_t most = kMostAhead) {
    const Bytes piece = NextPiece(ahead, most);
    m_bytesRead = piece.size();
    if (!m_options.isCdxa) {
      m_payload = piece;
      return piece.empty() ? kEnd : kData;
    }
    if (piece.size() < kCdSectorSize) return kShortSector;
    if (!IsMediaSector(piece)) return kSkipped;
    m_payload = piece.subspan(kSectorPayloadOffset, kProgramBlockSize);
    return kData;
  }

  Bytes Payload() const { return m_payload; }
  size_t BytesRead() const { return m_bytesRead; }

  /// The blocks that `bytes` of the file take, at least one.
  uint64_t BlocksIn(int64_t bytes) const {
    return bytes > 0 ? (static_cast<uint64_t>(bytes) + m_pieceSize - 1) / m_pieceSize : 1;
  }

 private:
  static constexpr uint64_t kMostAhead = 32;

  /// The next piece, short at the end of the file and empty behind it.
  Bytes NextPiece(uint64_t ahead, uint64_t most) {
    if (m_ahead.empty()) {
      if (ahead == kGrowing) {
        ahead = std::min(m_growing, most);
        m_growing = std::min(m_growing * 2, kMostAhead);
      }
      const uint64_t pieces = std::clamp<uint64_t>(ahead, 1, kMostAhead);
      m_ahead = m_stream.ReadInto(m_buffer.Room(static_cast<size_t>(pieces) * m_pieceSize));
    }
    const Bytes piece = Head(m_ahead, m_pieceSize);
    m_ahead = Tail(m_ahead, piece.size());
    return piece;
  }

  InputStream& m_stream;
  const ProgramScanOptions& m_options;
  size_t m_pieceSize;
  ByteBuffer m_buffer;     // Not cleared: only what was read is handed out.
  Bytes m_ahead;           // Read and not handed out yet.
  uint64_t m_growing = 1;  // The pieces of the next growing read.
  Bytes m_payload;
  size_t m_bytesRead = 0;
};

struct Decoder {
  std::unique_ptr<MpegSystemDecoder> decoder;
  MPEG2SystemDec_c* mpeg2 = nullptr;  // The same object, when it is an MPEG-2 one.
};

Decoder MakeDecoder(const ProgramScanOptions& options, const ProgramScanSelection* selection) {
  Decoder made;
  if (options.isMpeg1) {
    made.decoder = std::make_unique<MPEG1SystemDec_c>();
  } else {
    auto mpeg2 = std::make_unique<MPEG2SystemDec_c>();
    mpeg2->SetMpeg4Video(options.mpeg4Video);
    made.mpeg2 = mpeg2.get();
    made.decoder = std::move(mpeg2);
  }
  if (selection) {
    made.decoder->EnableRemap(selection->remap);
    made.decoder->SelectVideo(selection->videoId);
    made.decoder->SelectAudio(selection->audioId, selection->audioSubStreamId);
  }
  return made;
}

// The frame time of the audio frame that starts `frame`, by the kind of audio.
std::optional<uint32_t> AudioFrameDuration(MpegAudioKind kind, Bytes frame) {
  uint32_t duration = 0;
  switch (kind) {
    case kAudioKindMpeg:
      if (GetMpegAudioFrameDuration(frame, duration)) return duration;
      return std::nullopt;
    case kAudioKindAc3:
      if (GetAc3FrameDuration(frame, duration)) return duration;
      return std::nullopt;
    case kAudioKindDts:
      if (GetDtsFrameDuration(frame, duration)) return duration;
      return std::nullopt;
    case kAudioKindLpcm: return kLpcmFrameDuration;
    default: return std::nullopt;
  }
}

// A time (100 ns) of the end of a stream that the 33-bit time stamps wrapped to lie far below
// the start: the time that it stands for.
int64_t UnwrappedTime(int64_t start, int64_t time) {
  if (start == kNoTime || time == kNoTime) return time;
  const int64_t ticks = UnwrapEndTimeStamp(MulDiv64(start, 9, 1000), MulDiv64(time, 9, 1000));
  return ticks == MulDiv64(time, 9, 1000) ? time
                                          : SaturatingAdd(time, PtsToRefTime(kTimeStampWrap));
}

int64_t Later(int64_t time, int64_t frames, uint32_t frameDuration) {
  return SaturatingAdd(time, SaturatingMul(frames, frameDuration));
}

uint32_t TemporalReferenceAt(Bytes loaded, int64_t position) {
  uint32_t temporalReference = 0;
  ReadPictureTemporalReference(Tail(loaded, static_cast<uint64_t>(position)), temporalReference);
  return temporalReference;
}

// ISO/IEC 14496-2 6.3.5: vop_coding_type 0, an I-VOP, in the two top bits behind the start code.
bool IsIntraVop(Bytes loaded, int64_t position) {
  return U8At(loaded, static_cast<uint64_t>(position) + 4) < 0x40;
}

int64_t ReadPackMuxRate(InputStream& stream, bool isMpeg1, bool atOffset, int32_t offset) {
  uint8_t header[16];
  if (!stream.Seek(atOffset ? static_cast<uint64_t>(std::max(offset, 0)) : 0)) return 0;
  const Bytes pack = stream.ReadInto(header);
  if (pack.size() < sizeof header || !IsStartCode(kPackStartCode, pack)) return 0;
  return static_cast<int64_t>(isMpeg1 ? ReadMpeg1PackMuxRate(pack) : ReadMpeg2PackMuxRate(pack));
}

// The end of the last whole packet (or of the end code) of the packs from the first pack header
// of `data` on. Damage in between is passed over to the next pack header; bytes that are not a
// pack, a system header or a packet end the walk there.
std::optional<size_t> EndOfLastPacket(Bytes data, bool isMpeg1) {
  std::optional<size_t> end;
  size_t at = FindStartCodeOf(kPackStartCode, data);
  while (at != kNotFound) {
    const Bytes rest = Tail(data, at);
    const uint8_t code = U24At(rest, 0) == 1 ? U8At(rest, 3) : 0;
    size_t length = 0;
    if (code == kPackStartCode) {
      length = isMpeg1 ? kMpeg1PackHeaderSize : Mpeg2PackHeaderLength(rest);
    } else if (code == 0xB9) {
      return at + 4;  // ISO/IEC 13818-1 2.5.3.2: MPEG_program_end_code.
    } else if (code >= kSystemHeaderStartCode) {
      // The system header and every packet: 16-bit length after the start code.
      length = rest.size() >= 6 ? 6 + size_t{U16At(rest, 4)} : 0;
      if (code != kSystemHeaderStartCode && length != 0 && length <= rest.size()) {
        end = at + length;
      }
    }
    if (length == 0 || length > rest.size()) {
      at = FindStartCodeOf(kPackStartCode, data, at + 1);
    } else {
      at += length;
    }
  }
  return end;
}

// Whether `data` holds a pack header of the kind with the start code of a system header, a
// packet, the next pack or the end right behind it.
bool HoldsPackHeader(Bytes data, bool isMpeg1) {
  for (size_t at = FindStartCodeOf(kPackStartCode, data); at != kNotFound;
       at = FindStartCodeOf(kPackStartCode, data, at + 1)) {
    const Bytes pack = Tail(data, at);
    if (pack.size() < kMpeg1PackHeaderSize || IsMpeg2Pack(pack) == isMpeg1) continue;
    if (isMpeg1 && U8At(pack, 4) >> 4 != 2) continue;
    const size_t length = isMpeg1 ? kMpeg1PackHeaderSize : Mpeg2PackHeaderLength(pack);
    const Bytes next = Tail(pack, length);
    if (length != 0 && next.size() >= 4 && U24At(next, 0) == 1 && next[3] >= 0xB9) return true;
  }
  return false;
}

// Whether program-stream packs of the kind stand in the `size` bytes at `offset`: read in
// pieces that grow fourfold, up to the first pack, which within a program stream lies at the
// beginning.
bool HoldsPacks(InputStream& stream, int64_t offset, int64_t size, bool isMpeg1) {
  static constexpr int64_t kFirstPiece = 16'384;
  static constexpr int64_t kOverlap = 32;  // A pack header with its stuffing and a start code.
  ByteBuffer buffer;
  int64_t piece = kFirstPiece;
  for (int64_t at = offset; at < offset + size; at += piece, piece *= 4) {
    const auto wanted = static_cast<size_t>(std::min(piece + kOverlap, offset + size - at));
    const Bytes read = stream.ReadAt(static_cast<uint64_t>(at), buffer.Room(wanted));
    if (HoldsPackHeader(read, isMpeg1)) return true;
    if (read.size() < wanted) break;
  }
  return false;
}

bool IsMpeg1Code(uint32_t code) {
  return code == QXPROBEFORMAT_MPEG1_PS || code == QXPROBEFORMAT_VCD;
}

bool IsProgramStreamCode(uint32_t code) {
  return code >= QXPROBEFORMAT_MPEG1_PS && code <= QXPROBEFORMAT_DVD_VR;
}

}  // namespace

bool CheckCdxaHeader(InputStream& stream, uint32_t& dataOffset) {
  dataOffset = 0;
  uint8_t header[kCdxaHeaderSize];
  const Bytes read = stream.ReadAt(0, header);
  if (read.size() < kCdxaHeaderSize || U32At(read, 0) != FourCC("RIFF") ||
      U32At(read, 8) != FourCC("CDXA")) {
    return false;
  }
  dataOffset = kCdxaDataOffset;
  return true;
}

int64_t ReadMpeg1PackMuxRate(InputStream& stream, bool atOffset, int32_t offset) {
  return ReadPackMuxRate(stream, true, atOffset, offset);
}

int64_t ReadMpeg2PackMuxRate(InputStream& stream, bool atOffset, int32_t offset) {
  return ReadPackMuxRate(stream, false, atOffset, offset);
}

int64_t ReadProgramStreamMuxRate(InputStream& stream, const ProgramScanOptions& options) {
  // The pack of a sector stands behind its sync, header and sub-header.
  const auto offset =
      static_cast<int32_t>(options.isCdxa ? options.cdxaDataOffset + kSectorPayloadOffset : 0);
  return ReadPackMuxRate(stream, options.isMpeg1, options.isCdxa, offset);
}

bool MeasureProgramStreamByteRate(InputStream& stream, bool isMpeg1, double& bytesPer100ns) {
  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kMeasureSize]);
  if (!buffer) return false;
  const Bytes data = stream.ReadInto({buffer.get(), kMeasureSize});
  if (data.size() <= 10) return false;
  const Bytes searched = data.first(data.size() - 10 + 3);  // Packs that start before size - 10.

  int packs = 0;
  size_t firstOffset = 0;
  size_t lastOffset = 0;
  int64_t firstClock = 0;
  int64_t previousClock = 0;
  int64_t previousSpliced = 0;
  int64_t splice = 0;
  for (size_t at = FindStartCodeOf(kPackStartCode, searched); at != kNotFound;
       at = FindStartCodeOf(kPackStartCode, searched, at + 1)) {
    const Bytes pack = Tail(data, at);
    const int64_t clock = isMpeg1 ? static_cast<int64_t>(ReadMpeg1PackClock(pack).m_nBase)
                                  : ReadMpeg2PackClock(pack).Ticks90kHz();
    if (packs++ == 0) {
      firstOffset = at;
      firstClock = previousClock = previousSpliced = clock;
      lastOffset = at;
      continue;
    }
    // A clock that restarts continues the span from where the previous one stood.
    if (clock == 0 || clock < previousClock) splice = previousSpliced;
    previousClock = clock;
    previousSpliced = SaturatingAdd(clock, splice);
    lastOffset = at;
  }
  const int64_t span = SaturatingSub(previousSpliced, firstClock);
  if (packs < 2 || span <= 0) return false;
  bytesPer100ns =
      static_cast<double>(lastOffset - firstOffset) / (static_cast<double>(span) * 1000.0 / 9.0);
  return true;
}

bool FindProgramStreamEnd(InputStream& stream, uint32_t expectedCode, int64_t low, int64_t high,
                          int64_t& end, int64_t precision) {
  if (high - low <= precision) return false;
  end = 0;
  // Each probe asks only whether packs of the stream's kind stand there: the kind of a program
  // stream is told from the file's beginning, which would be read again at every probe.
  const bool isMpeg1 = IsMpeg1Code(expectedCode);
  for (int round = 0; round < kMaxBisectionRounds; ++round) {
    const int64_t middle = low + (high - low) / 2;
    const bool packs = HoldsPacks(stream, middle, kEndProbeSize, isMpeg1);
    if (high - low <= precision) {
      end = high;
      return true;
    }
    (packs ? low : high) = middle;
  }
  return false;
}

bool ScanProgramStreamStart(InputStream& stream, const ProgramScanOptions& options,
                            ProgramStartScan& scan, const ProgramScanSelection* selection) {
  scan.firstVideoTime = scan.firstAudioTime = kNoTime;
  scan.videoFrameDuration = kUnknownFrameDuration;
  scan.audioFrameDuration = 0;
  scan.videoSeen = false;
  Decoder made = MakeDecoder(options, selection);
  MpegSystemDecoder& decoder = *made.decoder;
  BlockReader blocks(stream, options);
  blocks.Seek(options.isCdxa ? options.cdxaDataOffset : 0);
  decoder.Reset();

  bool videoKnown = false;
  bool videoDone = false;
  bool audioDone = false;
  bool closedGop = false;
  int64_t latestVideoTime = kNoTime;
  int32_t audioIndex = 0;
  MpegAudioKind audioKind = options.isMpeg1 ? kAudioKindMpeg : kAudioKindNone;
  int blockCount = 0;

  const auto doneTest = [&] {
    if (static_cast<int32_t>(scan.videoFrameDuration) > 0) {
      videoDone = true;
      decoder.IgnoreVideo();
    } else {
      scan.videoFrameDuration = 0;
    }
  };
  const auto takeVideoTime = [&](int64_t time) {
    scan.firstVideoTime =
        scan.firstVideoTime == kNoTime ? time : std::min(scan.firstVideoTime, time);
  };

  for (;;) {
    // The scan ends when it has what it looks for: the reads grow, from one block on, and take
    // no block beyond the next count at which the scan may stop.
    const auto toNextStop = static_cast<uint64_t>(kStartScanBlocks + 2 - blockCount);
    const BlockReader::Result result = blocks.Next(BlockReader::kGrowing, toNextStop);
    if (result == BlockReader::kEnd || result == BlockReader::kShortSector) break;
    if (result == BlockReader::kSkipped) continue;
    decoder.PushData(blocks.Payload());

    if (!videoKnown) {
      const int32_t index = decoder.GetFirstVideoStream();
      if (index != -1) {
        scan.videoStreamIndex = static_cast<uint32_t>(index);
        videoKnown = scan.videoSeen = true;
      }
    }

    for (Bytes loaded;
         !videoDone &&
         !(loaded = decoder.LoadVideo(static_cast<int32_t>(scan.videoStreamIndex))).empty();) {
      MpegUnitInfo unit;
      while (!videoDone && decoder.GetNextUnit(unit)) {
        if (unit.m_rtPts != kNoTime) latestVideoTime = unit.m_rtPts;
        const Bytes at = Tail(loaded, static_cast<uint64_t>(unit.m_nEsPosition));
        if (options.mpeg4Video) {
          if (unit.m_nType == kMpegUnitVol && scan.videoFrameDuration == kUnknownFrameDuration) {
            ParseMpeg4VolTiming(at, scan.videoFrameDuration, scan.videoByteRate);
          } else if (unit.m_nType == kMpegUnitVop && IsIntraVop(loaded, unit.m_nEsPosition)) {
            if (latestVideoTime != kNoTime || scan.firstVideoTime == kNoTime) {
              takeVideoTime(latestVideoTime);
            }
            doneTest();
          }
          continue;
        }
        if (unit.m_nType == kMpegUnitSequenceHeader) {
          GetMpegFrameDuration(at, scan.videoFrameDuration);
          GetMpegVideoByteRate(at, scan.videoByteRate);
        } else if (unit.m_nType == kMpegUnitGop) {
          GopFlags flags;
          if (ReadMpegGopFlags(at, flags)) closedGop = flags.m_bClosedGop;
        } else if (unit.m_nType == kMpegUnitPicture && latestVideoTime != kNoTime) {
          // In a closed GOP the first picture in display order comes temporal_reference frames
          // before this one.
          int64_t time = latestVideoTime;
          const uint32_t temporalReference = TemporalReferenceAt(loaded, unit.m_nEsPosition);
          if (closedGop && temporalReference != 0) {
            time =
                std::max<int64_t>(0, time - int64_t{temporalReference} * scan.videoFrameDuration);
          }
          takeVideoTime(time);
          doneTest();
        }
      }
    }

    if (const int32_t index = decoder.GetCurrentAudioStream(); index != -1) audioIndex = index;
    for (Bytes loaded; !audioDone && !(loaded = decoder.LoadAudio(audioIndex)).empty();) {
      if (made.mpeg2 && audioKind == kAudioKindNone) audioKind = made.mpeg2->GetAudioKind();
      MpegUnitInfo unit;
      while (decoder.GetNextUnit(unit)) {
        if (unit.m_nType != kMpegUnitAudioFrame || unit.m_rtPts == kNoTime) continue;
        scan.firstAudioTime = scan.firstAudioTime == kNoTime
                                  ? unit.m_rtPts
                                  : std::min(scan.firstAudioTime, unit.m_rtPts);
        const auto duration =
            AudioFrameDuration(audioKind, Tail(loaded, static_cast<uint64_t>(unit.m_nEsPosition)));
        if (duration) {
          scan.audioFrameDuration = *duration;
          scan.audioStreamIndex = audioIndex;
          scan.audioKind = audioKind;
          audioDone = true;
          decoder.IgnoreAudio();
        }
        break;  // The rest of the load is dropped.
      }
    }

    if (videoDone && audioDone) break;
    if (blockCount > kStartScanBlocks) {
      if (scan.videoFrameDuration != 0) break;
      blockCount = 1;
    } else {
      ++blockCount;
    }
  }
  decoder.Flush();
  return true;
}

namespace {

// What the end scan keeps of the video across its windows.
struct EndVideo {
  int64_t maxVideo = 0;
  uint32_t lastTR = 0;  // The temporal_reference of the picture of maxVideo.
  uint32_t maxTR = 0;   // The highest one after it.
  uint32_t keptTR = 0;
  uint32_t pictures = 0;
  uint32_t vops = 0;
};

// Within one window: the header before the next picture, and whether the video was found.
struct EndWindow {
  enum Pending { kNone, kTimed, kUntimed } pending = kNone;
  int64_t pendingTime = 0;
  bool videoFound = false;
  bool audioFound = false;
  bool unitMet = false;
};

void TakeEndVideoUnit(const MpegUnitInfo& unit, Bytes loaded, uint32_t frameDuration,
                      EndVideo& video, EndWindow& window) {
  const bool timed = unit.m_rtPts != kNoTime;
  if (unit.m_nType == kMpegUnitGop || unit.m_nType == kMpegUnitSequenceHeader) {
    if (timed) {
      window.pending = EndWindow::kTimed;
      window.pendingTime = unit.m_rtPts;
      window.videoFound = true;  // Also when the loaded data ends before a picture.
    } else if (window.pending == EndWindow::kNone && window.videoFound) {
      window.pending = EndWindow::kUntimed;
    }
    return;
  }
  if (unit.m_nType != kMpegUnitPicture) return;
  const uint32_t temporalReference = TemporalReferenceAt(loaded, unit.m_nEsPosition);
  if (window.pending == EndWindow::kTimed) {
    video.maxVideo = std::max(video.maxVideo, timed ? unit.m_rtPts : window.pendingTime);
    video.lastTR = video.maxTR = temporalReference;
    window.videoFound = true;
    window.pending = EndWindow::kNone;
    return;
  }
  if (window.pending == EndWindow::kUntimed) {
    // A picture without a time after a header without one: the frame after those seen so far.
    int64_t time = unit.m_rtPts;
    if (!timed) {
      time = video.maxTR > video.lastTR
                 ? Later(video.maxVideo, int64_t{video.maxTR} - video.lastTR + 1, frameDuration)
                 : Later(video.maxVideo, 1, frameDuration);
    }
    video.lastTR = video.maxTR = temporalReference;
    if (temporalReference != 0) time = Later(time, temporalReference, frameDuration);
    video.maxVideo = std::max(video.maxVideo, time);
    window.pending = EndWindow::kNone;
    return;
  }
  if (timed && unit.m_rtPts > video.maxVideo) {
    video.maxVideo = unit.m_rtPts;
    video.lastTR = temporalReference;
  }
  if (timed && video.pictures >= 2) window.videoFound = true;
  if (!timed && temporalReference > video.lastTR) {
    video.maxTR = std::max(video.maxTR, temporalReference);
  }
  ++video.pictures;
}

void TakeEndVopUnit(const MpegUnitInfo& unit, Bytes loaded, EndVideo& video, EndWindow& window) {
  const bool timed = unit.m_rtPts != kNoTime;
  if (timed) video.maxVideo = std::max(video.maxVideo, unit.m_rtPts);
  if (unit.m_nType != kMpegUnitVop ||
      !Holds(loaded, static_cast<uint64_t>(unit.m_nEsPosition), 5)) {
    return;
  }
  if (IsIntraVop(loaded, unit.m_nEsPosition)) {
    video.vops = video.maxTR = video.lastTR = 0;
    window.videoFound = true;
  } else if (timed) {
    video.lastTR = video.vops;
  } else {
    video.maxTR = video.vops;
  }
  ++video.vops;
}

}  // namespace

bool ScanProgramStreamEnd(InputStream& stream, const ProgramScanOptions& options,
                          const ProgramStartScan& start, ProgramEndScan& scan,
                          const ProgramScanSelection* selection) {
  const auto size = static_cast<int64_t>(std::min<uint64_t>(stream.GetSize(), INT64_MAX));
  int64_t end = size;
  const int64_t available = size - std::min<int64_t>(size, 100);
  // The all-ones bit_rate_value marks a variable rate (ISO/IEC 11172-2 2.4.3.2), or in MPEG-2
  // only a bound: it tells nothing of the bytes that a quarter second takes.
  const bool knownRate = start.videoByteRate != 0 && start.videoByteRate != kVariableByteRate;
  const int64_t window = std::min(available, knownRate ? start.videoByteRate / 4 : kDefaultWindow);
  const uint32_t videoFrameDuration = start.videoFrameDuration;
  const uint32_t audioFrameDuration = start.audioFrameDuration;
  bool videoDone = videoFrameDuration == 0;
  bool audioDone = audioFrameDuration == 0;

  // Other data behind the program stream: the windows step back from where the stream ends.
  if (!options.isCdxa) {
    const uint32_t code = options.headProbeCode != 0
                              ? options.headProbeCode
                              : ProbeContainerFormat(&stream, 0, 0, kEndProbeSize);
    // Every kind of program stream: its packs are looked for, not its kind.
    if (IsProgramStreamCode(code)) {
      const int64_t tail = 2 * window <= size ? 2 * window : size / 2;
      if (tail > 0 && tail <= INT32_MAX &&
          !HoldsPacks(stream, size - tail, tail, IsMpeg1Code(code))) {
        int64_t found = 0;
        if (!FindProgramStreamEnd(stream, code, 0, size - tail, found, tail)) found = size - tail;
        // The bisection tells the end only to within `tail`, and the probe needs some packs to
        // know a program stream: the last packet lies within a probe's reach around it. It must
        // end the last window, for a packet is only taken once the start code behind it is there.
        const int64_t from = std::max<int64_t>(0, found - tail);
        const int64_t to = std::min(size, SaturatingAdd(found, kEndProbeSize));
        const auto reach = static_cast<size_t>(to - from);
        const std::unique_ptr<uint8_t[]> around(new (std::nothrow) uint8_t[reach]);
        std::optional<size_t> last;
        if (around) {
          const Bytes read = stream.ReadAt(static_cast<uint64_t>(from), {around.get(), reach});
          last = EndOfLastPacket(read, options.isMpeg1);
        }
        end = last ? from + static_cast<int64_t>(*last) : found;
      }
    }
  }

  Decoder made = MakeDecoder(options, selection);
  MpegSystemDecoder& decoder = *made.decoder;
  if (audioDone) decoder.IgnoreAudio();
  if (videoDone) decoder.IgnoreVideo();
  // The stream whose start the start scan found, without the other kind under its index.
  if (made.mpeg2) made.mpeg2->KeepOnlyAudioKind(static_cast<MpegAudioKind>(start.audioKind));
  BlockReader blocks(stream, options);
  EndVideo video;
  // Times that the 33-bit time stamps wrapped after the start are taken as the later ones.
  const int64_t first =
      start.firstVideoTime != kNoTime ? start.firstVideoTime : start.firstAudioTime;
  int64_t maxAudio = 0;
  int64_t untimedFrames = 0;
  int64_t carried = 0;

  // A stream whose head has no video has none to look for at its end either: the windows, which
  // would otherwise grow by all that they read, stop once the audio is found.
  const bool videoSought = start.videoSeen;
  for (int k = 0; !((videoDone || !videoSought) && audioDone) && k < kMaxEndWindows && window > 0;
       ++k) {
    const int64_t back = std::min(SaturatingMul(k + 1, window), end);
    int64_t position = end - back;
    if (options.isCdxa) {
      position =
          position / static_cast<int64_t>(kCdSectorSize) * kCdSectorSize + options.cdxaDataOffset;
    }
    if (k > 0 && video.maxTR != 0 && video.pictures > 0) {
      video.keptTR = std::max(video.keptTR, video.maxTR);
    }
    decoder.Reset();
    blocks.Seek(static_cast<uint64_t>(position));

    EndWindow current;
    const int64_t length = SaturatingAdd(window, carried);
    int64_t read = 0;
    int64_t carry = 0;
    bool atEnd = false;  // The file ended within the window.
    const auto decode = [&](Bytes data) {
      bool firstUnit = false;
      int64_t firstUnitPosition = 0;
      decoder.PushData(data);
      for (Bytes loaded;
           !videoDone &&
           !(loaded = decoder.LoadVideo(static_cast<int32_t>(start.videoStreamIndex))).empty();) {
        MpegUnitInfo unit;
        while (decoder.GetNextUnit(unit)) {
          unit.m_rtPts = UnwrappedTime(first, unit.m_rtPts);
          if (options.mpeg4Video) {
            TakeEndVopUnit(unit, loaded, video, current);
            continue;
          }
          if (!current.unitMet) {
            current.unitMet = firstUnit = true;
            firstUnitPosition = unit.m_nEsPosition;
          }
          TakeEndVideoUnit(unit, loaded, videoFrameDuration, video, current);
        }
      }
      // The audio stream whose start the start scan found.
      for (Bytes loaded;
           !audioDone && !(loaded = decoder.LoadAudio(start.audioStreamIndex)).empty();) {
        MpegUnitInfo unit;
        while (decoder.GetNextUnit(unit)) {
          if (unit.m_nType != kMpegUnitAudioFrame) continue;
          unit.m_rtPts = UnwrappedTime(first, unit.m_rtPts);
          if (unit.m_rtPts == kNoTime) {
            ++untimedFrames;
            continue;
          }
          maxAudio = std::max(maxAudio, unit.m_rtPts);
          untimedFrames = 0;
          current.audioFound = true;
        }
      }
      return firstUnit ? std::optional(firstUnitPosition) : std::nullopt;
    };

    // Nothing behind the program-stream data is read: its bytes would bury the end code. A
    // window reads whole blocks up to its length.
    while (read < length && position + read < end) {
      const int64_t wanted = std::min(length - read, end - position - read);
      const BlockReader::Result result = blocks.Next(blocks.BlocksIn(wanted));
      // A sector cut short is the end of the file: it holds no whole sector.
      if (result == BlockReader::kEnd || result == BlockReader::kShortSector) {
        atEnd = true;
        break;
      }
      const Bytes payload =
          options.isCdxa ? blocks.Payload()
                         : Head(blocks.Payload(), static_cast<uint64_t>(end - position - read));
      const auto blockSize = static_cast<int64_t>(blocks.BytesRead());
      read += blockSize;
      const std::optional<int64_t> firstUnit =
          result == BlockReader::kData ? decode(payload) : std::nullopt;
      if (read < length) {
        // The next window reads on into this one as far as its first video unit.
        if (firstUnit) {
          carry += *firstUnit;
        } else if (options.mpeg4Video || videoDone || !current.unitMet) {
          carry += blockSize;
        }
      }
    }
    // A packet is taken once the start code behind it is there: at the end of the program-stream
    // data, which need not hold an end code, one completes the last packet.
    if (atEnd || position + read >= end) decode(kProgramEndCode);
    audioDone |= current.audioFound;
    videoDone |= current.videoFound;
    if (audioDone) decoder.IgnoreAudio();
    if (videoDone) decoder.IgnoreVideo();
    carried = carry;
    if (back == end) break;  // The window began at the start: another would read the same.
  }
  decoder.Flush();

  const uint32_t last = video.keptTR != 0 ? video.keptTR : video.maxTR;
  scan.lastVideoTime = 0;
  if (videoDone) {
    scan.lastVideoTime =
        last >= video.lastTR
            ? Later(video.maxVideo, int64_t{last} - video.lastTR + 1, videoFrameDuration)
            : Later(video.maxVideo, 1, videoFrameDuration);
  }
  scan.lastAudioTime = audioDone ? Later(maxAudio, untimedFrames + 1, audioFrameDuration) : 0;
  scan.dataEnd = end;
  return true;
}

namespace {

constexpr size_t kSearchBlockSize = 4096;
constexpr int kMaxSearchRetries = 16;

// Decodes forward from a position estimated from the time, and steps back a second's worth of
// bytes whenever the first unit met already lies beyond the time.
bool FindUnitAt(InputStream& stream, const ProgramScanOptions& options, int64_t time, bool audio,
                int64_t& found) {
  ProgramStartScan start;
  ProgramEndScan end;
  if (!ScanProgramStreamStart(stream, options, start, nullptr)) return false;
  if (start.videoFrameDuration == 0 || start.videoFrameDuration > 600'000) {
    start.videoFrameDuration = 333'667;
  }
  if (!ScanProgramStreamEnd(stream, options, start, end, nullptr)) return false;
  const int64_t first =
      start.firstVideoTime != kNoTime ? start.firstVideoTime : start.firstAudioTime;
  const int64_t duration = std::max(end.lastVideoTime, end.lastAudioTime) - first;
  const auto size = static_cast<int64_t>(std::min<uint64_t>(stream.GetSize(), INT64_MAX));
  if (first == kNoTime || duration <= 0 || time < 0) return false;
  const int64_t target = SaturatingAdd(first, time);
  const int64_t secondOfBytes = std::max<int64_t>(MulDiv64(size, kRefTimePerSecond, duration), 1);
  int64_t position = std::max<int64_t>(MulDiv64(size, time, duration) - secondOfBytes, 0);

  Decoder made = MakeDecoder(options, nullptr);
  MpegSystemDecoder& decoder = *made.decoder;
  std::vector<uint8_t> block(options.isCdxa ? kCdSectorSize : kSearchBlockSize);
  for (int retry = 0; retry < kMaxSearchRetries; ++retry) {
    int64_t at = position;
    if (options.isCdxa) {
      at = at / static_cast<int64_t>(kCdSectorSize) * kCdSectorSize + options.cdxaDataOffset;
    }
    decoder.Reset();
    stream.Seek(static_cast<uint64_t>(at));
    bool firstUnit = true;
    bool tooLate = false;
    bool groupPending = false;  // A group of pictures whose time its first picture gives.
    for (bool atEnd = false; !atEnd;) {
      const Bytes read = stream.ReadInto(block);
      Bytes payload = read;
      if (read.empty() || (options.isCdxa && read.size() < kCdSectorSize)) {
        // The end code completes the last packet, which no start code follows.
        atEnd = true;
        payload = kProgramEndCode;
      } else if (options.isCdxa) {
        if (!IsMediaSector(read)) continue;
        payload = read.subspan(kSectorPayloadOffset, kProgramBlockSize);
      }
      decoder.PushData(payload);
      for (Bytes loaded;
           !(loaded = audio ? decoder.LoadAudio(decoder.GetCurrentAudioStream())
                            : decoder.LoadVideo(std::max(decoder.GetFirstVideoStream(), 0)))
                .empty();) {
        MpegUnitInfo unit;
        while (decoder.GetNextUnit(unit)) {
          if (!audio && unit.m_nType == kMpegUnitGop) groupPending = true;
          const bool candidate = audio ? unit.m_nType == kMpegUnitAudioFrame
                                       : groupPending && (unit.m_nType == kMpegUnitGop ||
                                                          unit.m_nType == kMpegUnitPicture);
          if (!candidate || unit.m_rtPts == kNoTime) continue;
          groupPending = false;
          if (firstUnit && unit.m_rtPts > target && at > 0) {
            tooLate = true;
            break;
          }
          firstUnit = false;
          if (unit.m_rtPts >= target) {
            found = unit.m_rtPts - first;
            decoder.Flush();
            return true;
          }
        }
        if (tooLate) break;
      }
      if (tooLate) break;
    }
    if (!tooLate) break;
    position = std::max<int64_t>(position - secondOfBytes, 0);
  }
  decoder.Flush();
  return false;
}

}  // namespace

bool FindProgramStreamAudioFrameAt(InputStream& stream, const ProgramScanOptions& options,
                                   int64_t time, int64_t& found) {
  return FindUnitAt(stream, options, time, true, found);
}

bool FindProgramStreamGopAt(InputStream& stream, const ProgramScanOptions& options, int64_t time,
                            int64_t& found) {
  return FindUnitAt(stream, options, time, false, found);
}

}  // namespace qx
