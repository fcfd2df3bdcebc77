// Phases 2 and 3 of TSDemux::Parse: the time range of the selected streams and the bit rate of
// the video.
#include <algorithm>

#include "base/arithmetic.h"
#include "esparse/common/normalize.h"
#include "esparse/video/codec_facts.h"
#include "mpegdemux/transport/ts_demux.h"

namespace qx {
namespace {

using ts::TimeRange;

constexpr int64_t kHeadScanLimit = 10'485'760;
constexpr uint32_t kHeadWindow = 752'000;
constexpr size_t kHeadReadStep = 65'536;  // The head's stamps end anywhere in its window.
constexpr int64_t kTailScanLimit = 314'572'800;
constexpr uint32_t kTailWindow = 1'048'576;
constexpr uint64_t kFirstTailPiece = 65'536;
constexpr int64_t kEndMargin = 300;
constexpr int64_t kFallbackBytesPerSecondTimes8 = 19'200'000;  // 19,200 kbit/s.
constexpr int64_t kMinSampleBytes = 1'000'000;
constexpr int64_t kMaxSampleBytes = 5'000'000;

int64_t SignedSize(const ts::FileReader& reader) {
  return static_cast<int64_t>(std::min<uint64_t>(reader.FileSize(), INT64_MAX));
}

int64_t DurationOf(int64_t first, int64_t end, int64_t fileSize) {
  return end > first ? end - first : MulDiv64(fileSize, 80'000'000, kFallbackBytesPerSecondTimes8);
}

}  // namespace

ts::ScanPids TSDemux::ListedPids() const {
  ts::ScanPids pids;
  for (const ts::TsProgramEntry& program : m_table.Programs()) {
    for (const ts::TsStreamEntry& stream : program.Streams()) {
      if (stream.m_bVideo && stream.m_nPid == m_selection->m_nVideoId)
        pids.m_nVideo = stream.m_nPid;
      if (stream.m_bAudio && stream.m_nPid == m_selection->m_nAudioId)
        pids.m_nAudio = stream.m_nPid;
    }
  }
  return pids;
}

void TSDemux::ReadTimeRange(ts::FileReader& reader) {
  const ts::ScanPids pids = ListedPids();
  ScanHead(reader, pids);
  m_time.FinishHead();
  if (m_video.RateFromTimeStamps()) TakeFrameRateFromTimeStamps();
  ScanTail(reader, pids);
  m_time.Finish();
}

// Forward: the earliest time stamps in the first 10 MiB. One pass serves both streams: what
// each scan finds depends on its own PID only.
void TSDemux::ScanHead(ts::FileReader& reader, ts::ScanPids pids) {
  bool audioDone = pids.m_nAudio == -1;
  bool videoDone = pids.m_nVideo == -1;
  const int64_t headBound = std::min(SignedSize(reader), kHeadScanLimit);
  for (int64_t offset = 0; !(audioDone && videoDone) && offset <= headBound;) {
    const ts::ScanPids scan{!videoDone && pids.m_nVideo > 0 ? pids.m_nVideo : -1,
                            !audioDone && pids.m_nAudio > 0 ? pids.m_nAudio : -1};
    if (scan.m_nVideo == -1 && scan.m_nAudio == -1) break;  // No window could change a thing.
    const int64_t position = ts::FloorToStride(offset, Stride());
    offset = position + kHeadWindow;
    // The window is read only as far as the scan goes: the first time stamps of each stream are
    // mostly in its first packets.
    const auto at = static_cast<uint64_t>(position);
    const size_t held = reader.HeldAt(at);
    if (!reader.Stream().Seek(at + held)) continue;
    ts::PartialRead window(reader.Stream(), reader.RoomAt(at, kHeadWindow), held, kHeadReadStep);
    if (window.Hold(1).empty()) break;  // The file ends at a multiple of the window.
    const TimeRange::Found found =
        m_time.ScanPtsRange(window, TimeRange::Direction::kForward, scan, Stride());
    reader.Keep(at, window.Held().size());
    if (scan.m_nAudio != -1) audioDone = found.m_bAudio;
    if (scan.m_nVideo != -1) videoDone = found.m_bVideo;
  }
}

// Backward: the latest time stamps in the last 300 MiB of transport-stream data, and the
// durations from the first ones.
void TSDemux::ScanTail(ts::FileReader& reader, ts::ScanPids pids) {
  const int64_t size = SignedSize(reader);
  bool audioDone = pids.m_nAudio == -1;
  bool videoDone = pids.m_nVideo == -1;
  int64_t window = std::min(size, kTailScanLimit);
  int64_t end = size;
  if (size > kTailScanLimit) {
    const int64_t hi = ts::FloorToStride(size - kEndMargin, Stride());
    end = ts::FindTransportStreamEnd(reader.Stream(), 0, hi, kTailScanLimit).value_or(end);
  }
  while (window > 0 && !(audioDone && videoDone)) {
    const int64_t step = std::min<int64_t>(window, kTailWindow);
    window -= step;
    end = ts::FloorToStride(end - step, Stride());
    const ts::ScanPids scan{videoDone ? -1 : pids.m_nVideo, audioDone ? -1 : pids.m_nAudio};
    const std::optional<Bytes> data = ReadTailWindow(reader, static_cast<uint64_t>(end), scan);
    if (!data) continue;
    if (data->empty()) break;
    const TimeRange::Found found =
        m_time.ScanPtsRange(*data, TimeRange::Direction::kBackward, scan, Stride());
    if (!audioDone && found.m_bAudio) {
      m_time.m_rtAudioDuration = DurationOf(m_time.m_rtFirstAudio, m_time.m_rtAudioEnd, size);
      audioDone = true;
    }
    if (!videoDone && found.m_bVideo) {
      m_time.m_rtVideoDuration = DurationOf(m_time.m_rtFirstVideo, m_time.m_rtVideoEnd, size);
      videoDone = true;
    }
  }
}

// The part of the tail window from `start` on that the backward scan needs. The window is read
// from its end back, in growing pieces that begin on its packet grid, until a piece holds as many
// time stamps of each stream as the tail keeps: the scan of the whole window would keep the same.
std::optional<Bytes> TSDemux::ReadTailWindow(ts::FileReader& reader, uint64_t start,
                                             ts::ScanPids scan) {
  const uint64_t fileSize = reader.FileSize();
  if (start >= fileSize) return Bytes{};
  const uint64_t length = std::min<uint64_t>(kTailWindow, fileSize - start);
  for (uint64_t piece = kFirstTailPiece;; piece *= 4) {
    const uint64_t offset =
        piece >= length ? 0 : static_cast<uint64_t>(ts::FloorToStride(length - piece, Stride()));
    const std::optional<Bytes> data = reader.Read(start + offset, length - offset);
    if (!data || offset == 0 || data->size() < length - offset) return data;
    const ts::PtsCounts counts = ts::CountPts(*data, scan, Stride());
    if (TimeRange::KeepsNoMore(scan.m_nVideo, counts.m_nVideo) &&
        TimeRange::KeepsNoMore(scan.m_nAudio, counts.m_nAudio)) {
      return data;
    }
  }
}

// A video whose VUI states no plausible frame rate gets the rate of its first pictures' time
// stamps, in presentation order.
void TSDemux::TakeFrameRateFromTimeStamps() {
  const std::optional<int64_t> spacing = m_time.VideoStampSpacing();
  StreamInfo* video = FirstVideoRecord();
  if (!spacing || *spacing <= 0 || !video) return;
  const double fps = SnapFrameRate(90'000.0 / static_cast<double>(*spacing));
  if (!IsPlausibleVuiFrameRate(fps)) return;
  video->m_fFrameRate = fps;
  video->m_rtFrameDuration = Truncate<int64_t>(1e7 / fps);
  m_time.m_rtVideoFrameDuration = video->m_rtFrameDuration;
}

void TSDemux::MeasureBitRates(ts::FileReader& reader) {
  const int64_t size = SignedSize(reader);
  if (!m_selection) return;
  for (StreamInfo& record : *m_pStreamList) {
    if (record.m_nCodec != QXVIDEOCODEC_H264_TS && record.m_nCodec != QXVIDEOCODEC_HEVC_TS)
      continue;
    const int64_t videoDuration = m_time.m_rtVideoDuration;
    const int64_t perSecond = videoDuration > 0
                                  ? Truncate<uint32_t>(static_cast<double>(size) /
                                                       (static_cast<double>(videoDuration) / 1e7))
                                  : 0;
    if (record.m_nCodec == QXVIDEOCODEC_H264_TS && m_table.HasRegistrationFor(record.m_nStreamID)) {
      // Less the audio, and less the packet headers.
      const int64_t rate =
          Truncate<int64_t>(static_cast<double>(perSecond - m_nAudioByteRate) * 184.0 / 188.0) * 8;
      if (rate > 0) {
        record.m_nBitRate = Truncate<uint32_t>(static_cast<double>(rate));
        continue;
      }
    }
    const int64_t sampleSize =
        std::min({std::max(perSecond, kMinSampleBytes), size / 4, kMaxSampleBytes});
    if (sampleSize <= 0) continue;
    int64_t sum = 0;
    int64_t count = 0;
    for (int64_t k = 1; k <= 3; ++k) {
      const auto position =
          static_cast<uint64_t>(ts::FloorToStride(MulDiv64(k, size, 4), Stride()));
      const Bytes sample = reader.Read(position, static_cast<size_t>(sampleSize)).value_or(Bytes{});
      const int64_t rate = ts::MeasurePidBitRate(sample, m_selection->m_nVideoId, Stride());
      if (rate != 0) {
        sum = SaturatingAdd(sum, rate);
        ++count;
      }
    }
    if (count > 0) record.m_nBitRate = Truncate<uint32_t>(static_cast<double>(sum / count));
  }
}

}  // namespace qx
