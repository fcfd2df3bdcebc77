// The records that cross the COM boundary. Times and durations are in units of 100 ns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx/com.h"
#include "qx/enums.h"

struct TimeInfo {
  int64_t m_rtStart = 0;  ///< The start of the presentation.
  int64_t m_rtVideoStart = 0;
  int64_t m_rtAudioStart = 0;
  int64_t m_rtVideoEnd = 0;  ///< The last video time plus one frame.
  int64_t m_rtAudioEnd = 0;  ///< The last audio time plus one frame.
  uint32_t m_nVideoFrameDuration = 0;
  uint32_t m_nAudioFrameDuration = 0;
};

struct VideoInfo {
  QXVIDEOTYPE m_nType = QXVIDEOTYPE_UNKNOWN;
  uint32_t m_pad0 = 0;
  double m_fFrameRate = 0;  ///< Frames per second.
  uint32_t m_nBitRate = 0;  ///< bit/s.
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nAspectX = 0;  ///< The display aspect is m_nAspectX : m_nAspectY.
  uint32_t m_nAspectY = 0;
  QXSCANTYPE m_nScanType = QXSCANTYPE_PROGRESSIVE;  ///< GetVideoInfo stops before this field.
  uint32_t m_nProfile = 0;  ///< For H.264: 0 Baseline, 1 Main, 2 High; others have higher codes.
  uint32_t m_pad1 = 0;
};

struct AudioInfo {
  QXAUDIOTYPE m_nType{};
  uint32_t m_nChannels = 0;
  uint32_t m_nSampleRate = 0;  ///< Hz. For DSD, an eighth of the sampling frequency.
  uint32_t m_nBytesPerSec = 0;
  uint32_t m_nBlockAlign = 0;
  uint32_t m_nBitsPerSample = 0;
  uint32_t m_nBitRate = 0;  ///< bit/s.
};

struct MpegAudioMode {
  uint32_t m_nLayer;        ///< 1, 2 or 3.
  uint32_t m_nChannelMode;  ///< 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
  uint8_t m_bNoCrc;         ///< The header's protection_bit.
  uint8_t m_pad[3];
};

struct ChannelLayout {
  uint8_t m_bLfe;
  uint8_t m_nLayoutCode;  ///< The AC-3 acmod, or a code above 7 for other arrangements; 0 also
                          ///< where the arrangement is not known.
  uint8_t m_pad0[2];
  uint32_t m_dwChannelMask;  ///< WAVE speaker positions; 0 where the stream does not tell them.
  uint8_t m_nBsid;
  uint8_t m_pad1[3];
};

/// An AudioInfo and what its codec adds; the tail is zero for codecs that add nothing.
struct AudioInfoEx {
  AudioInfo m_info;
  union {
    MpegAudioMode m_mode{};  ///< MPEG audio.
    ChannelLayout m_layout;  ///< AC-3, E-AC-3, DTS, DTS-HD and TrueHD.
  };
};

struct SphericalVideoInfo {
  uint32_t m_cbSize = 28;  ///< The bytes before m_reserved.
  uint8_t m_bSpherical = 1;
  uint8_t m_bStitched = 1;
  uint8_t m_pad[2]{};
  QXPROJECTION m_nProjectionType = QXPROJECTION_EQUIRECTANGULAR;
  QXSTEREOMODE m_nStereoMode = QXSTEREOMODE_MONO;
  int32_t m_nInitialYaw = 0;  ///< Whole degrees, as are pitch and roll.
  int32_t m_nInitialPitch = 0;
  int32_t m_nInitialRoll = 0;
  uint8_t m_reserved[40]{};
};

struct SpatialAudioInfo {
  uint32_t m_cbSize = 148;  ///< The bytes up to the 32nd entry of the map.
  uint8_t m_nAmbisonicVersion = 0;
  uint8_t m_nAmbisonicType = 0;
  uint8_t m_pad0[2]{};
  uint32_t m_nAmbisonicOrder = 0;
  uint8_t m_nChannelOrdering = 0;
  uint8_t m_nNormalization = 0;
  uint8_t m_pad1[2]{};
  uint32_t m_nChannelCount = 0;  ///< As the file states it; at most 32 entries are filled.
  uint32_t m_aChannelMap[40]{};
  uint8_t m_reserved[8]{};
};

/// CIE 1931 coordinates in units of 0.00002.
struct Chromaticity {
  uint16_t x = 0;
  uint16_t y = 0;

  bool operator==(const Chromaticity&) const = default;
};

