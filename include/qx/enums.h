// The enumerations that cross the COM boundary.
#pragma once

#include <cstdint>

/// What IMediaDetect5::Open recognised.
enum QXFORMAT : uint32_t {
  QXFORMAT_UNKNOWN = 0,  ///< Not recognised, or unreadable.
  QXFORMAT_MPEG1_PS = 1,
  QXFORMAT_MPEG2_PS = 2,
  QXFORMAT_VCD = 3,
  QXFORMAT_SVCD = 4,
  QXFORMAT_MPEG2_PS_MPEG4 = 5,  ///< An MPEG-2 program stream with MPEG-4 Part 2 video.
  QXFORMAT_DVD_VIDEO = 6,
  QXFORMAT_DVD_VR = 7,
  QXFORMAT_MPEG2_TS = 8,
  QXFORMAT_ISOBMFF = 9,  ///< MP4, QuickTime, 3GP.
  QXFORMAT_MPEG1_VIDEO_ES = 10,
  QXFORMAT_MPEG2_VIDEO_ES = 11,
  QXFORMAT_MPEG4_VIDEO_ES = 12,
  QXFORMAT_DIRECTV_TS = 13,  ///< Only tested for when QXMDPARAM_PROBE_HINT asks for it.
  QXFORMAT_MATROSKA = 14,
  QXFORMAT_H264_ES = 15,
  QXFORMAT_HEVC_ES = 16,
  QXFORMAT_XAVC = 17,  ///< An ISO base media file with an XAVC brand.
  QXFORMAT_DSF = 18,
  QXFORMAT_DSDIFF = 19,
  QXFORMAT_WEBM = 20,
  QXFORMAT_MXF = 21,
};

enum QXVIDEOTYPE : uint32_t {
  QXVIDEOTYPE_UNKNOWN = 0,
  QXVIDEOTYPE_MPEG1 = 1,
  QXVIDEOTYPE_MPEG2 = 2,
  QXVIDEOTYPE_MPEG4 = 3,  ///< MPEG-4 Part 2.
  QXVIDEOTYPE_H264 = 4,
  QXVIDEOTYPE_RESERVED5 = 5,
  QXVIDEOTYPE_H263 = 6,
  QXVIDEOTYPE_CINEPAK = 7,
  QXVIDEOTYPE_JPEG = 8,
  QXVIDEOTYPE_MVC = 9,
  QXVIDEOTYPE_VC1 = 10,
  QXVIDEOTYPE_HEVC = 11,
  QXVIDEOTYPE_PNG = 12,
  QXVIDEOTYPE_VP9 = 13,
  QXVIDEOTYPE_PRORES = 14,
  QXVIDEOTYPE_V210 = 15,
  QXVIDEOTYPE_AV1 = 16,
};

enum QXAUDIOTYPE : uint32_t {
  QXAUDIOTYPE_MPEG1 = 1,
  QXAUDIOTYPE_MPEG2 = 2,
  QXAUDIOTYPE_AC3 = 3,
  QXAUDIOTYPE_PCM_BE = 4,
  QXAUDIOTYPE_DTS = 5,
  QXAUDIOTYPE_AAC = 6,
  QXAUDIOTYPE_AMR = 7,
  QXAUDIOTYPE_PCM_LE = 8,
  QXAUDIOTYPE_MP3 = 9,
  QXAUDIOTYPE_VORBIS = 10,
  QXAUDIOTYPE_TRUEHD = 11,
  QXAUDIOTYPE_DTSHD = 12,
  QXAUDIOTYPE_EAC3 = 13,
  QXAUDIOTYPE_FLAC = 14,
  QXAUDIOTYPE_ADPCM = 15,  ///< IMA ADPCM and QuickTime IMA4.
  QXAUDIOTYPE_DSD = 16,
  QXAUDIOTYPE_OPUS = 17,
};

enum QXSCANTYPE : uint32_t {
  QXSCANTYPE_PROGRESSIVE = 0,  ///< Progressive, or not analysed.
  QXSCANTYPE_INTERLACED_TFF = 1,
  QXSCANTYPE_INTERLACED_BFF = 2,
};

enum QXPULLDOWN : uint32_t {
  QXPULLDOWN_NONE = 0,
  QXPULLDOWN_REPEAT_FIRST_FIELD = 1,  ///< MPEG-2 repeat_first_field.
  QXPULLDOWN_FRAME_DOUBLING = 4,      ///< H.264 pic_struct 7.
  QXPULLDOWN_FRAME_TRIPLING = 5,      ///< H.264 pic_struct 8.
};

enum QXAACKIND : uint32_t {
  QXAACKIND_LC = 0,
  QXAACKIND_HE = 1,
  QXAACKIND_OTHER = 2,
};

enum QXROTATION : uint32_t {
  QXROTATION_NONE = 0,
  QXROTATION_90 = 1,
  QXROTATION_180 = 2,
  QXROTATION_270 = 3,
};

enum QXHDRTYPE : uint32_t {
  QXHDRTYPE_SDR = 0,
  QXHDRTYPE_PQ = 1,
  QXHDRTYPE_HLG = 2,
};

