// The whole road through the COM interface: open, list, select, every getter and every fact, with
// and without the DirecTV probe hint; then the same object must still open a good file correctly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/wide_string.h"
#include "qx/media_detect.h"

namespace {

using namespace qx;

// The input is written to a file of its own, as the object reads only paths.
class InputFile {
 public:
  // Only the name is made here; the file appears with the first Write. The random number keeps
  // processes that run side by side from sharing a file.
  InputFile()
      : m_path(std::filesystem::temp_directory_path() /
               ("qx-whole-road-" + std::to_string(std::random_device{}()) + ".bin")) {}
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }

  WideString Write(const uint8_t* data, size_t size) const {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller opens the path. Truncation matters because the file is reused: 100 bytes
    // after an input of 500 must leave a file of 100.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return m_path.string<WCHAR>();
  }

 private:
  std::filesystem::path m_path;
};

ComPtr<IMediaDetect5> CreateDetector() {
  void* object = nullptr;
  // Anything but S_OK aborts here, success codes such as S_FALSE included: without an object there
  // is nothing to run.
  if (DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object) != S_OK) std::abort();
  const ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  if (factory->CreateInstance(nullptr, IID_IMediaDetect5, &object) != S_OK) std::abort();
  return ComPtr<IMediaDetect5>(static_cast<IMediaDetect5*>(object));
}

ComPtr<IMediaDetectInfo> InfoOf(IMediaDetect5& detect) {
  void* object = nullptr;
  if (detect.QueryInterface(IID_IMediaDetectInfo, &object) != S_OK) std::abort();
  return ComPtr<IMediaDetectInfo>(static_cast<IMediaDetectInfo*>(object));
}

// Every getter, with a record and with null.
void AskEverything(IMediaDetect5& detect, IMediaDetectInfo& info) {
  // The answers are ignored, as a refusal is a normal result for many files: E_NOTIMPL without a
  // video stream, for instance. Only a crash inside a getter counts here.
  int64_t duration = 0;
  detect.GetDuration(&duration);
  TimeInfo time{};
  detect.GetTimeInfo(&time);
  VideoInfo video{};
  detect.GetVideoInfo(&video);
  detect.GetVideoInfoEx(&video);
  AudioInfo audio{};
  detect.GetAudioInfo(&audio);
  MpegAudioMode mode{};
  detect.GetMpegAudioMode(&mode);
  ChannelLayout layout{};
  detect.GetChannelLayout(&layout);
  detect.GetDuration(nullptr);
  detect.GetTimeInfo(nullptr);
  detect.GetVideoInfoEx(nullptr);
  detect.GetAudioInfo(nullptr);

  // Room for the largest fact, VideoHeaders, and for the camera data.
  std::vector<uint64_t> value(sizeof(VideoHeaders) / sizeof(uint64_t) + 1);
  uint32_t cameraSize = 0;
  if (SUCCEEDED(info.GetInfo(QXMDINFO_CAMERA_DATA_SIZE, &cameraSize))) {
    // Elements of eight bytes keep the buffer aligned for the 64-bit facts. The added one covers
    // the remainder: 20 bytes of camera data need 20 / 8 + 1 = 3 elements. Taking the maximum
    // never shrinks the room for VideoHeaders.
    value.resize(std::max<size_t>(value.size(), cameraSize / sizeof(uint64_t) + 1));
  }
  // Runs from 0 to 31, so that ids without a fact (0 to 3, 30 and 31) are asked for as well.
  for (int32_t id = 0; id <= QXMDINFO_DISPLAY_ASPECT + 2; ++id) {
    info.GetInfo(static_cast<QXMDINFO>(id), value.data());
    info.GetInfo(static_cast<QXMDINFO>(id), nullptr);
  }
  const LimitsSelector selector{.m_nGroup = 1, .m_nVariant = 1};
  // The loop above has already asked for both limits checks before this call. Opening and
  // selecting drop the selector, so it is stored anew in each round.
  info.SetParam(QXMDPARAM_LIMITS_SELECTOR, &selector);
  info.GetInfo(QXMDINFO_WITHIN_LIMITS, value.data());
  info.GetInfo(QXMDINFO_LIMITS_MODE, value.data());
}

