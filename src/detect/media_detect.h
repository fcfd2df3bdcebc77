// QXMediaDetect, the one class of the module.
//
// The class is spread over files by concern. The generic road of each request lives in the files
// named after it: open.cpp, times.cpp, stream_lists.cpp (the per-format methods),
// stream_records.cpp (from StreamInfo to the result records), info.cpp and limits.cpp
// (IMediaDetectInfo), bitmap.cpp, protect_info.cpp, time_table.cpp, and exports.cpp for the
// module. What is particular to one container lives in the file of that container, behind the
// member functions declared under "Format seams" below:
//
//   program_stream.cpp      MPEG-1 and MPEG-2 program streams
//   transport_stream.cpp    MPEG-2 transport streams
//   directv.cpp             DirecTV transport
//   iso_media.cpp           MP4, QuickTime, 3GP and XAVC
//   matroska.cpp            Matroska and WebM
//   mxf.cpp                 MXF
//   dsd.cpp                 DSF and DSDIFF
//   time_table_builder.cpp  the worker of ITimeTableInfo
//
// Each seam states what it must do; until its container is supported it answers "nothing found".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/demux.h"
#include "base/file_input_stream.h"
#include "base/stream_info.h"
#include "detect/result_records.h"
#include "platform/unknown.h"
#include "platform/wide_string.h"
#include "probe/probe.h"
#include "qx/media_detect.h"

