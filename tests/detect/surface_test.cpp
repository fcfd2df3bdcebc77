// Every method of the object on every sample file, whole and cut short: whatever a file holds, each
// answer is one that the interface documents, and nothing leaves the buffers it was given.
#include <algorithm>
#include <set>
#include <vector>

#include "support/detector.h"

namespace qx::test {
namespace {

// Any other code fails the test, even another success code such as S_FALSE. A method that gains a
// new answer needs it added here.
const std::set<HRESULT> kAnswers = {S_OK, E_INVALIDARG, E_POINTER, E_FAIL, E_NOTIMPL};

// Directory iteration has no fixed order, so the list is sorted to make runs comparable. Scripts
// kept beside the media are skipped by their extension.
std::vector<Path> SampleFiles() {
  std::vector<Path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(MediaPath(""))) {
    if (entry.is_regular_file() && entry.path().extension() != ".sh") files.push_back(entry);
  }
  std::ranges::sort(files);
  return files;
}

// Ids in a buffer of exactly the size that the count call answered, so that the sanitizers catch
// a list that writes more.
struct IdList {
  int32_t count = 0;
  std::vector<uint32_t> ids;

  // Call this only after a count call has filled count. A negative count is treated as 0, and an
  // empty list yields null, so the second call then asks for the count again.
  uint32_t* Sized() {
    ids.assign(std::max(count, 0), 0);
    return ids.empty() ? nullptr : ids.data();
  }
  // With no stream listed the id is 0, and the selection is still made with it, so selecting from
  // a file without video or audio is exercised as well.
  uint32_t First() const { return ids.empty() ? 0 : ids[0]; }
};

void AskEverything(Detector& detector, const std::string& name) {
  IMediaDetect5& detect = *detector.operator->();
  const auto expect = [&](HRESULT answer, const char* method) {
    EXPECT_TRUE(kAnswers.contains(answer)) << name << ": " << method << " answered " << answer;
  };
  VideoInfo video{};
  AudioInfo audio{};
  AudioInfoEx audioEx{};
  MpegAudioMode mode{};
  ChannelLayout layout{};
  TimeInfo time{};
  int64_t duration = 0;
  // These calls come before anything is selected; duration and times are asked again after each
  // round of selects below, when the object may hold a demultiplexer.
  expect(detect.GetVideoInfo(&video), "GetVideoInfo");
  expect(detect.GetVideoInfoEx(&video), "GetVideoInfoEx");
  expect(detect.GetAudioInfo(&audio), "GetAudioInfo");
  expect(detect.GetMpegAudioMode(&mode), "GetMpegAudioMode");
  expect(detect.GetChannelLayout(&layout), "GetChannelLayout");
  expect(detect.GetDuration(&duration), "GetDuration");
  expect(detect.GetTimeInfo(&time), "GetTimeInfo");

  // The start, a negative offset, and 2^40, about 1.1 terabytes, which lies far beyond the end of
  // a sample.
  for (const int64_t offset : {int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
    uint32_t programCount = 0;
    expect(detect.GetProgramList(&programCount, nullptr, offset), "GetProgramList");
    std::vector<uint32_t> programs(programCount);
    expect(detect.GetProgramList(&programCount, programs.data(), offset), "GetProgramList");

    IdList videoIds, audioIds;
    expect(detect.GetStreamList(0, &videoIds.count, nullptr, &audioIds.count, nullptr, offset),
           "GetStreamList");
    // The counts were filled by the statement before, so it does not matter in which order the
    // compiler evaluates the Sized calls and the other arguments.
    expect(detect.GetStreamList(0, &videoIds.count, videoIds.Sized(), &audioIds.count,
                                audioIds.Sized(), offset),
           "GetStreamList");
    uint32_t subtitleCount = 0;
    expect(detect.GetSubtitleList(&subtitleCount, nullptr, offset), "GetSubtitleList");
    std::vector<uint32_t> subtitles(subtitleCount);
    expect(detect.GetSubtitleList(&subtitleCount, subtitles.data(), offset), "GetSubtitleList");

    const TrackSelection selection{.m_nVideoId = videoIds.First(), .m_nAudioId = audioIds.First()};
    uint32_t language = 0;
    expect(detect.SelectTsStreams(&selection, offset, &video, &audioEx), "SelectTsStreams");
    // Each container gets both the transport and the Matroska selection. On the wrong one a method
    // has to refuse with a listed answer.
    expect(detect.SelectMatroskaTracks(&selection, 0, 0, &video, &audioEx, &language),
           "SelectMatroskaTracks");
    expect(detect.AnalyzeAtOffset(offset, &video, &audioEx), "AnalyzeAtOffset");
    expect(detect.GetDuration(&duration), "GetDuration");
    expect(detect.GetTimeInfo(&time), "GetTimeInfo");
  }

  const uint8_t selector[] = {20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  detector.Info()->SetParam(QXMDPARAM_LIMITS_SELECTOR, selector);
  for (int id = 0; id <= 32; ++id) {
    // Room for the largest fact; the camera data is asked for by its size.
    uint32_t cameraSize = 0;
    detector.Info()->GetInfo(QXMDINFO_CAMERA_DATA_SIZE, &cameraSize);
    // The camera size stays 0 if that fact is not available, and the buffer then falls back to the
    // size of VideoHeaders.
    std::vector<uint8_t> value(std::max<size_t>(sizeof(VideoHeaders), cameraSize));
    expect(detector.Info()->GetInfo(static_cast<QXMDINFO>(id), value.data()), "GetInfo");
  }
}

TEST(Surface, EveryMethodOnEveryFile) {
  const std::vector<Path> files = SampleFiles();
  // With no samples found the loop would not run once and the test would pass without testing
  // anything.
  ASSERT_FALSE(files.empty());
  for (const Path& file : files) {
    Detector detector;
    // The result is ignored on purpose of coverage: a file that is not recognised must still get
    // listed answers from each method.
    detector.Open(file);
    AskEverything(detector, file.string());
  }
}

TEST(Surface, EveryMethodOnFilesCutShort) {
  for (const Path& file : SampleFiles()) {
    const ByteVector content = LoadFile(file);
    // The cuts range from 16 bytes, too few for one transport packet, to a file that lacks only
    // its last byte.
    for (const size_t size :
         {size_t{16}, size_t{700}, size_t{5000}, content.size() / 2, content.size() - 1}) {
      Detector detector;
      detector.OpenBytes(Head(content, size));
      AskEverything(detector, file.string() + " cut to " + std::to_string(size));
    }
  }
}

}  // namespace
}  // namespace qx::test
