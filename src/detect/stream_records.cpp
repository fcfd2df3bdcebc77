// From a demultiplexer's StreamInfo to the object's result records.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/bytes.h"
#include "detect/media_detect.h"
#include "detect/result_records.h"

namespace qx {
namespace {

// WAVE speaker positions by layout code: the AC-3 audio coding modes 0 to 7 (ATSC A/52
// table 5.8), then the codes that the TrueHD parser derives.
constexpr uint32_t kLayoutMasks[] = {0, 0x4, 0x3, 0x7, 0x103, 0x107, 0x33, 0x37};
// Neither mask contains the low-frequency bit 0x8; like the masks of the table, they get it from
// MakeChannelLayout when the stream has an LFE channel.
constexpr uint32_t kLayout16Mask = 0x177, kLayout17Mask = 0x1F7;
constexpr uint32_t kLowFrequency = 0x8;
// ISO media reports an AC-3 mode with LFE as the mode + 8.
constexpr uint32_t kLfeLayoutOffset = 8;

// Turns a layout code into speaker positions, without the LFE bit, and gives 0 for a code that it
// does not know. Code 7 gives 0x37 directly; code 15 is 7 + 8 and gives 0x37 as well. Code 8 is
// left out of the second range but would be mode 0, whose mask is 0 anyway. Codes 16 and 17 lie
// just past that range and have masks of their own.
uint32_t ChannelMaskOf(uint32_t layoutCode) {
  if (layoutCode < std::size(kLayoutMasks)) return kLayoutMasks[layoutCode];
  if (layoutCode > kLfeLayoutOffset && layoutCode < kLfeLayoutOffset + std::size(kLayoutMasks)) {
    return kLayoutMasks[layoutCode - kLfeLayoutOffset];
  }
  if (layoutCode == 16) return kLayout16Mask;
  if (layoutCode == 17) return kLayout17Mask;
  return 0;
}

// Writes no zeros behind the data, so the target has to be a zeroed record, as the one that
// FillVideoInfo creates just before is.
void CopyHeader(VideoHeaders::Header& part, const HeaderBytes& header) {
  const Bytes data = header.View();
  std::copy(data.begin(), data.end(), part.m_aData);
  part.m_nLength = static_cast<int32_t>(data.size());
}

// The values are matched to AudioInfo by position: a change in the order of that struct's fields
// has to be repeated here, since numbers in the wrong place may still compile.
AudioInfo BaseAudioInfo(const StreamInfo& audio, QXAUDIOTYPE type, uint32_t bitRate) {
  return {type,
          audio.m_nChannels,
          audio.m_nSampleRate,
          audio.m_nBytesPerSec,
          audio.m_nBlockAlign,
          audio.m_nBitsPerSample,
          bitRate};
}

// For example, 48,000 bytes per second become 384,000 bit/s.
uint32_t ByteRateInBits(const StreamInfo& audio) { return audio.m_nBytesPerSec * 8U; }

// CIE 1931 x and y below this are the blue primary (SMPTE ST 2086 gives no order).
constexpr uint16_t kBluePrimaryBound = 17'500;

// Sorts the mastering display's primaries into green, blue, red; the file's order when the
// primaries do not fall one into each class.
void SortDisplayPrimaries(const std::array<Chromaticity, 3>& primaries, HdrInfo& hdr) {
  // These values index both sorted and seen, and their order is the green, blue, red in which the
  // fallback reads the file's primaries.
  enum { kGreen, kBlue, kRed };
  std::array<Chromaticity, 3> sorted{};
  std::array<int, 3> seen{};
  for (const Chromaticity& primary : primaries) {
    // Blue has to be tested first, because its x can exceed its y and it would then pass for red.
    // With the BT.2020 primaries in steps of 0.00002, blue (6550, 2300) has both values below
    // 17,500; red (35400, 14600) has x above y; green (8500, 39850) is what remains.
    const int kind = primary.x < kBluePrimaryBound && primary.y < kBluePrimaryBound ? kBlue
                     : primary.x > primary.y                                        ? kRed
                                                                                    : kGreen;
    sorted[kind] = primary;
    ++seen[kind];
  }
  // Each class must have been met exactly once. Two reds and no blue, for instance, count as {1,
  // 0, 2}: one red has overwritten the other and the blue entry is still empty, so the sorted
  // array is dropped.
  if (seen != std::array{1, 1, 1}) sorted = primaries;
  hdr.m_green = sorted[kGreen];
  hdr.m_blue = sorted[kBlue];
  hdr.m_red = sorted[kRed];
}

}  // namespace

// Takes the audio object type of MPEG-4 Audio. Only type 5 counts as HE; 29, which signals
// parametric stereo, falls under QXAACKIND_OTHER.
QXAACKIND AacKindOf(uint32_t audioObjectType) {
  constexpr uint32_t kAacLc = 2, kAacSbr = 5;
  return audioObjectType == kAacLc    ? QXAACKIND_LC
         : audioObjectType == kAacSbr ? QXAACKIND_HE
                                      : QXAACKIND_OTHER;
}

ChannelLayout MakeChannelLayout(const StreamInfo& audio) {
  ChannelLayout layout{};
  layout.m_nLayoutCode = static_cast<uint8_t>(audio.m_nAcmod);
  layout.m_bLfe = audio.m_bLfe ? 1 : 0;
  layout.m_nBsid = audio.m_nBsid;
  // A mask that the stream record already carries wins and is stored unchanged, without adding the
  // LFE bit.
  if (audio.m_dwChannelMask != 0) {
    layout.m_dwChannelMask = audio.m_dwChannelMask;
  } else if (const uint32_t mask = ChannelMaskOf(audio.m_nAcmod); mask != 0) {
    // Mode 7 with LFE gives 0x37 | 0x8 = 0x3F, the usual 5.1 mask.
    layout.m_dwChannelMask = mask | (audio.m_bLfe ? kLowFrequency : 0);
  }
  // A layout code without a mask leaves the positions unknown: an LFE bit alone would say that
  // the stream is nothing but LFE.
  return layout;
}

namespace {

// Works on raw bytes, with memcpy even for the length, so the host's buffer needs no particular
// alignment. The data goes to the very start of the part, and it may not be longer than kCapacity:
// the size of the zero fill is an unsigned difference that would wrap.
void WriteHeaderPart(const HeaderBytes& part, uint8_t* out) {
  const Bytes data = part.View();
  // An empty view may have a null pointer, which memcpy must not be given even for a length of
  // zero.
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  std::memset(out + data.size(), 0, HeaderBytes::kCapacity - data.size());
  const auto length = static_cast<int32_t>(data.size());
  std::memcpy(out + offsetof(VideoHeaders::Header, m_nLength), &length, sizeof(length));
}

}  // namespace

// The buffer has to hold a whole VideoHeaders record; its size is not passed and so cannot be
// checked here. Every part is written in full, so whatever the host had in these parts before is
// gone.
void WriteVideoHeaders(const VideoHeaderParts& parts, void* record) {
  auto* const out = static_cast<uint8_t*>(record);
  WriteHeaderPart(parts.m_sequence, out + offsetof(VideoHeaders, m_sequence));
  WriteHeaderPart(parts.m_picture, out + offsetof(VideoHeaders, m_picture));
  WriteHeaderPart(parts.m_vps, out + offsetof(VideoHeaders, m_vps));
}

bool MakeHdrInfo(const VideoColourInfo& colour, HdrInfo& hdr) {
  // A new record: nothing of an earlier file's metadata may stay in it.
  hdr = {};
  hdr.m_nBitDepth = colour.m_nBitDepth;
  hdr.m_bFullRange = colour.m_bFullRange ? 1 : 0;
  hdr.m_bColourDescription = colour.m_bColourDescription ? 1 : 0;
  // Without a colour description the code points mean nothing; they and the HDR type stay zero
  // from the reset above.
  if (!colour.m_bColourDescription) return false;
  hdr.m_nColourPrimaries = colour.m_nColourPrimaries;
  hdr.m_nTransferCharacteristics = colour.m_nTransferCharacteristics;
  hdr.m_nMatrixCoefficients = colour.m_nMatrixCoefficients;
  const bool isHlg = colour.m_nTransferCharacteristics == kTransferHlg;
  const bool wideGamut = colour.m_nColourPrimaries == kPrimariesUnspecified ||
                         colour.m_nColourPrimaries == kPrimariesBt2020;
  // HLG is recognised whatever the primaries are. PQ is not: together with BT.709 primaries, for
  // example, it ends here and is reported as SDR.
  if (!wideGamut || colour.m_nTransferCharacteristics != kTransferPq) {
    hdr.m_nHdrType = isHlg ? QXHDRTYPE_HLG : QXHDRTYPE_SDR;
    return false;
  }

  // PQ: the static metadata of SMPTE ST 2086 and CTA-861.3.
  const HdrStaticMetadata& metadata = colour.m_hdr;
  hdr.m_nHdrType = QXHDRTYPE_PQ;
  hdr.m_bContentLightLevel = metadata.m_bContentLightLevel ? 1 : 0;
  if (metadata.m_bContentLightLevel) {
    hdr.m_nMaxCll = metadata.m_nMaxCll;
    hdr.m_nMaxFall = metadata.m_nMaxFall;
  }
  hdr.m_bMasteringDisplay = metadata.m_bMasteringDisplay ? 1 : 0;
  if (metadata.m_bMasteringDisplay) SortDisplayPrimaries(metadata.m_aDisplayPrimaries, hdr);
  // White point and luminances are copied even without mastering display metadata, so a reader has
  // to look at m_bMasteringDisplay before using them.
  hdr.m_whitePoint = metadata.m_whitePoint;
  hdr.m_nMaxLuminance = metadata.m_nMaxLuminance;
  hdr.m_nMinLuminance = metadata.m_nMinLuminance;
  return true;
}

void QXMediaDetect::FillChannelLayout(const StreamInfo* audio) {
  if (!audio) return;
  m_pChannelLayout = std::make_unique<ChannelLayout>(MakeChannelLayout(*audio));
}

// Gives two answers: the return value says that a record was made, of whatever HDR type, and
// m_bHdr says that it is HDR10. The flag is raised but not lowered here, so a second call with an
// SDR video leaves it set.
bool QXMediaDetect::FillHdrInfo(const VideoColourInfo* colour) {
  if (!colour) return false;
  if (MakeHdrInfo(*colour, m_hdr)) m_bHdr = true;
  return true;
}

// Stops at the first match; a later video, such as a second layer or another programme, cannot
// replace its record.
void QXMediaDetect::TakeFirstHdrInfo(const StreamList& streams) {
  for (const StreamInfo& stream : streams) {
    if (stream.m_nKind == QXSTREAMKIND_VIDEO && stream.m_bColourInfo) {
      m_bHdrInfoValid = FillHdrInfo(&stream.m_colour);
      return;
    }
  }
}

// Keeps the three headers in their compact form; WriteVideoHeaders expands them into the host's
// record.
void QXMediaDetect::FillVideoHeaders(const StreamInfo& video) {
  m_pVideoHeaders = std::make_unique<VideoHeaderParts>(
      VideoHeaderParts{video.m_aSequenceHeader, video.m_aPictureHeader, video.m_aVps});
}

void QXMediaDetect::FillMpegAudioMode(const StreamInfo& audio) {
  m_pMpegAudioMode = std::make_unique<MpegAudioMode>();
  MpegAudioMode& mode = *m_pMpegAudioMode;
  // Indexes 0 to 2 become layers 1 to 3. An index or channel mode out of range is not copied, and
  // the field keeps the value it has in a new record.
  if (audio.m_nLayerIndex <= 2) mode.m_nLayer = audio.m_nLayerIndex + 1;
  if (audio.m_nChannelMode <= 3) mode.m_nChannelMode = audio.m_nChannelMode;
  // ISO/IEC 11172-3 2.4.1.3: protection_bit, the last bit of the header's second byte.
  mode.m_bNoCrc = audio.m_aHeaderBytes[1] & 1;
}

// Replaces an existing record without asking; callers that want the first video to win test
// m_pVideoInfo themselves. The reference stays good until m_pVideoInfo is next replaced.
VideoInfo& QXMediaDetect::StartVideoInfo(const StreamInfo& video) {
  m_pVideoInfo = std::make_unique<VideoInfo>();
  VideoInfo& info = *m_pVideoInfo;
  info.m_fFrameRate = video.m_fFrameRate;
  info.m_nAspectX = video.m_nAspectX;
  info.m_nAspectY = video.m_nAspectY;
  info.m_nWidth = video.m_nWidth;
  info.m_nHeight = video.m_nHeight;
  info.m_nBitRate = video.m_nBitRate;
  m_nDisplayAspectX = video.m_nDisplayAspectX;
  m_nDisplayAspectY = video.m_nDisplayAspectY;
  return info;
}

// The first video wins: once there is a record, the call changes nothing and answers false.
bool QXMediaDetect::FillVideoInfo(InputStream* stream, StreamInfo* video) {
  if (!stream || !video || m_pVideoInfo) return false;
  const StreamInfo& s = *video;
  VideoInfo& info = StartVideoInfo(s);
  FillVideoHeaders(s);
  // The second view's headers are kept apart only when both views travel in one stream; a view
  // with a PID of its own does not get this record.
  if (s.m_bMvcInStream && !s.m_bMvcSeparatePid) {
    m_pMvcTsHeaders = std::make_unique<VideoHeaders>();
    CopyHeader(m_pMvcTsHeaders->m_sequence, s.m_aMvcSubsetSps);
    CopyHeader(m_pMvcTsHeaders->m_picture, s.m_aMvcPps);
  }

  // The part that H.264, MVC and the recognised VFW codecs share. Interlaced video is taken as top
  // field first, and m_nInterlaceMode is set for interlaced video alone, so it means nothing
  // beside a progressive scan type.
  const auto commonTail = [&] {
    info.m_nProfile = s.m_nProfile;
    if (s.m_bProgressive) {
      info.m_nScanType = QXSCANTYPE_PROGRESSIVE;
    } else {
      info.m_nScanType = QXSCANTYPE_INTERLACED_TFF;
      m_nInterlaceMode = s.m_nInterlaceMode;
    }
    m_nVideoLevel = s.m_nLevel;
    m_bXvYcc = s.m_bXvYcc;
  };
  switch (s.m_nCodec) {
    case QXVIDEOCODEC_MPEG1: info.m_nType = QXVIDEOTYPE_MPEG1; break;
    case QXVIDEOCODEC_MPEG2:
      info.m_nType = QXVIDEOTYPE_MPEG2;
      // The scan sets the field order only if it reads a picture structure of 1 or 2; otherwise
      // the scan type stays as the new record has it.
      if (!s.m_bProgressive) ScanMpeg2PictureStructure(*stream);
      m_bXvYcc = s.m_bXvYcc;
      break;
    case QXVIDEOCODEC_MPEG4:
      info.m_nType = QXVIDEOTYPE_MPEG4;
      if (!s.m_bProgressive && m_nFormat == QXFORMAT_ISOBMFF) ScanMpeg4FieldOrder(*stream);
      break;
    case QXVIDEOCODEC_H264:
    case QXVIDEOCODEC_H264_TS:
      info.m_nType = s.m_bMvcInStream || s.m_bMvcSeparatePid ? QXVIDEOTYPE_MVC : QXVIDEOTYPE_H264;
      commonTail();
      break;
    case QXVIDEOCODEC_HEVC:
    case QXVIDEOCODEC_HEVC_TS:
      info.m_nType = QXVIDEOTYPE_HEVC;
      info.m_nProfile = s.m_nProfile;
      info.m_nScanType = s.m_bProgressive ? QXSCANTYPE_PROGRESSIVE : QXSCANTYPE_INTERLACED_TFF;
      // Brought to the H.264 scale: level 3.1 is coded 93 in HEVC and becomes 31.
      m_nVideoLevel = s.m_nLevel / 3;
      m_bXvYcc = s.m_bXvYcc;
      break;
    case QXVIDEOCODEC_RESERVED9: info.m_nType = QXVIDEOTYPE_RESERVED5; break;
    case QXVIDEOCODEC_VFW: {
      // The biCompression of the BITMAPINFOHEADER.
      const uint32_t fourCC = U32At(s.m_aSequenceHeader.View(), 16);
      // Offset 16 is what lies before biCompression: size, width and height with 4 bytes each,
      // planes and bit count with 2 each.
      info.m_nType = fourCC == FourCC("H264")   ? QXVIDEOTYPE_H264
                     : fourCC == FourCC("WVC1") ? QXVIDEOTYPE_VC1
                                                : QXVIDEOTYPE_UNKNOWN;
      if (info.m_nType != QXVIDEOTYPE_UNKNOWN) commonTail();
      break;
    }
    case QXVIDEOCODEC_MVC:
      info.m_nType = QXVIDEOTYPE_MVC;
      commonTail();
      break;
    case QXVIDEOCODEC_VP9: info.m_nType = QXVIDEOTYPE_VP9; break;
    case QXVIDEOCODEC_AV1: info.m_nType = QXVIDEOTYPE_AV1; break;
    default: break;
  }
  return true;
}

// Fills the extended or the plain record, by codec. Unlike FillVideoInfo it does not refuse when a
// record exists, so the caller decides which stream counts. An unknown codec makes no record, yet
// the answer is still true.
bool QXMediaDetect::FillAudioInfo(InputStream* stream, StreamInfo* audio) {
  if (!stream || !audio) return false;
  const StreamInfo& s = *audio;
  const auto extended = [&](QXAUDIOTYPE type, uint32_t bitRate) -> AudioInfoEx& {
    m_pAudioInfoEx = std::make_unique<AudioInfoEx>();
    m_pAudioInfoEx->m_info = BaseAudioInfo(s, type, bitRate);
    return *m_pAudioInfoEx;
  };
  const auto plain = [&](QXAUDIOTYPE type) {
    m_pAudioInfo = std::make_unique<AudioInfo>(BaseAudioInfo(s, type, ByteRateInBits(s)));
  };
  const auto withLayout = [&](QXAUDIOTYPE type) {
    // A stream whose layout nothing told has no layout record to answer with.
    if (!s.m_bNoLayout) FillChannelLayout(&s);
    // Tests m_bNoLayout again, because m_pChannelLayout may still hold the layout of an earlier
    // stream, which must not be taken for this one's.
    extended(type, ByteRateInBits(s)).m_layout =
        s.m_bNoLayout || !m_pChannelLayout ? ChannelLayout{} : *m_pChannelLayout;
  };

  switch (s.m_nCodec) {
    case QXAUDIOCODEC_MPEG1:
    case QXAUDIOCODEC_MPEG2:
      // Has to run first: the statement below dereferences the m_pMpegAudioMode that it creates.
      // The bit rate there is the one from the frame header, not eight times the byte rate as for
      // the other codecs.
      FillMpegAudioMode(s);
      extended(s.m_nCodec == QXAUDIOCODEC_MPEG1 ? QXAUDIOTYPE_MPEG1 : QXAUDIOTYPE_MPEG2,
               s.m_nHeaderBitRate)
          .m_mode = *m_pMpegAudioMode;
      break;
    case QXAUDIOCODEC_AC3: withLayout(QXAUDIOTYPE_AC3); break;
    case QXAUDIOCODEC_DTS: withLayout(QXAUDIOTYPE_DTS); break;
    case QXAUDIOCODEC_TRUEHD: withLayout(QXAUDIOTYPE_TRUEHD); break;
    case QXAUDIOCODEC_DTSHD: withLayout(QXAUDIOTYPE_DTSHD); break;
    case QXAUDIOCODEC_EAC3: withLayout(QXAUDIOTYPE_EAC3); break;
    case QXAUDIOCODEC_PCM_BE: extended(QXAUDIOTYPE_PCM_BE, ByteRateInBits(s)); break;
    case QXAUDIOCODEC_AAC:
      extended(QXAUDIOTYPE_AAC, ByteRateInBits(s));
      m_nAacKind = AacKindOf(s.m_nAacProfile);
      break;
    case QXAUDIOCODEC_AMR: extended(QXAUDIOTYPE_AMR, ByteRateInBits(s)); break;
    case QXAUDIOCODEC_VORBIS: extended(QXAUDIOTYPE_VORBIS, ByteRateInBits(s)); break;
    case QXAUDIOCODEC_OPUS: extended(QXAUDIOTYPE_OPUS, ByteRateInBits(s)); break;
    // These three get the plain record alone, as they have neither a channel layout nor an MPEG
    // mode to report.
    case QXAUDIOCODEC_PCM_LE: plain(QXAUDIOTYPE_PCM_LE); break;
    case QXAUDIOCODEC_IMA_ADPCM: plain(QXAUDIOTYPE_ADPCM); break;
    case QXAUDIOCODEC_FLAC: plain(QXAUDIOTYPE_FLAC); break;
    default: break;
  }
  return true;
}

// Null outputs are allowed, and an output without a record behind it is left as it was, so the
// caller should clear both beforehand. The extended record is preferred, since the plain one may
// be just a copy of its first part.
void QXMediaDetect::CopySelection(VideoInfo* video, AudioInfoEx* audio) const {
  if (video && m_pVideoInfo) *video = *m_pVideoInfo;
  if (!audio) return;
  if (m_pAudioInfoEx) {
    *audio = *m_pAudioInfoEx;
  } else if (m_pAudioInfo) {
    *audio = {};
    // The rest of the output was cleared just before, so no layout or mode of an earlier call
    // stays beside this stream's values.
    audio->m_info = *m_pAudioInfo;
  }
}

}  // namespace qx