/// 0 stands for a value of the container that has no name here.
enum QXPROJECTION : uint32_t {
  QXPROJECTION_EQUIRECTANGULAR = 1,
  QXPROJECTION_CUBEMAP = 2,
  QXPROJECTION_MESH = 3,
};

/// 0 stands for a value of the container that has no name here.
enum QXSTEREOMODE : uint32_t {
  QXSTEREOMODE_MONO = 1,
  QXSTEREOMODE_LEFT_RIGHT = 2,
  QXSTEREOMODE_TOP_BOTTOM = 3,
  QXSTEREOMODE_OTHER = 4,
};

/// The settings of IMediaDetectInfo::SetParam, each with the type that its value points to.
enum QXMDPARAM : uint32_t {
  QXMDPARAM_PROBE_HINT = 4097,          ///< uint32_t: QXFORMAT_DIRECTV_TS enables that test.
  QXMDPARAM_REPORT_MVC = 4098,          ///< uint8_t: Open reports MVC as such, with its headers.
  QXMDPARAM_DISABLE_TIME_TABLE = 4099,  ///< uint8_t: builds end with QXTTRESULT_STORE_FAILED.
  QXMDPARAM_LIMITS_SELECTOR = 4100,     ///< LimitsSelector. Opening and selecting drop it.
};

/// The facts of IMediaDetectInfo::GetInfo, each with the type that it writes. Those marked
/// "if present" answer E_FAIL otherwise.
enum QXMDINFO : int32_t {
  QXMDINFO_VIDEO_HEADERS = 4,  ///< VideoHeaders, if present.
  QXMDINFO_XVYCC = 5,          ///< uint8_t.
  /// int64_t, if present (-1 is written otherwise). Program streams: the first video time stamp in
  /// 90 kHz ticks. After SelectTsStreams: the first key picture in 100 ns. ISO media and MXF: 0.
  QXMDINFO_FIRST_VIDEO_PTS = 6,
  QXMDINFO_INTERLACE_MODE = 7,     ///< uint32_t, H.264: 1 MBAFF, 2 field pictures, else 0.
  QXMDINFO_CPGD_UUID = 8,          ///< uint8_t, ISO media.
  QXMDINFO_CAMERA_METADATA = 9,    ///< uint8_t, ISO media.
  QXMDINFO_CREATION_TIME = 10,     ///< SYSTEMTIME (UTC), ISO media with camera metadata.
  QXMDINFO_CAMERA_DATA_SIZE = 11,  ///< uint32_t.
  QXMDINFO_CAMERA_DATA = 12,       ///< QXMDINFO_CAMERA_DATA_SIZE bytes, if present.
  QXMDINFO_MOOV_BEFORE_MDAT = 13,  ///< uint8_t, ISO media.
  QXMDINFO_TS_REGISTRATION_DESCRIPTOR = 14,  ///< uint8_t, after SelectTsStreams.
  QXMDINFO_HAS_VIDEO = 15,                   ///< uint8_t, ISO media.
  QXMDINFO_HAS_AUDIO = 16,                   ///< uint8_t, ISO media.
  QXMDINFO_AAC_KIND = 17,                    ///< QXAACKIND.
  QXMDINFO_MVC_HEADERS = 18,      ///< VideoHeaders, if present: ISO media, QXMDPARAM_REPORT_MVC.
  QXMDINFO_ROTATION = 19,         ///< QXROTATION, ISO media.
  QXMDINFO_PULLDOWN_MODE = 20,    ///< QXPULLDOWN.
  QXMDINFO_MVC_TS_HEADERS = 21,   ///< VideoHeaders, if present: transport streams.
  QXMDINFO_WITHIN_LIMITS = 22,    ///< uint8_t: the video passes the limits check in mode 2.
  QXMDINFO_SPHERICAL_VIDEO = 23,  ///< SphericalVideoInfo, if present.
  QXMDINFO_HDR = 24,              ///< uint8_t.
  QXMDINFO_LIMITS_MODE = 25,      ///< uint32_t: the first mode (1 or 2) that passes, else 0.
  QXMDINFO_SPATIAL_AUDIO = 26,    ///< SpatialAudioInfo, if present.
  QXMDINFO_HDR_METADATA = 27,     ///< HdrInfo, if present.
  QXMDINFO_VIDEO_BITRATE = 28,    ///< uint64_t in bit/s, if there is video.
  QXMDINFO_DISPLAY_ASPECT = 29,   ///< Two uint32_t (x, y), if there is video.
};

/// How the build of a time table ended.
enum QXTTRESULT : uint32_t {
  QXTTRESULT_DONE = 0,
  QXTTRESULT_UNSUPPORTED = 1,   ///< Not a program stream with MPEG-1 or MPEG-2 video.
  QXTTRESULT_STORE_FAILED = 2,  ///< No store, no table, or QXMDPARAM_DISABLE_TIME_TABLE.
  QXTTRESULT_WRITE_FAILED = 3,  ///< Cancelled, or the file or the store failed on the way.
};