namespace qx {

struct Mp4Box;

/// Frees an ISO media box tree; defined with the box reader's use in iso_media.cpp.
struct Mp4BoxTreeDeleter {
  void operator()(Mp4Box* tree) const;
};
using Mp4BoxTree = std::unique_ptr<Mp4Box, Mp4BoxTreeDeleter>;

class TimeTableWorker;

/// Stops and frees the time-table worker; defined in time_table_builder.cpp.
struct TimeTableWorkerDeleter {
  void operator()(TimeTableWorker* worker) const;
};

/// The default of the limits selector: its size field reads 56, and nothing is selected.
inline constexpr LimitsSelector kNoLimitsSelector{.m_cbSize = 56};

/// The frame rate that a measured one stands for: 29.976 is 29.97, 31 stays 31.
double SnapReportedFrameRate(double fps);

/// The kind of AAC of an audio object type (ISO/IEC 14496-3 1.5.1.1): LC, HE (SBR) or other.
QXAACKIND AacKindOf(uint32_t audioObjectType);

class QXMediaDetect final
    : public ComObject<IGetProtectInfo, ITimeTableInfo, IMediaDetect5, IMediaDetectInfo> {
 public:
  static constexpr const WCHAR* kName = QX_WIDE("Vornhaven Mpeg Detect Library");

  /// The creation function of the class factory's template.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) noexcept;

  explicit QXMediaDetect(IUnknown* outer);
  ~QXMediaDetect() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IGetProtectInfo (protect_info.cpp).
  HRESULT STDMETHODCALLTYPE GetProtectInfoA(const char* path, uint32_t* a, uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE GetProtectInfo2A(const char* path, uint32_t* a, uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE GetProtectInfo(const WCHAR* path, uint32_t* a, uint32_t* b) override;
  HRESULT STDMETHODCALLTYPE GetProtectInfo2(const WCHAR* path, uint32_t* a, uint32_t* b) override;

  // ITimeTableInfo (time_table.cpp).
  HRESULT STDMETHODCALLTYPE Start(const WCHAR* path, TimeTableCallback callback,
                                  void* context) override;
  HRESULT STDMETHODCALLTYPE GetProgress(uint32_t* percent) override;
  HRESULT STDMETHODCALLTYPE Stop() override;

  // IMediaDetect5.
  HRESULT STDMETHODCALLTYPE OpenA(const char* path, QXFORMAT* format) override;
  HRESULT STDMETHODCALLTYPE GetDuration(int64_t* duration) override;
  HRESULT STDMETHODCALLTYPE GetTimeInfo(TimeInfo* info) override;
  HRESULT STDMETHODCALLTYPE GetVideoInfo(VideoInfo* info) override;
  HRESULT STDMETHODCALLTYPE GetAudioInfo(AudioInfo* info) override;
  HRESULT STDMETHODCALLTYPE GetMpegAudioMode(MpegAudioMode* mode) override;
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveBitmapA(const void* pixels, uint32_t width, uint32_t height,
                                        const char* path) override;
  HRESULT STDMETHODCALLTYPE Open(const WCHAR* path, QXFORMAT* format) override;
  HRESULT STDMETHODCALLTYPE GetVideoInfoEx(VideoInfo* info) override;
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveBitmapEx(const void* pixels, uint32_t pixelFormat, int32_t width,
                                         int32_t height, const WCHAR* path) override;
  HRESULT STDMETHODCALLTYPE GetChannelLayout(ChannelLayout* layout) override;
  HRESULT STDMETHODCALLTYPE GetProgramList(uint32_t* count, uint32_t* pmtPids,
                                           int64_t offset) override;
  HRESULT STDMETHODCALLTYPE GetStreamList(uint32_t program, int32_t* videoCount, uint32_t* videoIds,
                                          int32_t* audioCount, uint32_t* audioIds,
                                          int64_t offset) override;
  HRESULT STDMETHODCALLTYPE SelectTsStreams(const TrackSelection* selection, int64_t offset,
                                            VideoInfo* video, AudioInfoEx* audio) override;
  HRESULT STDMETHODCALLTYPE AnalyzeAtOffset(int64_t offset, VideoInfo* video,
                                            AudioInfoEx* audio) override;
  HRESULT STDMETHODCALLTYPE SelectMatroskaTracks(const TrackSelection* selection,
                                                 uint32_t subtitleTrack, uint64_t unused,
                                                 VideoInfo* video, AudioInfoEx* audio,
                                                 uint32_t* subtitleLanguage) override;
  HRESULT STDMETHODCALLTYPE GetSubtitleList(uint32_t* count, uint32_t* trackNumbers,
                                            int64_t offset) override;

  // IMediaDetectInfo (info.cpp).
  HRESULT STDMETHODCALLTYPE SetParam(QXMDPARAM id, const void* value) override;
  HRESULT STDMETHODCALLTYPE GetInfo(QXMDINFO id, void* value) override;

 private:
  // Drops every result and kept demultiplexer, and the limits selector. The path, the format, the
  // parse offset, the host's settings and the facts that Open itself restores stay.
  void Reset();

  // The road of Open (open.cpp).
  void OpenStreams(InputStream& stream, QXPROBEFORMAT probe, QXFORMAT* format);
  void ParseWithDemux(InputStream& stream, CPDemux& demux, QXPROBEFORMAT probe, QXFORMAT* format);
  void TakeOpenedVideo(InputStream& stream, CPDemux& demux, StreamInfo& video, QXPROBEFORMAT probe,
                       QXFORMAT* format);
  void TakeOpenedAudio(StreamInfo& audio);
  void TakeVideoScanType(InputStream& stream, StreamInfo& video, QXPROBEFORMAT probe);
  void TakeSpherical(const StreamInfo& video);
  void TakeSpatial(const StreamInfo& audio);

  // The result records of the select methods and the open road (stream_records.cpp).
  // A new video record with what the select methods copy unchanged: frame rate, aspect, size and
  // bit rate, and the display aspect.
  VideoInfo& StartVideoInfo(const StreamInfo& video);
  bool FillVideoInfo(InputStream* stream, StreamInfo* video);
  bool FillAudioInfo(InputStream* stream, StreamInfo* audio);
  void FillChannelLayout(const StreamInfo* audio);
  bool FillHdrInfo(const VideoColourInfo* colour);
  void FillVideoHeaders(const StreamInfo& video);
  void FillMpegAudioMode(const StreamInfo& audio);
  void TakeFirstHdrInfo(const StreamList& streams);
  // After the walk of a select method: an AudioInfo for an audio stream that got an AudioInfoEx.
  void ShareSelectedAudio();
  // The caller's records of a select method, from the object's. An audio stream with only an
  // AudioInfo (PCM, IMA ADPCM, FLAC) gives its 28 bytes and a zero tail.
  void CopySelection(VideoInfo* video, AudioInfoEx* audio) const;
  void AnalyzeProgramVideo(InputStream& stream, CPDemux& demux, const StreamInfo& video);

  // Time records (times.cpp).
  bool BuildStoredTimeInfo();
  bool BuildFileTimeInfo();

  // The limits check of GetInfo (limits.cpp).
  HRESULT CheckLimits(uint32_t mode, uint8_t* result) const;

  // The stream on m_wszPath that the per-format methods read, sought to `offset`.
  std::unique_ptr<MSFileInputStream> OpenPathAt(int64_t offset) const;

  // time_table_builder.cpp: the worker that builds a time table into the host's store. Start stops
  // a running worker first, and answers whether a new one runs, which then calls back once. The
  // worker follows m_bDisableTimeTable.
  bool StartTimeTableWorker(const WCHAR* path, QXPROBEFORMAT probe, TimeTableCallback callback,
                            void* context);
  uint32_t GetTimeTableProgress() const;
  // Cancels a running worker and waits for its callback to return.
  void StopTimeTableWorker();

  // Format seams. Each is defined in the file of its container (see the top of this header).

  // program_stream.cpp: an M1Demux for probe codes 1 and 3, an M2Demux for 2 and 4 to 7.
  std::unique_ptr<CPDemux> CreateProgramDemux(QXPROBEFORMAT probe);
  // The field order and repeated fields of MPEG-2 video in a program stream: writes
  // m_pVideoInfo->m_nScanType when it can tell, and m_nPulldownMode.
  bool ScanMpeg2PictureStructure(InputStream& stream);
  // The video record of a bare MPEG-1 or MPEG-2 video stream, from its first sequence headers,
  // with the field order of an interlaced one. Nothing calls it yet.
  bool ReadMpegVideoElementaryInfo(InputStream& stream);
  // The time record of a program stream of m_nFormat, from scans of the head and the tail.
  std::optional<TimeInfo> BuildProgramStreamTime(MSFileInputStream& stream);

  // iso_media.cpp: the M4Demux of probe code 9.
  std::unique_ptr<CPDemux> CreateIsoDemux();
  // After the stream walk of Open: the ISO media facts, MVC parameter sets and the XAVC promotion.
  void TakeIsoMediaFacts(CPDemux& demux, QXFORMAT* format);
  // Field-order scans of the video track; each writes m_pVideoInfo->m_nScanType when it can tell.
  bool ScanH264FieldOrder(InputStream& stream);
  bool ScanMp4Mpeg2FieldOrder(InputStream& stream);
  bool ScanMpeg4FieldOrder(InputStream& stream);
  // The time record of an ISO media file, from the box tree (kept in m_pMp4BoxTree).
  std::optional<TimeInfo> BuildIsoMediaTime();

  // mxf.cpp: the MXFDemux of probe code 21, and the time record that Open keeps for it.
  std::unique_ptr<CPDemux> CreateMxfDemux();
  void TakeMxfTime(CPDemux& demux);

  // dsd.cpp: the audio and time records of a DSF or DSDIFF file; false when its properties
  // cannot be read, which makes the file unrecognised.
  bool OpenDsd(InputStream& stream, QXPROBEFORMAT probe);

  // transport_stream.cpp: m_pTsDemux, built by a TSDemux that parsed from `offset` without a
  // stream list; null when it could not parse.
  std::unique_ptr<CPDemux> CreateTsProgramTables(InputStream& stream);
  HRESULT ListTsPrograms(uint32_t* count, uint32_t* pmtPids);
  HRESULT ListTsStreams(uint32_t program, int32_t* videoCount, uint32_t* videoIds,
                        int32_t* audioCount, uint32_t* audioIds);
  // Parses the selected streams into `streams`; keeps the demultiplexer in m_pTsDemux and sets the
  // transport facts. E_FAIL when it cannot parse.
  HRESULT ParseTsSelection(InputStream& stream, const TrackSelection& selection,
                           StreamList& streams);
  // The time of the first key picture, in 100 ns, from m_pTsDemux.
  int64_t FindTsKeyFramePts(InputStream& stream);
  std::optional<TimeInfo> BuildTsTime();

  // directv.cpp: the same for DirecTV, in m_pDirecTvParser.
  std::unique_ptr<CPDemux> CreateDirecTvTables(InputStream& stream);
  HRESULT ListDirecTvStreams(int32_t* videoCount, uint32_t* videoIds, int32_t* audioCount,
                             uint32_t* audioIds);
  HRESULT ParseDirecTvSelection(InputStream& stream, const TrackSelection& selection,
                                StreamList& streams);
  std::optional<TimeInfo> BuildDirecTvTime();

  // matroska.cpp: the MKVDemux kept in m_pMkvDemux.
  std::unique_ptr<CPDemux> CreateMatroskaTracks(InputStream& stream);
  // Any of the outputs may be null; the counts say which lists are asked for.
  HRESULT ListMatroskaTracks(int32_t* videoCount, uint32_t* videoIds, int32_t* audioCount,
                             uint32_t* audioIds, uint32_t* subtitleCount, uint32_t* subtitleIds);
  // Parses the selected tracks into `streams`, keeps the demultiplexer and sets m_bHdr,
  // m_nPulldownMode and m_fMaxKeyFrameInterval. E_FAIL when it cannot parse.
  HRESULT ParseMatroskaSelection(InputStream& stream, const TrackSelection& selection,
                                 StreamList& streams);
  std::optional<TimeInfo> BuildMatroskaTime();
  // The segment duration in 100 ns; nothing without a kept demultiplexer.
  std::optional<int64_t> GetMatroskaDuration();

  // The object's state. Fields named after the records that the getters copy.
  WideString m_wszPath;
  QXFORMAT m_nFormat = QXFORMAT_UNKNOWN;

  std::unique_ptr<TimeInfo> m_pTimeInfo;
  std::unique_ptr<VideoInfo> m_pVideoInfo;
  std::unique_ptr<AudioInfo> m_pAudioInfo;
  std::unique_ptr<AudioInfoEx> m_pAudioInfoEx;
  std::unique_ptr<MpegAudioMode> m_pMpegAudioMode;
  std::unique_ptr<ChannelLayout> m_pChannelLayout;
  Mp4BoxTree m_pMp4BoxTree;
  // What the demultiplexer measured on that tree, so that the time record need not walk the
  // fragments again.
  std::optional<int64_t> m_nIsoVideoDuration;
  std::optional<int64_t> m_nIsoAudioDuration;

  // Kept between calls of the per-format methods: each holds the concrete demultiplexer of its
  // name, so its container's file may cast it.
  std::unique_ptr<CPDemux> m_pTsDemux;
  std::unique_ptr<CPDemux> m_pMkvDemux;
  std::unique_ptr<CPDemux> m_pDirecTvParser;
  int64_t m_llParseOffset = -1;  // Where the kept demultiplexer parsed; -1 for none.

  std::unique_ptr<VideoHeaderParts> m_pVideoHeaders;
  std::unique_ptr<VideoHeaders> m_pMvcTsHeaders;
  std::unique_ptr<VideoHeaders> m_pMvcMp4Headers;

  bool m_bXvYcc = false;
  int64_t m_ptsFirstVideo = kNoTime;
  uint32_t m_nInterlaceMode = 0;
  bool m_bCpgdUuid = false;
  bool m_bHdr = false;
  bool m_bCameraMetadata = false;
  bool m_bHasVideo = false;
  bool m_bHasAudio = false;
  QXROTATION m_nRotation = QXROTATION_NONE;
  bool m_bMoovBeforeMdat = false;
  bool m_bTsRegistrationDescriptor = false;
  SYSTEMTIME m_stCreationTime{};
  ByteVector m_pCameraData;  // Its size is the camera data size.
  QXAACKIND m_nAacKind = QXAACKIND_LC;
  QXPULLDOWN m_nPulldownMode = QXPULLDOWN_NONE;

  // The host's settings.
  uint32_t m_nProbeHint = 0;
  bool m_bReportMvc = false;
  bool m_bDisableTimeTable = false;
  LimitsSelector m_limits = kNoLimitsSelector;

  uint32_t m_nVideoLevel = 0;  // For the limits check: H.264 level, HEVC level / 3, AV1 level.
  bool m_bSphericalVideoValid = false;
  SphericalVideoInfo m_spherical;
  bool m_bSpatialAudioValid = false;
  SpatialAudioInfo m_spatial;
  bool m_bHdrInfoValid = false;
  HdrInfo m_hdr;
  uint64_t m_nVideoBitRate = 0;
  float m_fMaxKeyFrameInterval = kNoKeyFrameInterval;
  bool m_bParamSetsInBand = false;
  uint32_t m_nDisplayAspectX = 0;
  uint32_t m_nDisplayAspectY = 0;

  std::unique_ptr<TimeTableWorker, TimeTableWorkerDeleter> m_timeTable;
};

}  // namespace qx
