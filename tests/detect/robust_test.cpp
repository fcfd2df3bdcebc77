// The object under faults that a damaged file alone does not show: a file that shrinks between
// calls, and methods called in any order and with null pointers. After each, the same object must
// describe a good file as a new one does.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <system_error>
#include <vector>

#include "support/detector.h"

namespace qx::test {
namespace {

/// One small real file of each container.
constexpr std::array kMedia{
    "transport/h264_aac.ts",           "program/mpeg2.mpg", "iso/h264_aac.mp4",
    "matroska/vp9_opus.webm",          "mxf/mpeg2.mxf",     "es/mpeg2_interlaced.m2v",
    "matroska/h264_aac_subtitles.mkv",
};

/// What a host sees of a file: the format and the first video and audio records.
struct Seen {
  QXFORMAT format = QXFORMAT_UNKNOWN;
  std::optional<VideoInfo> video;
  std::optional<AudioInfo> audio;
  std::optional<int64_t> duration;

  bool operator==(const Seen& other) const {
    // Records are compared byte by byte, padding and reserved fields included, so the comparison
    // also fails if a record carries leftovers in bytes that no field names. When both are empty,
    // !a ends the test before either is dereferenced.
    const auto same = [](const auto& a, const auto& b) {
      return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(*a)) == 0);
    };
    return format == other.format && same(video, other.video) && same(audio, other.audio) &&
           duration == other.duration;
  }
};

// Selecting has to come between opening and reading, because a transport stream has no times
// before a select. Its result is not checked here: a failure counts only if the two objects being
// compared differ in what they then report.
Seen Look(Detector& detector, std::string_view name) {
  Seen seen;
  seen.format = detector.OpenMedia(name);
  detector.SelectFirstStreams();
  seen.video = detector.Video();
  seen.audio = detector.Audio();
  seen.duration = detector.Duration();
  return seen;
}

// The object lives for this one file, so nothing from an earlier file or call can colour the
// expected values.
Seen LookFresh(std::string_view name) {
  Detector detector;
  return Look(detector, name);
}

/// The object describes every file as a new object does.
void ExpectStillUsable(Detector& detector) {
  // Two containers are opened in turn on the used object, so it must recover from the fault and
  // then also from the change of format.
  for (const char* name : {"transport/h264_aac.ts", "iso/h264_aac.mp4"}) {
    SCOPED_TRACE(name);
    const Seen expected = LookFresh(name);
    // Without this check, two objects that both failed to open the file would compare equal and
    // the test would pass. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(expected.format, QXFORMAT_UNKNOWN);
    EXPECT_TRUE(Look(detector, name) == expected);
  }
}

/// The calls that read what Open found, each with its argument present or null.
void ReadEverything(Detector& detector) {
  // Results are dropped throughout, because the file may be cut or gone by now and a failure is a
  // fair answer. What counts is that each call returns.
  detector.SelectFirstStreams();
  detector.Time();
  detector.Duration();
  detector.Video();
  detector.Audio();
  uint32_t count = 0;
  detector->GetProgramList(&count, nullptr, 0);
  detector->GetSubtitleList(&count, nullptr, 0);
  // Every fact, into room for the largest record; the camera data is as long as it says.
  std::vector<uint64_t> room(sizeof(VideoHeaders) / 8 + 1);
  // The loop runs one past the last id it names, so an id just outside that range is asked too.
  // Camera data is left out because its length comes from the file and could exceed the fixed
  // room.
  for (int32_t id = 0; id <= QXMDINFO_DISPLAY_ASPECT + 1; ++id) {
    if (id != QXMDINFO_CAMERA_DATA)
      detector.Info()->GetInfo(static_cast<QXMDINFO>(id), room.data());
  }
}

