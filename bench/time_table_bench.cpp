// The time table's scan of a long program stream, read in blocks from the page cache as the
// builder reads it: the rate in bytes per second is what counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mpegdemux/timetable/pack_scanner.h"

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
BENCHMARK(ScanProgramStream)->Name("time_table/program-240.mpg")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
