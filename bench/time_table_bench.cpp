// The time table of a long program stream from the page cache: the whole build, as a host starts
// it, into a store, and the pack scanner alone, read in blocks as the builder reads them. The rate
// in bytes per second is what counts.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mpegdemux/timetable/pack_scanner.h"
#include "platform/handles.h"
#include "platform/wide_string.h"
#include "qx/media_detect.h"
#include "support/recording_store.h"

namespace qx {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Scans the file once; answers the key packs that it found.
size_t ScanFile(const std::string& path, std::vector<uint8_t>& buffer) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return 0;
  Mpeg2PackCheck scanner;
  scanner.EnableVideoAnalysis(true);
  PackList packs;
  size_t kept = 0, keys = 0;  // Bytes carried over to the next block, key packs seen.
  for (bool last = false; !last;) {
    const size_t read = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file.get());
    last = read < buffer.size() - kept;
    const Bytes data(buffer.data(), kept + read);
    const size_t consumed = scanner.ParsePacks(data, &packs, last);
    for (const PackInfo& pack : packs) keys += pack.m_bKeyPicture ? 1 : 0;
    packs.RemoveAll();
    if (consumed == 0 && !last && kept + read == buffer.size()) break;  // No pack fits a block.
    kept = data.size() - consumed;
    std::copy(data.begin() + static_cast<ptrdiff_t>(consumed), data.end(), buffer.begin());
  }
  return keys;
}

void ScanProgramStream(benchmark::State& state) {
  const std::string path = std::string(QX_LONG_MEDIA) + "/program-240.mpg";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no long file: run bench/recipes.sh");
    return;
  }
  std::vector<uint8_t> buffer(kBlockBytes);
  if (ScanFile(path, buffer) == 0) {
    state.SkipWithError("no key pictures found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ScanFile(path, buffer));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(ScanProgramStream)
    ->Name("time_table/scan/program-240.mpg")
    ->Unit(benchmark::kMillisecond);

/// The host's side of one build: waits for the callback that ends it.
class Completion {
 public:
  static void STDMETHODCALLTYPE Record(void* context, QXTTRESULT result) {
    auto* completion = static_cast<Completion*>(context);
    const std::lock_guard lock(completion->m_mutex);
    completion->m_result = result;
    completion->m_bDone = true;
    completion->m_done.notify_all();
  }

  QXTTRESULT Wait() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_bDone; });
    m_bDone = false;
    return m_result;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_bDone = false;
  QXTTRESULT m_result = QXTTRESULT_DONE;
};

/// One object of the class, with its time-table interface.
ComPtr<ITimeTableInfo> CreateTimeTable() {
  void* object = nullptr;
  if (DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object) != S_OK) return {};
  const ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  if (factory->CreateInstance(nullptr, IID_ITimeTableInfo, &object) != S_OK) return {};
  return ComPtr<ITimeTableInfo>(static_cast<ITimeTableInfo*>(object));
}

// From ITimeTableInfo::Start to its callback, each build into a newly created store.
void BuildTimeTable(benchmark::State& state) {
  const std::string path = std::string(QX_LONG_MEDIA) + "/time-table.mpg";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no long file: run bench/recipes.sh");
    return;
  }
  const test::RecordingStore store;
  const ComPtr<ITimeTableInfo> table = CreateTimeTable();
  const WideString widePath = std::filesystem::path(path).string<WCHAR>();
  Completion completion;
  const auto build = [&] {
    store.Clear();
    return table && table->Start(widePath.c_str(), &Completion::Record, &completion) == S_OK &&
           completion.Wait() == QXTTRESULT_DONE;
  };
  if (!build() || store.Table().empty()) {
    state.SkipWithError("the time table was not built");
    return;
  }
  const size_t entries = store.Table().size();
  for (auto _ : state) {
    if (!build()) state.SkipWithError("a build failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BuildTimeTable)
    ->Name("time_table/build/time-table.mpg")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