TEST(Robustness, FileThatShrinksOrGoesBetweenCalls) {
  // Marks the case where the file is deleted; no real file has this size.
  constexpr uint64_t kRemoved = UINT64_MAX;
  for (const char* name : kMedia) {
    const ByteVector content = LoadMedia(name);
    for (const uint64_t size :
         {uint64_t{0}, uint64_t{188 * 3}, uint64_t{content.size() / 2}, kRemoved}) {
      SCOPED_TRACE(testing::Message() << name << " cut to " << size);
      Detector detector;
      const TempFile file(content);
      // The file is opened whole and damaged only afterwards, so the object already holds offsets
      // and tables that point at data no longer there. A file cut before Open would not test that.
      ASSERT_NE(detector.Open(file.path()), QXFORMAT_UNKNOWN);

      std::error_code error;
      if (size == kRemoved) {
        std::filesystem::remove(file.path(), error);
      } else {
        std::filesystem::resize_file(file.path(), size, error);
      }
      // The error_code overloads report instead of throwing. If the cut did not happen, the reads
      // below would run on an intact file and prove nothing, so the test stops here.
      ASSERT_FALSE(error) << error.message();
      ReadEverything(detector);
      ExpectStillUsable(detector);
    }
  }
}

/// One call of the interface, and whether it must fail.
struct Call {
  const char* name;
  std::function<HRESULT(Detector&)> call;
  // False accepts whatever the call answers, since that depends on which file is open, if one is.
  // It does not mean that the call must succeed.
  bool mustFail = false;
};

