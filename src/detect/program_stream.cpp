// MPEG-1 and MPEG-2 program streams (ISO/IEC 11172-1, ISO/IEC 13818-1): Video CD, Super Video CD,
// DVD-Video and DVD-VR among them.
#include <algorithm>

#include "base/read_buffer.h"
#include "detect/media_detect.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/start_code_scan.h"
#include "esparse/systems/start_codes.h"
#include "esparse/video/mpeg_video.h"
#include "mpegdemux/program/m1_demux.h"
#include "mpegdemux/program/m2_demux.h"
#include "mpegdemux/program/time_scans.h"

namespace qx {
namespace {

// The picture-structure scan reads the head of the file in small pieces, looking behind each
// picture start code for the picture coding extension.
constexpr uint32_t kScanBufferSize = 20'480;
constexpr uint32_t kScanChunkSize = 4096;
constexpr int kMaxScanChunks = 1001;
constexpr size_t kScanOverlap = 32;
constexpr int kMaxExaminations = 15;

// A frame duration that the start scan could not tell, or that no video has.
constexpr uint32_t kDefaultFrameDuration = 333'667;  // 29.97 fps.
constexpr uint32_t kLongestFrameDuration = 600'000;
// The mux rate that a program stream is taken to have when its first pack gives none.
constexpr int64_t kDefaultMuxRate = 9'800'000;  // bit/s.

bool IsMpeg1Format(QXFORMAT format) {
  return format == QXFORMAT_MPEG1_PS || format == QXFORMAT_VCD;
}

}  // namespace

std::unique_ptr<CPDemux> QXMediaDetect::CreateProgramDemux(QXPROBEFORMAT probe) {
  if (probe == QXPROBEFORMAT_MPEG1_PS || probe == QXPROBEFORMAT_VCD) {
    return std::make_unique<M1Demux>();
  }
  return std::make_unique<M2Demux>();
}

bool QXMediaDetect::ScanMpeg2PictureStructure(InputStream& stream) {
  if (!m_pVideoInfo) return false;
  CReadBuffer buffer;
  if (!buffer.Allocate(kScanBufferSize, kScanChunkSize)) return false;
  stream.Seek(0);
  bool found = false;
  bool done = false;
  int examinations = 0;
  for (int chunk = 0; !done && chunk < kMaxScanChunks; ++chunk) {
    if (buffer.Fill(stream) == 0) break;
    const Bytes data = buffer.GetReadPointer();
    if (data.size() <= kScanOverlap) continue;
    // Pictures that begin in the part looked at; what stays is looked at with the next chunk.
    const Bytes looked = data.first(data.size() - kScanOverlap + 3);
    for (size_t i = FindStartCodeOf(kPictureStartCode, looked); i != kNotFound;
         i = FindStartCodeOf(kPictureStartCode, looked, i + 1)) {
      // ISO/IEC 13818-2 6.2.3.1: the picture coding extension follows the picture header.
      const Bytes behind = data.first(data.size() - 1);
      for (size_t j = FindStartCodeOf(kExtensionStartCode, behind, i + 4); j != kNotFound;
           j = FindStartCodeOf(kExtensionStartCode, behind, j + 1)) {
        found = true;
        const Bytes extension = Tail(data, j);
        if (examinations == 0) {
          uint32_t structure = 0;
          if (ReadMpeg2PictureStructure(extension, &structure, nullptr)) {
            if (structure == 1) m_pVideoInfo->m_nScanType = QXSCANTYPE_INTERLACED_TFF;
            if (structure == 2) m_pVideoInfo->m_nScanType = QXSCANTYPE_INTERLACED_BFF;
          }
        }
        const uint32_t repeatFirstField = ReadMpeg2RepeatFirstField(extension);
        m_nPulldownMode = static_cast<QXPULLDOWN>(repeatFirstField);
        ++examinations;
        if (repeatFirstField != 0 || examinations >= kMaxExaminations) {
          done = true;
          break;
        }
      }
    }
    buffer.Consume(data.size() - kScanOverlap);
  }
  return found;
}

bool QXMediaDetect::ReadMpegVideoElementaryInfo(InputStream& stream) {
  const uint32_t mode =
      m_nFormat == QXFORMAT_MPEG1_PS || m_nFormat == QXFORMAT_MPEG1_VIDEO_ES   ? kMpegAspectPelRatio
      : m_nFormat == QXFORMAT_MPEG2_PS || m_nFormat == QXFORMAT_MPEG2_VIDEO_ES ? kMpegAspectDisplay
                                                                               : kMpegAspectFixed;
  CReadBuffer buffer;
  if (!buffer.Allocate(kScanBufferSize, kScanChunkSize)) return false;
  m_pVideoInfo.reset();
  m_nPulldownMode = QXPULLDOWN_NONE;

  // The first chunk that holds a sequence header makes the record; its last header decides.
  std::optional<VideoHeaderInfo> header;
  bool mpeg2 = false;
  uint8_t progressive = 1;
  stream.Seek(0);
  for (int chunk = 0; !header && chunk < kMaxScanChunks; ++chunk) {
    if (buffer.Fill(stream) == 0) break;
    const Bytes data = buffer.GetReadPointer();
    if (data.size() <= kScanOverlap) continue;
    const Bytes looked = data.first(data.size() - kScanOverlap + 3);
    for (size_t at = FindStartCodeOf(kSequenceHeaderCode, looked); at != kNotFound;
         at = FindStartCodeOf(kSequenceHeaderCode, looked, at + 1)) {
      VideoHeaderInfo read;
      const Bytes sequence = Tail(data, at);
      if (!ReadMpegVideoSequenceHeader(sequence, read, mode)) continue;
      // ISO/IEC 13818-2 6.2.2.3: a sequence extension behind the header makes it MPEG-2.
      Bytes next = Tail(sequence, static_cast<size_t>(read.m_nHeaderLength));
      mpeg2 = AdvanceToStartCode(next) && IsStartCode(kExtensionStartCode, next);
      progressive = 1;
      if (mpeg2) ReadMpeg2ProgressiveSequence(next, progressive);
      header = read;
    }
    buffer.Consume(data.size() - kScanOverlap);
  }
  if (!header) return false;

  m_pVideoInfo = std::make_unique<VideoInfo>();
  VideoInfo& info = *m_pVideoInfo;
  info.m_nType = mpeg2 ? QXVIDEOTYPE_MPEG2 : QXVIDEOTYPE_MPEG1;
  info.m_fFrameRate = header->m_fFrameRate;
  info.m_nWidth = header->m_nWidth;
  info.m_nHeight = header->m_nHeight;
  info.m_nAspectX = header->m_nAspectX;
  info.m_nAspectY = header->m_nAspectY;
  info.m_nBitRate = header->m_nBitRate;
  info.m_nScanType = QXSCANTYPE_PROGRESSIVE;
  if (progressive) return true;

  // The field order: the picture coding extension of each picture of the first chunk that has
  // one; the last decides.
  if (!buffer.Allocate(kScanBufferSize, kScanChunkSize)) return true;
  stream.Seek(0);
  bool decided = false;
  for (int chunk = 0; !decided && chunk < kMaxScanChunks; ++chunk) {
    if (buffer.Fill(stream) == 0) break;
    const Bytes data = buffer.GetReadPointer();
    if (data.size() <= kScanOverlap) continue;
    const Bytes looked = data.first(data.size() - kScanOverlap + 3);
    for (size_t at = FindStartCodeOf(kPictureStartCode, looked); at != kNotFound;
         at = FindStartCodeOf(kPictureStartCode, looked, at + 1)) {
      const size_t extension = FindStartCodeOf(kExtensionStartCode, data, at + 4);
      uint32_t structure = 0;
      if (extension == kNotFound ||
          !ReadMpeg2PictureStructure(Tail(data, extension), &structure, nullptr)) {
        continue;
      }
      if (structure == 1) info.m_nScanType = QXSCANTYPE_INTERLACED_TFF;
      if (structure == 2) info.m_nScanType = QXSCANTYPE_INTERLACED_BFF;
      decided = true;
    }
    buffer.Consume(data.size() - kScanOverlap);
  }
  return true;
}

std::optional<TimeInfo> QXMediaDetect::BuildProgramStreamTime(MSFileInputStream& stream) {
  ProgramScanOptions options;
  options.isCdxa = CheckCdxaHeader(stream, options.cdxaDataOffset);
  options.isMpeg1 = IsMpeg1Format(m_nFormat);
  options.mpeg4Video = m_nFormat == QXFORMAT_MPEG2_PS_MPEG4;
  // The probe's codes of program streams are the formats': the end scan need not probe again.
  // (A Video CD that Open reported as MPEG-1 is an MPEG-1 program stream all the same, which is
  // all that the end scan asks.)
  options.headProbeCode = m_nFormat;

  ProgramStartScan start;
  if (!ScanProgramStreamStart(stream, options, start, nullptr)) return std::nullopt;
  if (start.videoFrameDuration == 0 || start.videoFrameDuration > kLongestFrameDuration) {
    start.videoFrameDuration = kDefaultFrameDuration;
  }
  ProgramEndScan end;
  if (!ScanProgramStreamEnd(stream, options, start, end, nullptr)) return std::nullopt;

  // Without video the first audio time is where the presentation starts.
  const int64_t first =
      start.firstVideoTime != kNoTime ? start.firstVideoTime : start.firstAudioTime;
  // The estimates from byte rates hold for the program-stream data, not for what follows it.
  const int64_t size = end.dataEnd;
  int64_t last = std::max(end.lastVideoTime, end.lastAudioTime);
  if (last < first) last = 0;
  if (last == 0) {
    // Nothing found at the end: the file's length at the pack's mux rate.
    int64_t rate = ReadProgramStreamMuxRate(stream, options);
    if (rate <= 0) rate = kDefaultMuxRate;
    const int64_t estimate = SaturatingAdd(MulDiv64(size, kRefTimePerSecond, rate / 8), first);
    end.lastVideoTime = end.lastAudioTime = last = estimate;
  }
  if (SaturatingSub(last, first) <= kRefTimePerSecond) {
    // A short stream: its ends are held against the byte rate of its packs.
    double rates[3] = {};
    for (int third = 0; third < 3; ++third) {
      stream.Seek(static_cast<uint64_t>(size / 3 * third));
      if (!MeasureProgramStreamByteRate(stream, options.isMpeg1, rates[third])) {
        if (third < 2) return std::nullopt;
        rates[third] = 0;
      }
    }
    const double mean = (rates[0] + rates[1] + rates[2]) / 3.0;
    const int64_t estimated = mean != 0 ? Truncate<int64_t>(static_cast<double>(size) / mean) : 0;
    if (estimated > 0) {
      // Durations are compared, not times: a clock that starts late says nothing of the length.
      const auto ratio = [&](int64_t endTime) {
        return static_cast<float>(static_cast<double>(SaturatingSub(endTime, first)) /
                                  static_cast<double>(estimated));
      };
      const float videoRatio = ratio(end.lastVideoTime);
      const float audioRatio = ratio(end.lastAudioTime);
      if ((videoRatio > 1.2F && audioRatio > 1.2F) || (videoRatio < 0.8F && audioRatio > 0.8F)) {
        end.lastVideoTime = end.lastAudioTime = SaturatingAdd(estimated, first);
      }
    }
  }

  TimeInfo time;
  time.m_rtStart = first;
  time.m_rtVideoStart = start.firstVideoTime;
  time.m_rtAudioStart = start.firstAudioTime;
  time.m_rtVideoEnd = end.lastVideoTime;
  time.m_rtAudioEnd = end.lastAudioTime;
  time.m_nVideoFrameDuration = start.videoFrameDuration;
  time.m_nAudioFrameDuration = start.audioFrameDuration;
  return time;
}

}  // namespace qx
