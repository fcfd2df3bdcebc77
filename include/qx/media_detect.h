// The class QXMediaDetect and its interfaces: the one header that a host includes.
//
// Call an object from one thread at a time; different objects are independent. Paths have at most
// 259 characters. Times are in units of 100 ns. No method throws, and each may answer
// E_OUTOFMEMORY besides the codes named here.
#pragma once

#include <cstdint>

#include "qx/com.h"
#include "qx/enums.h"
#include "qx/records.h"

// clang-format off
inline constexpr CLSID CLSID_QXMediaDetect{0x815E109B, 0x319E, 0x4FCE, {0xAF, 0x62, 0x11, 0xF2, 0x26, 0xD2, 0xB8, 0xAF}};
inline constexpr IID IID_IMediaDetect     {0xF2F19117, 0x2173, 0x49A1, {0xBE, 0x7D, 0xCA, 0xA9, 0x39, 0xB5, 0x33, 0xD1}};
inline constexpr IID IID_IMediaDetect2    {0x80C31776, 0x0DD9, 0x47D0, {0x82, 0xA6, 0xF5, 0x13, 0xF3, 0x54, 0x7D, 0x90}};
inline constexpr IID IID_IMediaDetect3    {0x21603F99, 0xE7A8, 0x4547, {0x8C, 0x7E, 0x10, 0x88, 0x49, 0xC3, 0x24, 0x17}};
inline constexpr IID IID_IMediaDetect4    {0xE80B3C86, 0x2A45, 0x480C, {0x83, 0x4D, 0x84, 0xDF, 0x38, 0x65, 0x31, 0xBC}};
inline constexpr IID IID_IMediaDetect5    {0x06D554C5, 0x9EBE, 0x44F2, {0x91, 0xC4, 0x85, 0xDA, 0xD0, 0x34, 0xBD, 0xF3}};
inline constexpr IID IID_IMediaDetectInfo {0xB7A9F01E, 0x27F8, 0x4A89, {0x84, 0x20, 0xAF, 0xCA, 0x94, 0x0F, 0x05, 0xAB}};
inline constexpr IID IID_ITimeTableInfo   {0x0CBD0027, 0x5359, 0x42E5, {0xB5, 0x47, 0x60, 0xA3, 0x42, 0x9B, 0xD0, 0x5D}};
inline constexpr IID IID_IGetProtectInfo  {0x4B853152, 0x0AD9, 0x40FC, {0xAA, 0x83, 0x04, 0x8B, 0x55, 0xCF, 0x5E, 0x0E}};
// clang-format on

/// IMediaDetect to IMediaDetect5 are levels of one method table; every level's IID gives the same
/// pointer. The getters answer E_INVALIDARG for a null pointer or while no file is recognised.
struct IMediaDetect : IUnknown {
  /// Open, for a path in the ANSI code page.
  virtual HRESULT STDMETHODCALLTYPE OpenA(const char* path, QXFORMAT* format) = 0;

  /// The length of the presentation. Transport streams need a select call first, DirecTV and
  /// Matroska a list or select call. E_FAIL, with the duration 0, when it is not known.
  virtual HRESULT STDMETHODCALLTYPE GetDuration(int64_t* duration) = 0;

  /// Where video and audio start and end, measured on the first call. Transport streams and
  /// Matroska need a select call first (after a list call alone a transport stream answers
  /// E_FAIL, as GetDuration does), DirecTV a list or select call. E_FAIL when not known.
  virtual HRESULT STDMETHODCALLTYPE GetTimeInfo(TimeInfo* info) = 0;

  /// The video stream, up to and including m_nAspectY (36 bytes). E_NOTIMPL without one.
  virtual HRESULT STDMETHODCALLTYPE GetVideoInfo(VideoInfo* info) = 0;

  /// The audio stream. E_NOTIMPL without one.
  virtual HRESULT STDMETHODCALLTYPE GetAudioInfo(AudioInfo* info) = 0;

  /// The layer and mode of an MPEG audio stream. E_NOTIMPL for other audio.
  virtual HRESULT STDMETHODCALLTYPE GetMpegAudioMode(MpegAudioMode* mode) = 0;

  /// Always E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;

  /// SaveBitmapEx, for 24-bit pixels and a path in the ANSI code page.
  virtual HRESULT STDMETHODCALLTYPE SaveBitmapA(const void* pixels, uint32_t width, uint32_t height,
                                                const char* path) = 0;
};

struct IMediaDetect2 : IMediaDetect {
  /// Drops all earlier results, recognises the file and describes its first video and audio stream.
  /// Transport streams, DirecTV and Matroska are described by a select call afterwards, and bare
  /// elementary streams not at all. A missing or unknown file is S_OK with QXFORMAT_UNKNOWN.
  /// E_INVALIDARG for a null pointer or a path that is too long.
  virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* path, QXFORMAT* format) = 0;

  /// The video stream, with its scan type and profile. E_NOTIMPL without one.
  virtual HRESULT STDMETHODCALLTYPE GetVideoInfoEx(VideoInfo* info) = 0;

  /// Always E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;

  /// Writes a BMP file: pixelFormat 0 is 24 bits per pixel and 1 is 32. A negative height means
  /// that the top row comes first. width x |height| pixels are copied as they are: rows are NOT
  /// padded, so a 24-bit file is only well formed when its width is a multiple of 4.
  /// E_INVALIDARG for a bad argument, before any file is touched, and for a failed write.
  virtual HRESULT STDMETHODCALLTYPE SaveBitmapEx(const void* pixels, uint32_t pixelFormat,
                                                 int32_t width, int32_t height,
                                                 const WCHAR* path) = 0;
};

