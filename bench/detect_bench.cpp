// Each container from Open to its duration, as a host calls the module, on the small real files
// of the tests and on long files that grow by a factor of two.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qx/media_detect.h"
#include "qx/module.h"

namespace {

namespace fs = std::filesystem;

/// The module, loaded by its path once for all benchmarks.
const QXModule& Module() {
  static const QXModule module(QX_MODULE_PATH);
  return module;
}

/// A detector object, created through the module's class factory as a host would.
class Detector {
 public:
  Detector() {
    void* object = nullptr;
    if (Module().GetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object) != S_OK) return;
    auto* factory = static_cast<IClassFactory*>(object);
    if (factory->CreateInstance(nullptr, IID_IMediaDetect5, &object) == S_OK) {
      m_detect = static_cast<IMediaDetect5*>(object);
    }
    factory->Release();
  }
  ~Detector() {
    if (m_detect) m_detect->Release();
  }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  explicit operator bool() const { return m_detect != nullptr; }

  /// What a host does to learn a file's streams and duration: open, list and select the first
  /// streams where the format asks for it, then the video, the audio and the duration.
  QXFORMAT Describe(const std::string& path) {
    QXFORMAT format = QXFORMAT_UNKNOWN;
    if (FAILED(m_detect->OpenA(path.c_str(), &format))) return QXFORMAT_UNKNOWN;
    if (NeedsSelection(format)) SelectFirstStreams(format);
    VideoInfo video{};
    AudioInfo audio{};
    int64_t duration = 0;
    m_detect->GetVideoInfoEx(&video);
    m_detect->GetAudioInfo(&audio);
    m_detect->GetDuration(&duration);
    benchmark::DoNotOptimize(duration);
    return format;
  }

 private:
  static bool NeedsSelection(QXFORMAT format) {
    return format == QXFORMAT_MPEG2_TS || format == QXFORMAT_DIRECTV_TS ||
           format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM;
  }

  void SelectFirstStreams(QXFORMAT format) {
    int32_t videos = 0, audios = 0;
    if (FAILED(m_detect->GetStreamList(0, &videos, nullptr, &audios, nullptr, 0))) return;
    std::vector<uint32_t> videoIds(videos > 0 ? videos : 1), audioIds(audios > 0 ? audios : 1);
    if (FAILED(m_detect->GetStreamList(0, &videos, videoIds.data(), &audios, audioIds.data(), 0))) {
      return;
    }
    const TrackSelection first{.m_nVideoId = videos > 0 ? videoIds[0] : 0,
                               .m_nAudioId = audios > 0 ? audioIds[0] : 0};
    if (format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM) {
      m_detect->SelectMatroskaTracks(&first, 0, 0, nullptr, nullptr, nullptr);
    } else {
      m_detect->SelectTsStreams(&first, 0, nullptr, nullptr);
    }
  }

  IMediaDetect5* m_detect = nullptr;
};

void Describe(benchmark::State& state, const std::string& path) {
  Detector detector;
  if (!detector || detector.Describe(path) == QXFORMAT_UNKNOWN) {
    state.SkipWithError("not recognised");
    return;
  }
  for (auto _ : state) detector.Describe(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

// The long files, made by recipes.sh: NAME-SECONDS.EXTENSION for 60, 120 and 240 seconds.
void DescribeLong(benchmark::State& state, const std::string& name, const std::string& extension) {
  const std::string path =
      std::string(QX_LONG_MEDIA) + '/' + name + '-' + std::to_string(state.range(0)) + extension;
  if (!fs::exists(path)) {
    state.SkipWithError("no long file: run bench/recipes.sh");
    return;
  }
  Describe(state, path);
  state.SetComplexityN(state.range(0));
}

void RegisterSmallFiles() {
  for (const char* folder : {"program", "transport", "iso", "matroska", "mxf"}) {
    const fs::path media = fs::path(QX_TEST_MEDIA) / folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(media)) {
      // Beside the media stand the scripts that make them.
      const fs::path extension = entry.path().extension();
      if (extension != ".sh" && extension != ".py") files.push_back(entry.path());
    }
    std::ranges::sort(files);
    for (const fs::path& file : files) {
      const std::string name = "open/" + std::string(folder) + '/' + file.filename().string();
      benchmark::RegisterBenchmark(name.c_str(), Describe, file.string())
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

void RegisterLongFiles() {
  const struct {
    const char* name;  // What grows with the length.
    const char* extension;
  } kLong[] = {
      {"program", ".mpg"},   {"transport", ".ts"}, {"samples", ".mp4"},
      {"fragments", ".mp4"}, {"cues", ".mkv"},     {"mxf", ".mxf"},
  };
  for (const auto& [name, extension] : kLong) {
    benchmark::RegisterBenchmark(("growth/" + std::string(name)).c_str(), DescribeLong,
                                 std::string(name), std::string(extension))
        ->Arg(60)
        ->Arg(120)
        ->Arg(240)
        ->Complexity()
        ->Unit(benchmark::kMicrosecond);
  }
}

const int kRegistered = (RegisterSmallFiles(), RegisterLongFiles(), 0);

}  // namespace
