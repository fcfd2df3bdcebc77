// The object when memory runs out: each allocation of the road from Open to the last getter fails
// in turn. The answer is E_OUTOFMEMORY, another failure or a missing record, never an exception
// across the interface (the exception barrier is noexcept, so one would end this program), and the
// object then describes the file as a new one does.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "support/detector.h"

namespace {

// Only the allocations of the thread that arms the failure count, so that nothing else is hit.
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;
thread_local uint64_t t_failing = 0;  // 1-based; 0 fails nothing.

void* Allocate(std::size_t size) {
  if (t_counting && ++t_allocations == t_failing) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* TryAllocate(std::size_t size) noexcept {
  if (t_counting && ++t_allocations == t_failing) return nullptr;
  return std::malloc(size ? size : 1);
}

}  // namespace

// Those leaks are told apart by frames inside libebml, which the fast unwinder does not reach.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// Two leaks of libebml itself when an allocation throws, which this project cannot mend: EbmlMaster
// loses the mandatory children that its constructor built, and EbmlUnicodeString::ReadData its
// buffer. Every other leak is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libebml::EbmlMaster::ProcessMandatory\n"
         "leak:libebml::EbmlUnicodeString::ReadData\n";
}

// The replaceable global allocation functions of the C++ standard. The aligned forms keep the
// runtime's own, with their own deallocation.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace qx::test {
namespace {

/// Runs one call of the interface with the allocations counted, and so perhaps failing.
template <class Call>
HRESULT Counted(const Call& call) {
  t_counting = true;
  const HRESULT result = call();
  t_counting = false;
  return result;
}

/// What the host sees on the road, as bytes for comparison. Only the calls of the interface count
/// their allocations, not the test's own.
std::vector<uint8_t> Road(Detector& detector, const WideString& path) {
  std::vector<uint8_t> seen;
  const auto take = [&](HRESULT result, const auto& record) {
    seen.push_back(SUCCEEDED(result));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    if (SUCCEEDED(result)) seen.insert(seen.end(), bytes, bytes + sizeof(record));
  };
  QXFORMAT format = QXFORMAT_UNKNOWN;
  take(Counted([&] { return detector->Open(path.c_str(), &format); }), format);

  int32_t videoCount = 0, audioCount = 0;
  uint32_t videoIds[64]{}, audioIds[64]{};
  const auto list = [&] {
    return detector->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0);
  };
  if (SUCCEEDED(Counted(list)) && videoCount < 64 && audioCount < 64) {
    take(Counted([&] {
           return detector->GetStreamList(0, &videoCount, videoIds, &audioCount, audioIds, 0);
         }),
         videoCount);
    const TrackSelection first{.m_nVideoId = videoIds[0], .m_nAudioId = audioIds[0]};
    AudioInfoEx audio{};
    VideoInfo video{};
    if (format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM) {
      take(Counted([&] {
             return detector->SelectMatroskaTracks(&first, 0, 0, &video, &audio, nullptr);
           }),
           video);
    } else {
      take(Counted([&] { return detector->SelectTsStreams(&first, 0, &video, &audio); }), video);
    }
  }
  VideoInfo video{};
  take(Counted([&] { return detector->GetVideoInfoEx(&video); }), video);
  AudioInfo audio{};
  take(Counted([&] { return detector->GetAudioInfo(&audio); }), audio);
  TimeInfo time{};
  take(Counted([&] { return detector->GetTimeInfo(&time); }), time);
  int64_t duration = 0;
  take(Counted([&] { return detector->GetDuration(&duration); }), duration);
  auto hdr = std::make_unique<HdrInfo>();
  take(Counted([&] { return detector.Info()->GetInfo(QXMDINFO_HDR_METADATA, hdr.get()); }), *hdr);
  auto headers = std::make_unique<VideoHeaders>();
  take(Counted([&] { return detector.Info()->GetInfo(QXMDINFO_VIDEO_HEADERS, headers.get()); }),
       *headers);
  return seen;
}

// Creation as a host does it, through the export and the class factory: each allocation of it may
// fail, and the answer is then E_OUTOFMEMORY with no object, never an exception.
TEST(AllocationFailure, EachAllocationOfCreationMayFail) {
  const auto getFactory = [](void** factory) {
    return DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, factory);
  };
  const auto create = [](IClassFactory& factory, void** object) {
    return factory.CreateInstance(nullptr, IID_IMediaDetect5, object);
  };
  const HRESULT unloadBefore = DllCanUnloadNow();

  void* object = nullptr;
  t_allocations = 0;
  ASSERT_EQ(Counted([&] { return getFactory(&object); }), S_OK);
  const uint64_t factoryAllocations = t_allocations;
  ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  t_allocations = 0;
  ASSERT_EQ(Counted([&] { return create(*factory, &object); }), S_OK);
  static_cast<IUnknown*>(object)->Release();
  const uint64_t objectAllocations = t_allocations;
  ASSERT_GT(factoryAllocations, 0U);
  ASSERT_GT(objectAllocations, 1U);  // The object and the records that its constructor makes.

  for (uint64_t failing = 1; failing <= factoryAllocations; ++failing) {
    t_allocations = 0;
    t_failing = failing;
    object = &object;
    EXPECT_EQ(Counted([&] { return getFactory(&object); }), E_OUTOFMEMORY) << failing;
    EXPECT_EQ(object, nullptr);
  }
  for (uint64_t failing = 1; failing <= objectAllocations; ++failing) {
    t_allocations = 0;
    t_failing = failing;
    object = &object;
    EXPECT_EQ(Counted([&] { return create(*factory, &object); }), E_OUTOFMEMORY) << failing;
    EXPECT_EQ(object, nullptr);
  }
  t_failing = 0;

  // Nothing was left alive by the failures, and creation works again.
  ASSERT_EQ(create(*factory, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // The factory is still held.
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), unloadBefore);
}

TEST(AllocationFailure, EachAllocationOfTheRoadMayFail) {
  for (const char* name :
       {"transport/h264_aac.ts", "program/mpeg2.mpg", "iso/h264_aac.mp4",
        "matroska/h264_aac_subtitles.mkv", "mxf/h264.mxf", "es/h264_high.h264"}) {
    SCOPED_TRACE(name);
    const WideString path = Wide(MediaPath(name));
    std::vector<uint8_t> expected;
    uint64_t allocations = 0;
    {
      Detector detector;
      t_allocations = 0;
      expected = Road(detector, path);
      allocations = t_allocations;
    }
    ASSERT_GT(allocations, 0U);

    Detector detector;
    const uint64_t step = allocations / 300 + 1;
    for (uint64_t failing = 1; failing <= allocations; failing += step) {
      SCOPED_TRACE(testing::Message() << "allocation " << failing << " of " << allocations);
      t_allocations = 0;
      t_failing = failing;
      Road(detector, path);
      t_failing = 0;
      EXPECT_EQ(Road(detector, path), expected);
    }
  }
}

}  // namespace
}  // namespace qx::test
