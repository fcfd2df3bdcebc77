/*
 * Uses detectors from several threads at once: one object per thread, then one object shared by
 * all threads, then many objects that open real files. Each test joins its threads and lets go of
 * its objects before it asks DllCanUnloadNow, since an object still alive would keep the module in
 * use.
 */
#include <string>
#include <thread>
#include <vector>

#include "support/detector.h"

namespace qx::test {
namespace {

constexpr int kThreads = 4;

void OnThreads(const auto& work) {
  // The vector's destructor joins the threads, so OnThreads returns only when all of them are
  // done. That lets the callers' lambdas capture locals by reference.
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work);
}

TEST(Threads, ObjectsOnDifferentThreadsAreIndependent) {
  const TempFile file(AsBytes("no media here"));
  OnThreads([&] {
    for (int i = 0; i < 20; ++i) {
      Detector detector;
      EXPECT_EQ(detector.Open(file.path()), QXFORMAT_UNKNOWN);
      EXPECT_EQ(detector.Set(QXMDPARAM_PROBE_HINT, uint32_t{13}), S_OK);
    }
  });
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Threads, ReferencesOfOneObjectMayComeFromAnyThread) {
  auto detector = std::make_unique<Detector>();
  IMediaDetect5* shared = detector->operator->();
  // AddRef answers the new count, so one less is the count that the detector itself holds. The
  // same count must be back after the threads' balanced calls.
  const ULONG held = shared->AddRef() - 1;
  shared->Release();
  OnThreads([&] {
    for (int i = 0; i < 1000; ++i) {
      shared->AddRef();
      void* info = nullptr;
      shared->QueryInterface(IID_IMediaDetectInfo, &info);
      // QueryInterface has added a reference of its own, which this gives back.
      static_cast<IUnknown*>(info)->Release();
      shared->Release();
    }
  });
  EXPECT_EQ(shared->AddRef(), held + 1);
  EXPECT_EQ(shared->Release(), held);
  detector.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Threads, ManyObjectsOpenTheRealFilesAtOnce) {
  const std::vector<std::string> names{"transport/h264_aac.ts",  "transport/hevc_hdr10_ac3.ts",
                                       "program/mpeg2.mpg",      "program/dvd_ac3_tff.vob",
                                       "iso/h264_aac.mp4",       "iso/hevc_hdr10.mp4",
                                       "matroska/vp9_opus.webm", "matroska/hevc_hdr10_ac3.mkv",
                                       "mxf/h264.mxf",           "es/h264_high.h264"};
  // What one object on one thread sees of each file.
  const auto look = [](const std::string& name) {
    Detector detector;
    std::string seen = std::to_string(detector.OpenMedia(name));
    detector.SelectFirstStreams();
    const auto append = [&](const auto& record) {
      // A failed getter leaves a mark, so that a missing record also shows in the comparison. The
      // others are appended as raw bytes.
      if (!record) return seen.append(" -");
      return seen.append(reinterpret_cast<const char*>(&*record), sizeof(*record));
    };
    append(detector.Video());
    append(detector.Audio());
    append(detector.Duration());
    return seen;
  };
  // The reference results are made on this thread alone, before any other thread starts.
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(look(name));

  std::vector<std::jthread> threads;
  for (size_t t = 0; t < 2 * names.size(); ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < names.size(); ++i) {
        // Each thread starts at another file and goes round: with ten names, thread 3 takes 3 to 9
        // and then 0 to 2. Threads 3 and 13 take the same path, so equal files are also opened
        // side by side.
        const size_t which = (t + i) % names.size();
        EXPECT_EQ(look(names[which]), expected[which]) << names[which];
      }
    });
  }
  // Joins the threads; their detectors must be gone before the check below.
  threads.clear();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qx::test
