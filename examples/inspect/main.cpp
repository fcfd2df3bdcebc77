// inspect FILE...: prints what the module reports of each file.
//
// The smallest useful host: it uses the public header and the module's exports, nothing else.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qx/media_detect.h"
#include "qx/module.h"

namespace {

// Creates one detector object through the module's class factory and uses it for every path on the
// command line. Inspect opens a path, selects streams where the format asks for it, and only then
// has the video, audio and times printed, because those queries describe the file opened last and
// the streams selected in it. The name functions turn numeric types into text, with a fallback for
// values they do not list. The exit code is 0 if all files were recognised, 1 if one was not, and
// 2 for wrong usage or a failed setup.
const char* FormatName(QXFORMAT format) {
  switch (format) {
    case QXFORMAT_UNKNOWN: return "unknown";
    case QXFORMAT_MPEG1_PS: return "MPEG-1 program stream";
    case QXFORMAT_MPEG2_PS: return "MPEG-2 program stream";
    case QXFORMAT_VCD: return "Video CD";
    case QXFORMAT_SVCD: return "Super Video CD";
    case QXFORMAT_MPEG2_PS_MPEG4: return "MPEG-2 program stream with MPEG-4 video";
    case QXFORMAT_DVD_VIDEO: return "DVD-Video";
    case QXFORMAT_DVD_VR: return "DVD-VR";
    case QXFORMAT_MPEG2_TS: return "MPEG-2 transport stream";
    case QXFORMAT_ISOBMFF: return "ISO base media (MP4, QuickTime, 3GP)";
    case QXFORMAT_MPEG1_VIDEO_ES: return "MPEG-1 video elementary stream";
    case QXFORMAT_MPEG2_VIDEO_ES: return "MPEG-2 video elementary stream";
    case QXFORMAT_MPEG4_VIDEO_ES: return "MPEG-4 Part 2 video elementary stream";
    case QXFORMAT_DIRECTV_TS: return "DirecTV transport stream";
    case QXFORMAT_MATROSKA: return "Matroska";
    case QXFORMAT_H264_ES: return "H.264 elementary stream";
    case QXFORMAT_HEVC_ES: return "HEVC elementary stream";
    case QXFORMAT_XAVC: return "XAVC (ISO base media)";
    case QXFORMAT_DSF: return "DSF audio";
    case QXFORMAT_DSDIFF: return "DSDIFF audio";
    case QXFORMAT_WEBM: return "WebM";
    case QXFORMAT_MXF: return "MXF";
  }
  // Reached by a value without a case. As the switch has no default label, a compiler can warn
  // about an enumerator that was added without a name.
  return "unnamed format";
}

const char* VideoName(QXVIDEOTYPE type) {
  // The type's value is the index, so the order must follow the enumerators: 4 gives "H.264" and
  // 11 "HEVC". The "reserved" entry keeps place 5 filled, so that the names after it do not shift.
  constexpr const char* kNames[] = {"unknown",  "MPEG-1", "MPEG-2",  "MPEG-4 Part 2", "H.264",
                                    "reserved", "H.263",  "Cinepak", "JPEG",          "H.264 MVC",
                                    "VC-1",     "HEVC",   "PNG",     "VP9",           "ProRes",
                                    "v210",     "AV1"};
  // The limit comes from the table itself: with 17 names, 16 still gives "AV1" and 17 gives the
  // fallback instead of a read past the end.
  return type < std::size(kNames) ? kNames[type] : "unnamed codec";
}

const char* AudioName(QXAUDIOTYPE type) {
  // Indexed by value like the video names, but with a numbering of its own: 11 is "TrueHD" here. A
  // new name belongs at the end, at the place of its enumerator.
  constexpr const char* kNames[] = {"unknown",
                                    "MPEG-1 audio",
                                    "MPEG-2 audio",
                                    "AC-3",
                                    "PCM (big-endian)",
                                    "DTS",
                                    "AAC",
                                    "AMR",
                                    "PCM (little-endian)",
                                    "MP3",
                                    "Vorbis",
                                    "TrueHD",
                                    "DTS-HD",
                                    "E-AC-3",
                                    "FLAC",
                                    "IMA ADPCM",
                                    "DSD",
                                    "Opus"};
  return type < std::size(kNames) ? kNames[type] : "unnamed codec";
}

const char* ScanName(QXSCANTYPE scan) {
  switch (scan) {
    case QXSCANTYPE_PROGRESSIVE: return "progressive";
    case QXSCANTYPE_INTERLACED_TFF: return "interlaced, top field first";
    case QXSCANTYPE_INTERLACED_BFF: return "interlaced, bottom field first";
  }
  return "unnamed scan";
}

const char* HdrName(QXHDRTYPE type) {
  switch (type) {
    case QXHDRTYPE_SDR: return "SDR";
    case QXHDRTYPE_PQ: return "HDR10 (PQ)";
    case QXHDRTYPE_HLG: return "HLG";
  }
  return "unnamed";
}

// Times count units of 100 ns, so 15,000,000 becomes 1.5. The cast comes before the division to
// keep the fraction.
double Seconds(int64_t time) { return static_cast<double>(time) / 10'000'000; }

// Owns one reference to a COM object and gives it back at the end of the scope; null is allowed.
// It must not be copied, as both copies would release the same reference.
template <class Interface>
struct Releaser {
  Interface* object = nullptr;
  ~Releaser() {
    if (object) object->Release();
  }
};

// Joins the first count IDs, so {256, 257} with count 2 gives "256, 257". The count decides, not
// the size of the vector: ListStreams leaves one zero in an empty list, which with count 0 must
// read "none". The size is checked too, in case the count is larger.
std::string IdList(const std::vector<uint32_t>& ids, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(ids.size()); ++i) {
    text += (i ? ", " : "") + std::to_string(ids[i]);
  }
  return text.empty() ? "none" : text;
}