struct HdrInfo {
  uint32_t m_nVersion = 1;
  QXHDRTYPE m_nHdrType = QXHDRTYPE_SDR;
  uint32_t m_nBitDepth = 8;
  uint32_t m_reserved0 = 0;
  uint64_t m_reserved1 = 0;
  uint64_t m_reserved2 = UINT64_MAX;
  uint8_t m_bFullRange = 0;
  uint8_t m_bColourDescription = 0;
  uint8_t m_pad0[2]{};
  uint32_t m_nColourPrimaries = UINT32_MAX;  ///< ISO/IEC 23091-2; all ones if unspecified.
  uint32_t m_nTransferCharacteristics = UINT32_MAX;
  uint32_t m_nMatrixCoefficients = UINT32_MAX;
  uint8_t m_bContentLightLevel = 0;
  uint8_t m_pad1 = 0;
  uint16_t m_nMaxCll = 0;  ///< cd/m2, as is m_nMaxFall.
  uint16_t m_nMaxFall = 0;
  uint8_t m_bMasteringDisplay = 0;
  uint8_t m_pad2 = 0;
  Chromaticity m_green, m_blue, m_red, m_whitePoint;
  uint32_t m_nMaxLuminance = 0;  ///< 0.0001 cd/m2, as is m_nMinLuminance.
  uint32_t m_nMinLuminance = 0;
  uint8_t m_reserved3[224]{};
};

struct VideoHeaders {
  struct Header {
    uint8_t m_aData[25600];
    int32_t m_nLength;  ///< The valid bytes of m_aData.
  };
  Header m_sequence;  ///< The MPEG sequence header, or the SPS.
  Header m_picture;   ///< The picture coding extension, or the PPS.
  Header m_vps;       ///< The HEVC VPS.
};

/// Chooses a row of the built-in table of delivery limits.
struct LimitsSelector {
  uint32_t m_cbSize = 20;                ///< How many bytes of this record count; at most 20.
  uint32_t m_nGroup = 0;                 ///< 1 to 4.
  uint32_t m_nVariant = 0;               ///< 1 or 2.
  uint32_t m_nLevelIndex = 0;            ///< 1 to 5.
  int32_t m_nMaxKeyFrameIntervalMs = 0;  ///< 0 takes the table's value; below 0 there is no limit.
};

/// One video and one audio stream, by PID, DirecTV SCID or Matroska track number; 0 selects none.
struct TrackSelection {
  uint32_t m_nVideoId = 0;
  uint32_t m_nVideoType = 0;  ///< The stream_type in the PMT, or 0. Matroska does not use it.
  uint32_t m_nAudioId = 0;
  uint32_t m_nAudioType = 0;
};

static_assert(sizeof(TimeInfo) == 48 && offsetof(TimeInfo, m_rtVideoEnd) == 24 &&
              offsetof(TimeInfo, m_nVideoFrameDuration) == 40);
static_assert(sizeof(VideoInfo) == 48 && offsetof(VideoInfo, m_fFrameRate) == 8 &&
              offsetof(VideoInfo, m_nBitRate) == 16 && offsetof(VideoInfo, m_nAspectX) == 28 &&
              offsetof(VideoInfo, m_nScanType) == 36 && offsetof(VideoInfo, m_nProfile) == 40);
static_assert(sizeof(AudioInfo) == 28 && offsetof(AudioInfo, m_nBitRate) == 24);
static_assert(sizeof(MpegAudioMode) == 12 && offsetof(MpegAudioMode, m_bNoCrc) == 8);
static_assert(sizeof(ChannelLayout) == 12 && offsetof(ChannelLayout, m_nLayoutCode) == 1 &&
              offsetof(ChannelLayout, m_dwChannelMask) == 4 &&
              offsetof(ChannelLayout, m_nBsid) == 8);
static_assert(sizeof(AudioInfoEx) == 40 && offsetof(AudioInfoEx, m_mode) == 28);
static_assert(sizeof(SphericalVideoInfo) == 68 &&
              offsetof(SphericalVideoInfo, m_nProjectionType) == 8 &&
              offsetof(SphericalVideoInfo, m_reserved) == 28);
static_assert(sizeof(SpatialAudioInfo) == 188 &&
              offsetof(SpatialAudioInfo, m_nAmbisonicOrder) == 8 &&
              offsetof(SpatialAudioInfo, m_nChannelCount) == 16 &&
              offsetof(SpatialAudioInfo, m_aChannelMap) == 20);
static_assert(sizeof(HdrInfo) == 304 && offsetof(HdrInfo, m_reserved2) == 24 &&
              offsetof(HdrInfo, m_bFullRange) == 32 &&
              offsetof(HdrInfo, m_nColourPrimaries) == 36 &&
              offsetof(HdrInfo, m_bContentLightLevel) == 48 && offsetof(HdrInfo, m_nMaxCll) == 50 &&
              offsetof(HdrInfo, m_bMasteringDisplay) == 54 && offsetof(HdrInfo, m_green) == 56 &&
              offsetof(HdrInfo, m_whitePoint) == 68 && offsetof(HdrInfo, m_nMaxLuminance) == 72);
static_assert(sizeof(VideoHeaders) == 76812 && offsetof(VideoHeaders, m_picture) == 25604 &&
              offsetof(VideoHeaders::Header, m_nLength) == 25600);
static_assert(sizeof(LimitsSelector) == 20 && offsetof(LimitsSelector, m_nLevelIndex) == 12);
static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(GUID) == 16);
static_assert(sizeof(TrackSelection) == 16 && offsetof(TrackSelection, m_nAudioId) == 8);