// Lists the programs and streams, selects the first of each kind, and asks everything again.
void ListAndSelect(IMediaDetect5& detect, IMediaDetectInfo& info, QXFORMAT format) {
  uint32_t programs = 0;
  // The upper bound keeps a count read from a damaged file from deciding how much memory is
  // allocated.
  if (SUCCEEDED(detect.GetProgramList(&programs, nullptr, 0)) && programs > 0 &&
      programs < 0x10000) {
    std::vector<uint32_t> pids(programs);
    detect.GetProgramList(&programs, pids.data(), 0);
  }
  int32_t videoCount = 0, audioCount = 0;
  // One zero element each, so that the selection below can read index 0 even when listing fails.
  // The extra element in the resize does the same for a count of 0.
  std::vector<uint32_t> videoIds(1), audioIds(1);
  if (SUCCEEDED(detect.GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0)) &&
      videoCount >= 0 && audioCount >= 0 && videoCount < 0x10000 && audioCount < 0x10000) {
    videoIds.resize(videoCount + 1);
    audioIds.resize(audioCount + 1);
    detect.GetStreamList(0, &videoCount, videoIds.data(), &audioCount, audioIds.data(), 0);
  }
  uint32_t subtitles = 0;
  uint32_t subtitleTrack = 0;
  if (SUCCEEDED(detect.GetSubtitleList(&subtitles, nullptr, 0)) && subtitles > 0 &&
      subtitles < 0x10000) {
    std::vector<uint32_t> tracks(subtitles);
    detect.GetSubtitleList(&subtitles, tracks.data(), 0);
    subtitleTrack = tracks[0];
  }

  // An id of 0 stands here when no stream of that kind was listed.
  const TrackSelection first{.m_nVideoId = videoIds[0], .m_nAudioId = audioIds[0]};
  VideoInfo video{};
  AudioInfoEx audio{};
  uint32_t language = 0;
  if (format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM) {
    detect.SelectMatroskaTracks(&first, subtitleTrack, 0, &video, &audio, &language);
  } else {
    // Takes every format other than Matroska and WebM, also those that this method refuses.
    detect.SelectTsStreams(&first, 0, &video, &audio);
  }
  // Must come before AnalyzeAtOffset, which drops the results of the selection.
  AskEverything(detect, info);
  detect.AnalyzeAtOffset(0, &video, &audio);
  // Starts 1316 bytes in, which may lie past the end of a short input, and passes null for both
  // records.
  detect.AnalyzeAtOffset(188 * 7, nullptr, nullptr);
  AskEverything(detect, info);
}

void WholeRoad(IMediaDetect5& detect, IMediaDetectInfo& info, const WideString& path) {
  QXFORMAT format = QXFORMAT_UNKNOWN;
  // Damaged or unknown input is no excuse for a failure code: Open answers S_OK with
  // QXFORMAT_UNKNOWN for it.
  if (FAILED(detect.Open(path.c_str(), &format))) std::abort();
  AskEverything(detect, info);
  ListAndSelect(detect, info, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one file serves all inputs of the process and is removed at normal exit.
  static const InputFile input;
  static const WideString good = std::filesystem::path(QX_GOOD_FILE).string<WCHAR>();

  const ComPtr<IMediaDetect5> detect = CreateDetector();
  const ComPtr<IMediaDetectInfo> info = InfoOf(*detect);
  const WideString path = input.Write(data, size);
  WholeRoad(*detect, *info, path);

  const uint32_t directv = QXFORMAT_DIRECTV_TS;
  // The setting outlives Open, and the second pass uses the same object, so it also starts from
  // whatever the first pass left behind.
  info->SetParam(QXMDPARAM_PROBE_HINT, &directv);
  WholeRoad(*detect, *info, path);

  // The damage must not stay with the object.
  const uint32_t noHint = 0;
  info->SetParam(QXMDPARAM_PROBE_HINT, &noHint);
  QXFORMAT format = QXFORMAT_UNKNOWN;
  int64_t duration = 0;
  // GetDuration runs only after Open has recognised the expected format. The good file must be of
  // a format whose duration is known without a select call, so a transport stream would not do.
  if (detect->Open(good.c_str(), &format) != S_OK || format != QX_GOOD_FORMAT ||
      detect->GetDuration(&duration) != S_OK || duration <= 0) {
    std::fprintf(stderr, "the object no longer reads a good file (format %d)\n", format);
    std::abort();
  }
  return 0;
}