struct IMediaDetect3 : IMediaDetect2 {
  /// The speakers of AC-3, E-AC-3, DTS, DTS-HD or TrueHD audio. E_FAIL for other audio; a zeroed
  /// record before the first Open.
  virtual HRESULT STDMETHODCALLTYPE GetChannelLayout(ChannelLayout* layout) = 0;
};

/// The list methods take no array sizes: call once with null arrays for the counts, then again at
/// the same byte offset with arrays of that size. All of these methods need an Open first, and
/// answer E_INVALIDARG for a format that they do not serve.
struct IMediaDetect4 : IMediaDetect3 {
  /// The PMT PIDs of a transport stream, read from `offset` on. E_FAIL when none is found.
  virtual HRESULT STDMETHODCALLTYPE GetProgramList(uint32_t* count, uint32_t* pmtPids,
                                                   int64_t offset) = 0;

  /// The PIDs of a transport stream's program (a PMT PID, or 0 for the first), the SCIDs of a
  /// DirecTV stream or the track numbers of a Matroska file. E_POINTER for a null count, E_FAIL
  /// when nothing can be listed.
  virtual HRESULT STDMETHODCALLTYPE GetStreamList(uint32_t program, int32_t* videoCount,
                                                  uint32_t* videoIds, int32_t* audioCount,
                                                  uint32_t* audioIds, int64_t offset) = 0;

  /// Drops all earlier results and describes the selected streams of a transport or DirecTV
  /// stream, read from `offset` on. `video` and `audio` may be null, and stay untouched for a
  /// stream that was not described. Audio without a tail of its own (PCM, IMA ADPCM, FLAC) fills
  /// the AudioInfo part and zeroes the tail. E_POINTER for a null selection, E_FAIL when parsing
  /// fails. The records then stay available through the getters.
  virtual HRESULT STDMETHODCALLTYPE SelectTsStreams(const TrackSelection* selection, int64_t offset,
                                                    VideoInfo* video, AudioInfoEx* audio) = 0;

  /// Drops all earlier results and describes a program stream from `offset` on, as
  /// SelectTsStreams does. S_OK also when nothing is found; `video` and `audio` then stay
  /// untouched.
  virtual HRESULT STDMETHODCALLTYPE AnalyzeAtOffset(int64_t offset, VideoInfo* video,
                                                    AudioInfoEx* audio) = 0;
};

struct IMediaDetect5 : IMediaDetect4 {
  /// As SelectTsStreams, for Matroska and WebM, parsed from where the last list call parsed (the
  /// start of the file before any). `subtitleLanguage`, which may be null, receives the ISO 639-2
  /// code of `subtitleTrack` as three characters and a NUL.
  virtual HRESULT STDMETHODCALLTYPE SelectMatroskaTracks(const TrackSelection* selection,
                                                         uint32_t subtitleTrack, uint64_t unused,
                                                         VideoInfo* video, AudioInfoEx* audio,
                                                         uint32_t* subtitleLanguage) = 0;

  /// The subtitle track numbers of a Matroska file. E_POINTER for a null count, E_FAIL when nothing
  /// can be listed.
  virtual HRESULT STDMETHODCALLTYPE GetSubtitleList(uint32_t* count, uint32_t* trackNumbers,
                                                    int64_t offset) = 0;
};

struct IMediaDetectInfo : IUnknown {
  /// Stores a setting. E_INVALIDARG for an unknown id or an oversized LimitsSelector, E_POINTER for
  /// a null value.
  virtual HRESULT STDMETHODCALLTYPE SetParam(QXMDPARAM id, const void* value) = 0;

  /// Writes one fact of the opened file. E_INVALIDARG for an unknown id, E_FAIL for an absent fact,
  /// E_POINTER for a null value (spherical video and spatial audio answer S_OK for one).
  /// The two limits checks answer E_POINTER without video, and E_INVALIDARG for a null value or
  /// without a valid QXMDPARAM_LIMITS_SELECTOR.
  virtual HRESULT STDMETHODCALLTYPE GetInfo(QXMDINFO id, void* value) = 0;
};

/// Called on the worker thread. It may call Start or Stop, or release the object.
using TimeTableCallback = void(STDMETHODCALLTYPE*)(void* context, QXTTRESULT result);

/// Builds the table from key-picture time to file offset of an MPEG program stream, on a worker
/// thread, into the store that the host has registered (ITimeTableStore, in qx/time_table_store.h).
/// It does not depend on Open. Releasing the object stops the worker.
struct ITimeTableInfo : IUnknown {
  /// Stops a running build and starts a new one. S_OK promises exactly one callback. E_INVALIDARG
  /// for a null argument or a path that is too long; E_FAIL for an unrecognised file, a transport
  /// stream, or when no thread starts.
  virtual HRESULT STDMETHODCALLTYPE Start(const WCHAR* path, TimeTableCallback callback,
                                          void* context) = 0;

  /// The share of the file that is done. It stays below 100: the callback tells of the end.
  /// E_INVALIDARG for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetProgress(uint32_t* percent) = 0;

  /// Cancels a running build, which leaves no entries, and waits for its callback to return.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};

/// Fixed answers for any path that exists; the file is not read. GetProtectInfo gives 0 and 1,
/// GetProtectInfo2 gives 0 and 0. E_INVALIDARG for a missing file or a null pointer.
struct IGetProtectInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProtectInfoA(const char* path, uint32_t* a, uint32_t* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProtectInfo2A(const char* path, uint32_t* a,
                                                     uint32_t* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProtectInfo(const WCHAR* path, uint32_t* a, uint32_t* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProtectInfo2(const WCHAR* path, uint32_t* a,
                                                    uint32_t* b) = 0;
};