// The targets are static because the lambdas capture nothing and run long after this function has
// returned. The calls overwrite one another's results, which is harmless as only the HRESULT is
// looked at.
std::vector<Call> Calls() {
  static VideoInfo video;
  static AudioInfo audio;
  static AudioInfoEx audioEx;
  static TimeInfo time;
  static MpegAudioMode mode;
  static ChannelLayout layout;
  static int64_t duration;
  static uint32_t count, ids[64], language;
  static int32_t videoCount, audioCount;
  static QXFORMAT format;
  // These are the video and audio PIDs of transport/h264_aac.ts. In the other containers the same
  // ids are simply a selection that may match nothing.
  static const TrackSelection selection{.m_nVideoId = 0x100, .m_nAudioId = 0x101};
  return {
      {"GetVideoInfo", [](Detector& d) { return d->GetVideoInfo(&video); }},
      {"GetVideoInfo(null)", [](Detector& d) { return d->GetVideoInfo(nullptr); }, true},
      {"GetVideoInfoEx", [](Detector& d) { return d->GetVideoInfoEx(&video); }},
      {"GetVideoInfoEx(null)", [](Detector& d) { return d->GetVideoInfoEx(nullptr); }, true},
      {"GetAudioInfo", [](Detector& d) { return d->GetAudioInfo(&audio); }},
      {"GetAudioInfo(null)", [](Detector& d) { return d->GetAudioInfo(nullptr); }, true},
      {"GetMpegAudioMode", [](Detector& d) { return d->GetMpegAudioMode(&mode); }},
      {"GetMpegAudioMode(null)", [](Detector& d) { return d->GetMpegAudioMode(nullptr); }, true},
      {"GetChannelLayout(null)", [](Detector& d) { return d->GetChannelLayout(nullptr); }, true},
      {"GetChannelLayout", [](Detector& d) { return d->GetChannelLayout(&layout); }},
      {"GetTimeInfo", [](Detector& d) { return d->GetTimeInfo(&time); }},
      {"GetTimeInfo(null)", [](Detector& d) { return d->GetTimeInfo(nullptr); }, true},
      {"GetDuration", [](Detector& d) { return d->GetDuration(&duration); }},
      {"GetDuration(null)", [](Detector& d) { return d->GetDuration(nullptr); }, true},
      {"Open(null)", [](Detector& d) { return d->Open(nullptr, &format); }, true},
      {"Open(, null)",
       [](Detector& d) { return d->Open(Wide(MediaPath("iso/h264_aac.mp4")).c_str(), nullptr); },
       true},
      {"OpenA(null)", [](Detector& d) { return d->OpenA(nullptr, &format); }, true},
      {"GetProgramList", [](Detector& d) { return d->GetProgramList(&count, ids, 0); }},
      {
          "GetProgramList(null)",
          [](Detector& d) { return d->GetProgramList(nullptr, nullptr, 0); },
      },
      {"GetProgramList(far)", [](Detector& d) { return d->GetProgramList(&count, ids, -1); }},
      {"GetStreamList(counts)",
       [](Detector& d) {
         return d->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0);
       }},
      {"GetStreamList(null)",
       [](Detector& d) { return d->GetStreamList(0, nullptr, nullptr, nullptr, nullptr, 0); },
       true},
      {"GetSubtitleList(null)", [](Detector& d) { return d->GetSubtitleList(nullptr, ids, 0); },
       true},
      {"SelectTsStreams",
       [](Detector& d) { return d->SelectTsStreams(&selection, 0, &video, &audioEx); }},
      {"SelectTsStreams(null)",
       [](Detector& d) { return d->SelectTsStreams(nullptr, 0, nullptr, nullptr); }, true},
      {"SelectMatroskaTracks",
       [](Detector& d) {
         // The lambda hides no lasting pointer: the selection lives until the call returns.
         const TrackSelection tracks{.m_nVideoId = 1, .m_nAudioId = 2};
         return d->SelectMatroskaTracks(&tracks, 3, 0, &video, &audioEx, &language);
       }},
      {"SelectMatroskaTracks(null)",
       [](Detector& d) {
         return d->SelectMatroskaTracks(nullptr, 0, 0, nullptr, nullptr, nullptr);
       },
       true},
      {"AnalyzeAtOffset", [](Detector& d) { return d->AnalyzeAtOffset(0, &video, &audioEx); }},
      {"AnalyzeAtOffset(far)",
       [](Detector& d) { return d->AnalyzeAtOffset(INT64_MAX, nullptr, nullptr); }},
      {"GetInfo(null)",
       [](Detector& d) { return d.Info()->GetInfo(QXMDINFO_HDR_METADATA, nullptr); }, true},
      {"SetParam(null)",
       [](Detector& d) { return d.Info()->SetParam(QXMDPARAM_PROBE_HINT, nullptr); }, true},
      {"SaveBitmapEx(null)", [](Detector& d) { return d->SaveBitmapEx(nullptr, 0, 4, 4, nullptr); },
       true},
  };
}

TEST(Robustness, MethodsInAnyOrderAndWithNullPointers) {
  std::vector<Call> calls = Calls();
  // A fixed seed gives the same orders on each run with the same standard library, so a failure
  // can be repeated. Adding a call or a file changes the orders that follow.
  std::mt19937 random(20261229);
  std::vector<const char*> opened{nullptr};  // First a new object, with no file.
  opened.insert(opened.end(), kMedia.begin(), kMedia.end());
  for (const char* name : opened) {
    // Seven files and the empty object, three orders each, make 24 objects. The list is shuffled
    // in place and the generator runs on, so each pass gets a new order.
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(testing::Message() << (name ? name : "no file") << ", order " << order);
      Detector detector;
      if (name) ASSERT_NE(detector.OpenMedia(name), QXFORMAT_UNKNOWN);
      std::ranges::shuffle(calls, random);
      // All calls go to one object without reopening the file between them, so each meets the
      // state that the earlier ones left, including failed opens and selections.
      for (const Call& call : calls) {
        const HRESULT result = call.call(detector);
        if (call.mustFail) EXPECT_TRUE(FAILED(result)) << call.name;
      }
      // For the first entry this is also the check that calls made before the first Open do no
      // lasting harm.
      ExpectStillUsable(detector);
    }
  }
}

}  // namespace
}  // namespace qx::test
