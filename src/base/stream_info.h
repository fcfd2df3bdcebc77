// What a demultiplexer reports of one stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/codec_id.h"
#include "base/pointer_list.h"
#include "qx/records.h"

namespace qx {

enum QXSTREAMKIND : uint32_t {
  QXSTREAMKIND_AUDIO = 0,
  QXSTREAMKIND_VIDEO = 1,
  QXSTREAMKIND_SUBTITLE = 2,
};

/// A video header for the host. What does not fit into its VideoHeaders is dropped.
class HeaderBytes {
 public:
  static constexpr size_t kCapacity = sizeof(VideoHeaders::Header::m_aData);

  HeaderBytes() = default;
  explicit HeaderBytes(Bytes data) { Append(data); }

  void Assign(Bytes data) { m_bytes = ToVector(Head(data, kCapacity)); }
  void Append(Bytes data) { qx::Append(m_bytes, Head(data, kCapacity - m_bytes.size())); }

  Bytes View() const { return m_bytes; }
  size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }

 private:
  ByteVector m_bytes;
};

/// The static HDR metadata of SMPTE ST 2086 and CTA-861.3, in the units of HdrInfo.
struct HdrStaticMetadata {
  bool m_bContentLightLevel = false;
  uint16_t m_nMaxCll = 0;
  uint16_t m_nMaxFall = 0;
  bool m_bMasteringDisplay = false;
  std::array<Chromaticity, 3> m_aDisplayPrimaries{};  // In the order in which the file gives them.
  Chromaticity m_whitePoint;
  uint32_t m_nMaxLuminance = 0;
  uint32_t m_nMinLuminance = 0;
};

// Code points of ISO/IEC 23091-2.
inline constexpr uint32_t kPrimariesUnspecified = 2;
inline constexpr uint32_t kPrimariesBt2020 = 9;
inline constexpr uint32_t kTransferPq = 16;
inline constexpr uint32_t kTransferHlg = 18;

struct VideoColourInfo {
  uint32_t m_nBitDepth = 0;  // Of luma.
  bool m_bFullRange = false;
  bool m_bColourDescription = false;
  uint32_t m_nColourPrimaries = 0;
  uint32_t m_nTransferCharacteristics = 0;
  uint32_t m_nMatrixCoefficients = 0;
  HdrStaticMetadata m_hdr;
};

/// The fields of a StreamInfo that only audio streams fill.
struct AudioStreamFields {
  uint32_t m_nChannels = 0;
  uint32_t m_nSampleRate = 0;
  uint32_t m_nBytesPerSec = 0;
  uint32_t m_nBlockAlign = 0;
  uint32_t m_nBitsPerSample = 0;  // 0 if unknown.

  // MPEG audio.
  uint32_t m_nLayerIndex = 0;   // 0 for Layer I.
  uint32_t m_nChannelMode = 0;  // As in MpegAudioMode.
  uint32_t m_nHeaderBitRate = 0;
  std::array<uint8_t, 4> m_aHeaderBytes{};

  // AC-3, E-AC-3, DTS, DTS-HD and TrueHD.
  uint32_t m_nAcmod = 0;  // The layout code of ChannelLayout.
  bool m_bLfe = false;
  uint8_t m_nBsid = 0;
  bool m_bNoLayout = false;  // Neither the container nor a frame told the layout.
  // The WAVE speaker positions of the real layout, where a parser knows it; when not 0 the
  // channel layout reports it in place of the mask of the layout code. Its LFE bit agrees with
  // m_bLfe.
  uint32_t m_dwChannelMask = 0;

  uint32_t m_nAacProfile = 0;  // The audio object type: 1 Main, 2 LC, 3 SSR, 4 LTP, 5 SBR.

  std::optional<SpatialAudioInfo> m_spatial;
};

/// The fields of a StreamInfo that only video streams fill.
struct VideoStreamFields {
  uint32_t m_nProfile = 0;
  uint32_t m_nLevel = 0;         // As coded: HEVC's is three times that of H.264.
  uint32_t m_nTier = 0;          // AV1.
  uint32_t m_nChromaFormat = 0;  // AV1: 0 4:2:0, 1 4:2:2, 2 4:4:4, 3 monochrome.
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nAspectX = 0;
  uint32_t m_nAspectY = 0;
  uint32_t m_nDisplayAspectX = 0;
  uint32_t m_nDisplayAspectY = 0;

  double m_fFrameRate = 0;
  int64_t m_rtFrameDuration = 0;
  uint32_t m_nFrameDuration90k = 0;
  uint32_t m_nBitRate = 0;  // The low half, in bit/s.
  uint32_t m_nBitRateHigh = 0;
  uint32_t m_nVbvBufferSize = 0;  // In bytes.

  bool m_bProgressive = false;    // When false, the detector looks for the field order.
  uint32_t m_nInterlaceMode = 0;  // H.264: 1 MBAFF, 2 field pictures.
  uint32_t m_nFieldOrder = 0;     // 1 top field first, 2 bottom field first, 0 unknown.
  bool m_bXvYcc = false;

  HeaderBytes m_aSequenceHeader;  // The sequence header, the SPS or a BITMAPINFOHEADER.
  HeaderBytes m_aPictureHeader;   // The picture coding extension or the PPS.
  HeaderBytes m_aVps;
  uint32_t m_nNalLengthSize = 0;    // 0 for start codes.
  bool m_bParamSetsInBand = false;  // The sample entry is "hev1".

  bool m_bMvcInStream = false;     // The second view shares the PID of the base view.
  bool m_bMvcSeparatePid = false;  // It has a PID of its own.
  HeaderBytes m_aMvcSubsetSps;
  HeaderBytes m_aMvcPps;

  std::optional<SphericalVideoInfo> m_spherical;
  bool m_bColourInfo = false;  // m_colour is valid.
  VideoColourInfo m_colour;
};

/// A Matroska ContentEncoding that strips the same leading bytes from every frame.
struct ContentEncodingInfo {
  uint32_t m_nOrder = 0;
  uint32_t m_nScope = 1;
  uint32_t m_nType = 0;
  uint32_t m_nCompAlgo = 0;
  ByteVector m_settings;  // The stripped bytes.
};

struct StreamInfo : AudioStreamFields, VideoStreamFields {
  QXSTREAMKIND m_nKind = QXSTREAMKIND_AUDIO;
  uint32_t m_nStreamID = 0;  // The PES stream id, PID, SCID or track number.
  QXCODEC m_nCodec{};

  // Matroska.
  bool m_bDefault = true;
  uint64_t m_nDefaultDuration = 0;     // In ns.
  std::array<char, 4> m_szLanguage{};  // ISO 639-2, NUL-terminated.
  std::u16string m_wszName;
  ByteVector m_codecPrivate;
  std::vector<ContentEncodingInfo> m_lstEntries;
};

using StreamList = CPointerList<StreamInfo>;

}  // namespace qx