// The video and audio streams of a program (a PMT PID, or 0 for the first), a DirecTV stream or a
// Matroska file: listed once for the counts, then again into arrays of that size.
bool ListStreams(IMediaDetect5& detect, uint32_t program, std::vector<uint32_t>& videoIds,
                 int32_t& videoCount, std::vector<uint32_t>& audioIds, int32_t& audioCount) {
  if (FAILED(detect.GetStreamList(program, &videoCount, nullptr, &audioCount, nullptr, 0))) {
    return false;
  }
  // At least one element each, so that data() is not null for a kind of stream that the file
  // lacks; null arrays are how the call above asks for counts alone. Callers must therefore go by
  // the counts.
  videoIds.assign(std::max(videoCount, 1), 0);
  audioIds.assign(std::max(audioCount, 1), 0);
  return SUCCEEDED(
      detect.GetStreamList(program, &videoCount, videoIds.data(), &audioCount, audioIds.data(), 0));
}

void PrintPrograms(IMediaDetect5& detect) {
  uint32_t count = 0;
  if (FAILED(detect.GetProgramList(&count, nullptr, 0)) || count == 0) return;
  std::vector<uint32_t> pmtPids(count);
  if (FAILED(detect.GetProgramList(&count, pmtPids.data(), 0))) return;
  // The second call may write count again, so the loop is also held to the size of the array
  // allocated from the first.
  for (uint32_t i = 0; i < count && i < pmtPids.size(); ++i) {
    std::vector<uint32_t> videoIds, audioIds;
    int32_t videoCount = 0, audioCount = 0;
    // A program whose streams cannot be listed is left out, and the others are still printed.
    if (!ListStreams(detect, pmtPids[i], videoIds, videoCount, audioIds, audioCount)) continue;
    std::printf("  program:  PMT PID %" PRIu32 ", video PIDs %s, audio PIDs %s\n", pmtPids[i],
                IdList(videoIds, videoCount).c_str(), IdList(audioIds, audioCount).c_str());
  }
}

