#include <thread>
#include <vector>

#include "support/detector.h"

namespace qx::test {
namespace {

constexpr int kThreads = 4;

void OnThreads(const auto& work) {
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
  const ULONG held = shared->AddRef() - 1;
  shared->Release();
  OnThreads([&] {
    for (int i = 0; i < 1000; ++i) {
      shared->AddRef();
      void* info = nullptr;
      shared->QueryInterface(IID_IMediaDetectInfo, &info);
      static_cast<IUnknown*>(info)->Release();
      shared->Release();
    }
  });
  EXPECT_EQ(shared->AddRef(), held + 1);
  EXPECT_EQ(shared->Release(), held);
  detector.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qx::test