// Transport streams, DirecTV and Matroska files describe their streams once some are selected: the
// first video and the first audio stream here.
void SelectFirstStreams(IMediaDetect5& detect, QXFORMAT format) {
  const bool matroska = format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM;
  if (format == QXFORMAT_MPEG2_TS) PrintPrograms(detect);
  std::vector<uint32_t> videoIds, audioIds;
  int32_t videoCount = 0, audioCount = 0;
  // Without a list nothing is selected, and Inspect still goes on to the video, audio and times.
  if (!ListStreams(detect, 0, videoIds, videoCount, audioIds, audioCount)) return;
  const char* unit = matroska ? "tracks" : format == QXFORMAT_DIRECTV_TS ? "SCIDs" : "PIDs";
  std::printf("  streams:  video %s %s, audio %s %s\n", unit, IdList(videoIds, videoCount).c_str(),
              unit, IdList(audioIds, audioCount).c_str());
  if (matroska) {
    uint32_t subtitleCount = 0;
    if (SUCCEEDED(detect.GetSubtitleList(&subtitleCount, nullptr, 0)) && subtitleCount > 0) {
      std::vector<uint32_t> subtitles(subtitleCount);
      if (SUCCEEDED(detect.GetSubtitleList(&subtitleCount, subtitles.data(), 0))) {
        std::printf("            subtitle tracks %s\n",
                    IdList(subtitles, static_cast<int32_t>(subtitleCount)).c_str());
      }
    }
  }
  // An ID of 0 stands for a kind of stream that the file does not have.
  const TrackSelection first{.m_nVideoId = videoCount > 0 ? videoIds[0] : 0,
                             .m_nAudioId = audioCount > 0 ? audioIds[0] : 0};
  if (matroska) {
    detect.SelectMatroskaTracks(&first, 0, 0, nullptr, nullptr, nullptr);
  } else {
    // Serves DirecTV as well: its SCIDs travel in the same two fields as the PIDs.
    detect.SelectTsStreams(&first, 0, nullptr, nullptr);
  }
}

void PrintVideo(IMediaDetect5& detect, IMediaDetectInfo& info) {
  VideoInfo video{};
  // Compared with S_OK rather than tested with SUCCEEDED, so another success code such as S_FALSE
  // also counts as not described.
  if (detect.GetVideoInfoEx(&video) != S_OK) {
    std::printf("  video:    none described\n");
    return;
  }
  std::printf("  video:    %s, %" PRIu32 " x %" PRIu32 ", %.3f frames/s, aspect %" PRIu32
              ":%" PRIu32 ", %s\n",
              VideoName(video.m_nType), video.m_nWidth, video.m_nHeight, video.m_fFrameRate,
              video.m_nAspectX, video.m_nAspectY, ScanName(video.m_nScanType));
  uint64_t bitRate = 0;
  // The key settles what the pointer must refer to: a uint64_t here, an HdrInfo below. A rate of 0
  // prints no line.
  if (info.GetInfo(QXMDINFO_VIDEO_BITRATE, &bitRate) == S_OK && bitRate != 0) {
    std::printf("            %" PRIu64 " bit/s\n", bitRate);
  }
  HdrInfo hdr{};
  if (info.GetInfo(QXMDINFO_HDR_METADATA, &hdr) == S_OK) {
    std::printf("            %s, %" PRIu32 " bits", HdrName(hdr.m_nHdrType), hdr.m_nBitDepth);
    // The two light levels are printed only if the flag says that they are present; the line ends
    // after them in both cases.
    if (hdr.m_bContentLightLevel) {
      std::printf(", MaxCLL %u, MaxFALL %u", hdr.m_nMaxCll, hdr.m_nMaxFall);
    }
    std::printf("\n");
  }
}

void PrintAudio(IMediaDetect5& detect) {
  AudioInfo audio{};
  if (detect.GetAudioInfo(&audio) != S_OK) {
    std::printf("  audio:    none described\n");
    return;
  }
  std::printf("  audio:    %s, %" PRIu32 " channels, %" PRIu32 " Hz, %" PRIu32 " bits, %" PRIu32
              " bit/s\n",
              AudioName(audio.m_nType), audio.m_nChannels, audio.m_nSampleRate,
              audio.m_nBitsPerSample, audio.m_nBitRate);
  ChannelLayout layout{};
  if (detect.GetChannelLayout(&layout) == S_OK) {
    std::printf("            speakers 0x%" PRIX32 "%s\n", layout.m_dwChannelMask,
                layout.m_bLfe ? ", with LFE" : "");
  }
}

void PrintTimes(IMediaDetect5& detect) {
  int64_t duration = 0;
  // Duration and time range are asked for separately, so a file may show one without the other.
  if (detect.GetDuration(&duration) == S_OK) {
    std::printf("  duration: %.3f s\n", Seconds(duration));
  }
  TimeInfo time{};
  if (detect.GetTimeInfo(&time) != S_OK) return;
  std::printf("  start:    %.3f s\n", Seconds(time.m_rtStart));
  // A stream that was not found has no end.
  VideoInfo video{};
  if (detect.GetVideoInfo(&video) == S_OK && time.m_rtVideoEnd > 0) {
    std::printf("            video %.3f to %.3f s\n", Seconds(time.m_rtVideoStart),
                Seconds(time.m_rtVideoEnd));
  }
  AudioInfo audio{};
  if (detect.GetAudioInfo(&audio) == S_OK && time.m_rtAudioEnd > 0) {
    std::printf("            audio %.3f to %.3f s\n", Seconds(time.m_rtAudioStart),
                Seconds(time.m_rtAudioEnd));
  }
}

// Answers whether the file was recognised.
bool Inspect(IMediaDetect5& detect, IMediaDetectInfo& info, const char* path) {
  std::printf("%s\n", path);
  std::error_code error;
  // With the error_code overload a path that cannot be examined gives false instead of an
  // exception. Folders end here too.
  if (!std::filesystem::is_regular_file(path, error)) {
    std::printf("  no such file\n");
    return false;
  }
  QXFORMAT format = QXFORMAT_UNKNOWN;
  // A failed call and a successful one that leaves the format unknown get different messages, but
  // both count as not recognised.
  if (FAILED(detect.OpenA(path, &format))) {
    std::printf("  cannot be opened (is the path too long?)\n");
    return false;
  }
  if (format == QXFORMAT_UNKNOWN) {
    std::printf("  not a media file that the module recognises\n");
    return false;
  }
  std::printf("  format:   %s\n", FormatName(format));
  if (format == QXFORMAT_MPEG2_TS || format == QXFORMAT_DIRECTV_TS || format == QXFORMAT_MATROSKA ||
      format == QXFORMAT_WEBM) {
    SelectFirstStreams(detect, format);
  }
  PrintVideo(detect, info);
  PrintAudio(detect);
  PrintTimes(detect);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inspect FILE...\n");
    return 2;
  }
  // The module lies beside this program.
  std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
  // A bare "inspect" has no parent path, so the current folder is used; "bin/inspect" gives "bin".
  if (folder.empty()) folder = ".";
  const std::string modulePath = (folder / kQXModuleFileName).string();
  // Declared before the holders below because locals are destroyed in reverse order: their Release
  // calls run while the module object still exists.
  const QXModule module(modulePath.c_str());
  void* object = nullptr;
  if (module.GetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object) != S_OK) {
    std::fprintf(stderr, "inspect: %s serves no class factory\n", modulePath.c_str());
    return 2;
  }
  // Takes over the reference before object is reused for the next result.
  const Releaser<IClassFactory> factory{static_cast<IClassFactory*>(object)};
  if (factory.object->CreateInstance(nullptr, IID_IMediaDetect5, &object) != S_OK) {
    std::fprintf(stderr, "inspect: the module cannot create its class\n");
    return 2;
  }
  const Releaser<IMediaDetect5> detect{static_cast<IMediaDetect5*>(object)};
  // QueryInterface adds a reference of its own, so this second interface needs its own holder.
  if (detect.object->QueryInterface(IID_IMediaDetectInfo, &object) != S_OK) {
    std::fprintf(stderr, "inspect: the class lacks IMediaDetectInfo\n");
    return 2;
  }
  const Releaser<IMediaDetectInfo> info{static_cast<IMediaDetectInfo*>(object)};

  bool allRecognised = true;
  for (int i = 1; i < argc; ++i) {
    // Inspect stands on the left of && so that it runs for every file, even after one was not
    // recognised.
    allRecognised = Inspect(*detect.object, *info.object, argv[i]) && allRecognised;
  }
  return allRecognised ? 0 : 1;
}
