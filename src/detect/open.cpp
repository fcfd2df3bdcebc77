// IMediaDetect5::Open: from a path to the format and the first video and audio stream.
#include <algorithm>
#include <new>

#include "base/prefixed_stream.h"
#include "detect/media_detect.h"
#include "esparse/common/normalize.h"
#include "platform/guarded.h"

namespace qx {
namespace {

// What Open does after the probe, by probe code.
enum class Road {
  kNone,      // Only the format is reported.
  kLater,     // The per-format methods parse the file later, from an offset the host gives.
  kProgram,   // An M1Demux or M2Demux.
  kIsoMedia,  // An M4Demux.
  kMxf,       // An MXFDemux.
  kDsd,       // The properties of a DSF or DSDIFF file, without a demultiplexer.
};

// One row for each known probe code, linking it to the format that the host sees and to the work
// that follows. A code without a row leaves the file unrecognised.
struct ProbeRoad {
  QXPROBEFORMAT probe;
  QXFORMAT format;
  Road road;
};

// The bare video streams (the rows with kNone) and the kLater rows get no records from Open, so
// after it alone the record getters answer E_NOTIMPL for them.
constexpr ProbeRoad kProbeRoads[] = {
    {QXPROBEFORMAT_MPEG1_PS, QXFORMAT_MPEG1_PS, Road::kProgram},
    {QXPROBEFORMAT_MPEG2_PS, QXFORMAT_MPEG2_PS, Road::kProgram},
    {QXPROBEFORMAT_VCD, QXFORMAT_VCD, Road::kProgram},
    {QXPROBEFORMAT_SVCD, QXFORMAT_SVCD, Road::kProgram},
    {QXPROBEFORMAT_MPEG2_PS_MPEG4, QXFORMAT_MPEG2_PS_MPEG4, Road::kProgram},
    {QXPROBEFORMAT_DVD_VIDEO, QXFORMAT_DVD_VIDEO, Road::kProgram},
    {QXPROBEFORMAT_DVD_VR, QXFORMAT_DVD_VR, Road::kProgram},
    {QXPROBEFORMAT_MPEG2_TS, QXFORMAT_MPEG2_TS, Road::kLater},
    {QXPROBEFORMAT_ISOBMFF, QXFORMAT_ISOBMFF, Road::kIsoMedia},
    {QXPROBEFORMAT_MPEG1_VIDEO_ES, QXFORMAT_MPEG1_VIDEO_ES, Road::kNone},
    {QXPROBEFORMAT_MPEG2_VIDEO_ES, QXFORMAT_MPEG2_VIDEO_ES, Road::kNone},
    {QXPROBEFORMAT_MPEG4_VIDEO_ES, QXFORMAT_MPEG4_VIDEO_ES, Road::kNone},
    {QXPROBEFORMAT_DIRECTV_TS, QXFORMAT_DIRECTV_TS, Road::kLater},
    {QXPROBEFORMAT_MATROSKA, QXFORMAT_MATROSKA, Road::kLater},
    {QXPROBEFORMAT_H264_ES, QXFORMAT_H264_ES, Road::kNone},
    {QXPROBEFORMAT_HEVC_ES, QXFORMAT_HEVC_ES, Road::kNone},
    {QXPROBEFORMAT_DSDIFF, QXFORMAT_DSDIFF, Road::kDsd},
    {QXPROBEFORMAT_DSF, QXFORMAT_DSF, Road::kDsd},
    {QXPROBEFORMAT_WEBM, QXFORMAT_WEBM, Road::kLater},
    {QXPROBEFORMAT_MXF, QXFORMAT_MXF, Road::kMxf},
};

// Measured frame rates and the nominal rates they stand for, tested in this order.
struct FrameRateRange {
  double low;
  bool lowInclusive;
  double high;  // Inclusive.
  double rate;
};

constexpr FrameRateRange kFrameRates[] = {
    {14.988, true, 15.012, 15},     {23.964, true, 23.988, 23.976}, {23.988, false, 24.012, 24},
    {24.988, false, 25.012, 25},    {29.958, false, 29.985, 29.97}, {29.985, false, 30.012, 30},
    {49.988, false, 50.012, 50},    {59.928, false, 59.97, 59.94},  {59.97, false, 60.012, 60},
    {119.76, true, 119.94, 119.88}, {119.94, false, 120.241, 120},  {239.04, true, 240.964, 240},
};

// Expects the aspect after snapping, as TakeOpenedVideo stores it; an unsnapped ratio close to 4:3
// would fail the exact comparison.
constexpr bool IsVcdPicture(const VideoInfo& video) {
  return video.m_nWidth == 352 && (video.m_nHeight == 240 || video.m_nHeight == 288) &&
         video.m_nAspectX == 4 && video.m_nAspectY == 3;
}

// Passes a listed value through and turns any other into the zero value of its type, so the host
// never receives an enumerator outside the list.
template <class Value>
Value Kept(Value value, std::initializer_list<Value> known) {
  return std::ranges::find(known, value) != known.end() ? value : Value{};
}

}  // namespace

// The first matching range wins. 59.97 is still within the inclusive top of the 59.94 range and
// gives 59.94, 59.98 gives 60, and 24.5 lies between two ranges and comes back unchanged. A NaN
// fails every comparison and is returned as it is.
double SnapReportedFrameRate(double fps) {
  for (const FrameRateRange& range : kFrameRates) {
    const bool aboveLow = range.lowInclusive ? fps >= range.low : fps > range.low;
    if (aboveLow && fps <= range.high) return range.rate;
  }
  return fps;
}

HRESULT QXMediaDetect::OpenA(const char* path, QXFORMAT* format) {
  return Guarded([&] {
    // A path that cannot be converted is refused here, before Open could drop the results of the
    // previous file.
    const std::optional<WideString> wide = ToWidePath(path);
    return wide ? Open(wide->c_str(), format) : E_INVALIDARG;
  });
}

HRESULT QXMediaDetect::Open(const WCHAR* path, QXFORMAT* format) {
  return Guarded([&] {
    if (!format || !IsAcceptablePath(path)) return E_INVALIDARG;
    // Constructed before Reset: if this throws, the results of the previous file are still in
    // place and `format` is unwritten.
    auto stream = std::make_unique<MSFileInputStream>(path);
    // From here on a failure shows as an unrecognised file or as missing records.
    try {
      Reset();
      // These belong to the file too, although Reset keeps them.
      m_pCameraData.clear();
      m_ptsFirstVideo = kNoTime;
      m_nAacKind = QXAACKIND_LC;
      m_wszPath = path;
      // Written before the probe, so that an exception in it leaves both the host's value and the
      // member at "unknown" instead of at the previous file's format.
      m_nFormat = *format = QXFORMAT_UNKNOWN;

      stream->Seek(0);
      ProbedBytes head;
      const auto probe = static_cast<QXPROBEFORMAT>(
          ProbeContainerFormat(stream.get(), m_nProbeHint, 0, kProbeWindowSize, &head));
      // The parse reads the file's first bytes again: they come from the probe's window.
      PrefixedInputStream file(*stream, head.bytes);
      OpenStreams(file, probe, format);
    } catch (...) {
    }
    // Success says only that the path was accepted. The host has to look at the format to learn
    // whether the file was recognised.
    return S_OK;
  });
}

void QXMediaDetect::OpenStreams(InputStream& stream, QXPROBEFORMAT probe, QXFORMAT* format) {
  const ProbeRoad* road = std::ranges::find(kProbeRoads, probe, &ProbeRoad::probe);
  if (road == std::ranges::end(kProbeRoads)) return;
  // Set before any parsing, so a file whose demultiplexer fails still reports its format, only
  // without records. The DSD road is the exception and takes the format back below.
  m_nFormat = *format = road->format;

  std::unique_ptr<CPDemux> demux;
  switch (road->road) {
    case Road::kNone: return;
    // Reset has dropped the kept demultiplexers, so the offset must say that none has parsed; a
    // stale one would describe the previous file.
    case Road::kLater: m_llParseOffset = -1; return;
    case Road::kDsd:
      if (!OpenDsd(stream, probe)) m_nFormat = *format = QXFORMAT_UNKNOWN;
      return;
    case Road::kProgram: demux = CreateProgramDemux(probe); break;
    case Road::kIsoMedia: demux = CreateIsoDemux(); break;
    case Road::kMxf: demux = CreateMxfDemux(); break;
  }
  // The demultiplexer is freed when this method returns, so ParseWithDemux has to take from it
  // everything that should last. A null one means that nothing was found, and the format alone is
  // reported.
  if (demux) ParseWithDemux(stream, *demux, probe, format);
}

void QXMediaDetect::ParseWithDemux(InputStream& stream, CPDemux& demux, QXPROBEFORMAT probe,
                                   QXFORMAT* format) {
  stream.Seek(0);
  StreamList streams;
  DefaultStreamIds ids;
  if (demux.Parse(stream, &streams, &ids)) {
    // Running out of memory ends only the walk: the steps after it still run. Any other exception
    // passes through to the handler in Open and skips them.
    try {
      for (StreamInfo& record : streams) {
        // A default id of 0 means that the demultiplexer named none, and the first stream of the
        // kind is taken. With an id of 5, streams are passed over until number 5 comes. Once a
        // record exists, later streams of that kind are ignored.
        if (record.m_nKind == QXSTREAMKIND_VIDEO && !m_pVideoInfo &&
            (ids.video == 0 || record.m_nStreamID == ids.video)) {
          TakeOpenedVideo(stream, demux, record, probe, format);
        } else if (record.m_nKind == QXSTREAMKIND_AUDIO && !m_pAudioInfo &&
                   (ids.audio == 0 || record.m_nStreamID == ids.audio)) {
          TakeOpenedAudio(record);
        }
      }
    } catch (const std::bad_alloc&) {
      // What was taken so far stands.
    }
    TakeFirstHdrInfo(streams);
    m_nPulldownMode = demux.GetPulldownMode();
  }
  // These two steps lie outside the test of the parse result, so they run after a failed parse
  // too. The ISO step gets `format` because it may still change what is reported.
  if (probe == QXPROBEFORMAT_ISOBMFF) TakeIsoMediaFacts(demux, format);
  if (probe == QXPROBEFORMAT_MXF) TakeMxfTime(demux);
}

void QXMediaDetect::TakeOpenedVideo(InputStream& stream, CPDemux& demux, StreamInfo& video,
                                    QXPROBEFORMAT probe, QXFORMAT* format) {
  // Created first because TakeVideoScanType and the field-order scans write into the record
  // through m_pVideoInfo. Its existence also stops the walk from taking a second video stream.
  m_pVideoInfo = std::make_unique<VideoInfo>();
  VideoInfo& info = *m_pVideoInfo;
  FillVideoHeaders(video);
  info.m_fFrameRate = SnapReportedFrameRate(video.m_fFrameRate);

  // The program streams of discs state their aspect in a few codes; others are taken as found.
  if (m_nFormat == QXFORMAT_MPEG1_PS || m_nFormat == QXFORMAT_VCD || m_nFormat == QXFORMAT_SVCD) {
    // An aspect without a height, as a signed number, is square.
    const AspectRatio aspect = static_cast<int32_t>(video.m_nAspectY) > 0
                                   ? SnapDisplayAspectRatio({video.m_nAspectX, video.m_nAspectY})
                                   : AspectRatio{1, 1};
    // For these formats the picture aspect and the display aspect are the same snapped value; the
    // other branch copies two separate ones.
    info.m_nAspectX = m_nDisplayAspectX = aspect.x;
    info.m_nAspectY = m_nDisplayAspectY = aspect.y;
  } else {
    info.m_nAspectX = video.m_nAspectX;
    info.m_nAspectY = video.m_nAspectY;
    m_nDisplayAspectX = video.m_nDisplayAspectX;
    m_nDisplayAspectY = video.m_nDisplayAspectY;
  }

  info.m_nWidth = video.m_nWidth;
  info.m_nHeight = video.m_nHeight;
  info.m_nBitRate = video.m_nBitRate;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
  // high half of 1 and a low half of 705032704 make 5000000000 bits per second; the record above
  // holds just the low half.
  m_nVideoBitRate = uint64_t{video.m_nBitRateHigh} << 32 | video.m_nBitRate;
  m_fMaxKeyFrameInterval = demux.GetMaxKeyFrameInterval();

  // Needs the size and the snapped aspect, so it must follow both. A 480x480 picture in a VCD
  // container, for instance, is reported as a plain MPEG-1 program stream. The aspect branch above
  // treats the two formats alike, so the change does not invalidate it.
  if (m_nFormat == QXFORMAT_VCD && !IsVcdPicture(info)) m_nFormat = *format = QXFORMAT_MPEG1_PS;

  TakeVideoScanType(stream, video, probe);
  m_ptsFirstVideo = demux.GetFirstVideoPts();
  TakeSpherical(video);
}

// Maps the codec to the reported type and adds what that codec can tell of scan type, profile and
// level. Where a case sets no scan type, as for progressive H.264, the field keeps the value the
// new record started with. Requires m_pVideoInfo.
void QXMediaDetect::TakeVideoScanType(InputStream& stream, StreamInfo& video, QXPROBEFORMAT probe) {
  VideoInfo& info = *m_pVideoInfo;
  const bool interlaced = !video.m_bProgressive;
  const bool isoMedia = probe == QXPROBEFORMAT_ISOBMFF;
  const auto takeProfileAndLevel = [&] {
    info.m_nProfile = video.m_nProfile;
    // The level has no place in the video record; it is kept in the object for the limits check.
    m_nVideoLevel = video.m_nLevel;
  };
  const auto scanH264 = [&] {
    ScanH264FieldOrder(stream);
    m_nInterlaceMode = video.m_nInterlaceMode;
  };
  const auto progressiveOr = [&](QXSCANTYPE scan) {
    info.m_nScanType = interlaced ? scan : QXSCANTYPE_PROGRESSIVE;
  };

  switch (video.m_nCodec) {
    case QXVIDEOCODEC_MPEG1: info.m_nType = QXVIDEOTYPE_MPEG1; break;
    case QXVIDEOCODEC_MPEG2:
      info.m_nType = QXVIDEOTYPE_MPEG2;
      // The container decides how the pictures are found, so the same codec has two scans.
      // Progressive video needs neither.
      if (interlaced && isoMedia) ScanMp4Mpeg2FieldOrder(stream);
      if (interlaced && !isoMedia) ScanMpeg2PictureStructure(stream);
      m_bXvYcc = video.m_bXvYcc;
      break;
    case QXVIDEOCODEC_MPEG4:
      info.m_nType = QXVIDEOTYPE_MPEG4;
      if (interlaced && isoMedia) ScanMpeg4FieldOrder(stream);
      break;
    case QXVIDEOCODEC_H263:
      info.m_nType = QXVIDEOTYPE_H263;
      takeProfileAndLevel();
      break;
    case QXVIDEOCODEC_H264:
      info.m_nType = QXVIDEOTYPE_H264;
      takeProfileAndLevel();
      if (!interlaced) break;
      // MXF states the field order in its descriptor, which the demultiplexer has read.
      if (probe == QXPROBEFORMAT_MXF) {
        info.m_nScanType = QXSCANTYPE_INTERLACED_TFF;
        break;
      }
      scanH264();
      // A field order stated by the stream record overrides the scan, which writes the same field,
      // so this must come after it. Values other than 1 and 2 leave the scan's finding.
      if (video.m_nFieldOrder == 1) info.m_nScanType = QXSCANTYPE_INTERLACED_TFF;
      if (video.m_nFieldOrder == 2) info.m_nScanType = QXSCANTYPE_INTERLACED_BFF;
      break;
    case QXVIDEOCODEC_HEVC:
      info.m_nType = QXVIDEOTYPE_HEVC;
      // No pictures are scanned for HEVC: interlaced video is reported as top field first without
      // further evidence.
      progressiveOr(QXSCANTYPE_INTERLACED_TFF);
      info.m_nProfile = video.m_nProfile;
      // Level 5.1 is stored as 153 and becomes 51, the tenfold scale that H.264 levels use, so the
      // limits check can compare both.
      m_nVideoLevel = video.m_nLevel / 3;  // general_level_idc is 30 times the level.
      m_bParamSetsInBand = video.m_bParamSetsInBand;
      break;
    case QXVIDEOCODEC_RESERVED9: info.m_nType = QXVIDEOTYPE_RESERVED5; break;
    case QXVIDEOCODEC_CINEPAK: info.m_nType = QXVIDEOTYPE_CINEPAK; break;
    case QXVIDEOCODEC_JPEG: info.m_nType = QXVIDEOTYPE_JPEG; break;
    case QXVIDEOCODEC_MVC:
      // The base view of MVC is ordinary H.264, and a host that has not asked for MVC is told just
      // that.
      info.m_nType = m_bReportMvc ? QXVIDEOTYPE_MVC : QXVIDEOTYPE_H264;
      takeProfileAndLevel();
      if (interlaced) scanH264();
      break;
    case QXVIDEOCODEC_PNG: info.m_nType = QXVIDEOTYPE_PNG; break;
    case QXVIDEOCODEC_PRORES:
      info.m_nType = QXVIDEOTYPE_PRORES;
      progressiveOr(QXSCANTYPE_INTERLACED_TFF);
      info.m_nProfile = video.m_nProfile;
      break;
    case QXVIDEOCODEC_V210:
      info.m_nType = QXVIDEOTYPE_V210;
      progressiveOr(QXSCANTYPE_INTERLACED_TFF);
      break;
    case QXVIDEOCODEC_AV1:
      info.m_nType = QXVIDEOTYPE_AV1;
      takeProfileAndLevel();
      break;
    // An unknown codec keeps its record, with size and frame rate but no type set here. Unlike
    // unknown audio, it therefore still blocks later video streams.
    default: break;
  }
}

void QXMediaDetect::TakeOpenedAudio(StreamInfo& audio) {
  // Changes the stream record itself, so that every step below, the layout included, sees 16 where
  // the stream stated no sample size.
  if (audio.m_nBitsPerSample == 0) audio.m_nBitsPerSample = 16;
  // Stereo 16-bit PCM at 48 kHz has 192000 bytes per second, which gives 1536000 bits per second.
  const uint32_t byteRateInBits = audio.m_nBytesPerSec * 8U;
  // Making the record is what marks the audio as taken: ParseWithDemux tests m_pAudioInfo before
  // it offers another stream.
  const auto take = [&](QXAUDIOTYPE type, uint32_t bitRate) {
    m_pAudioInfo = std::make_unique<AudioInfo>(
        AudioInfo{type, audio.m_nChannels, audio.m_nSampleRate, audio.m_nBytesPerSec,
                  audio.m_nBlockAlign, audio.m_nBitsPerSample, bitRate});
  };
  // For the codecs whose speaker layout is reported too. The others leave m_pChannelLayout
  // untouched in this method.
  const auto withLayout = [&](QXAUDIOTYPE type) {
    FillChannelLayout(&audio);
    take(type, byteRateInBits);
  };

  switch (audio.m_nCodec) {
    case QXAUDIOCODEC_MPEG1:
    case QXAUDIOCODEC_MPEG2:
      FillMpegAudioMode(audio);
      // MPEG audio reports the bit rate from its frame header instead of the one derived from the
      // byte rate.
      take(audio.m_nCodec == QXAUDIOCODEC_MPEG1 ? QXAUDIOTYPE_MPEG1 : QXAUDIOTYPE_MPEG2,
           audio.m_nHeaderBitRate);
      break;
    case QXAUDIOCODEC_AC3: withLayout(QXAUDIOTYPE_AC3); break;
    case QXAUDIOCODEC_DTS: withLayout(QXAUDIOTYPE_DTS); break;
    case QXAUDIOCODEC_TRUEHD: withLayout(QXAUDIOTYPE_TRUEHD); break;
    case QXAUDIOCODEC_DTSHD: withLayout(QXAUDIOTYPE_DTSHD); break;
    case QXAUDIOCODEC_EAC3: withLayout(QXAUDIOTYPE_EAC3); break;
    case QXAUDIOCODEC_PCM_BE: take(QXAUDIOTYPE_PCM_BE, byteRateInBits); break;
    case QXAUDIOCODEC_PCM_LE: take(QXAUDIOTYPE_PCM_LE, byteRateInBits); break;
    case QXAUDIOCODEC_IMA_ADPCM:
    case QXAUDIOCODEC_IMA4: take(QXAUDIOTYPE_ADPCM, byteRateInBits); break;
    case QXAUDIOCODEC_MP3: take(QXAUDIOTYPE_MP3, byteRateInBits); break;
    case QXAUDIOCODEC_AAC:
      take(QXAUDIOTYPE_AAC, byteRateInBits);
      m_nAacKind = AacKindOf(audio.m_nAacProfile);
      break;
    case QXAUDIOCODEC_AMR: take(QXAUDIOTYPE_AMR, byteRateInBits); break;
    default: break;  // No record, so that a later audio stream can still be taken.
  }
  // Runs for a codec without a record as well, so the spatial data may come from a stream that
  // gave no AudioInfo.
  TakeSpatial(audio);
}

void QXMediaDetect::TakeSpherical(const StreamInfo& video) {
  // The first stream with such data wins until Reset clears the flag.
  if (m_bSphericalVideoValid || !video.m_spherical) return;
  const SphericalVideoInfo& found = *video.m_spherical;
  m_bSphericalVideoValid = true;
  // Reset clears only the flag, not the record, so a field left out here would still show the
  // value of an earlier file.
  m_spherical.m_bSpherical = found.m_bSpherical;
  m_spherical.m_bStitched = found.m_bStitched;
  m_spherical.m_nProjectionType =
      Kept(found.m_nProjectionType,
           {QXPROJECTION_EQUIRECTANGULAR, QXPROJECTION_CUBEMAP, QXPROJECTION_MESH});
  m_spherical.m_nStereoMode = Kept(
      found.m_nStereoMode,
      {QXSTEREOMODE_MONO, QXSTEREOMODE_LEFT_RIGHT, QXSTEREOMODE_TOP_BOTTOM, QXSTEREOMODE_OTHER});
  m_spherical.m_nInitialYaw = found.m_nInitialYaw;
  m_spherical.m_nInitialPitch = found.m_nInitialPitch;
  m_spherical.m_nInitialRoll = found.m_nInitialRoll;
}

void QXMediaDetect::TakeSpatial(const StreamInfo& audio) {
  if (m_bSpatialAudioValid || !audio.m_spatial) return;
  const SpatialAudioInfo& found = *audio.m_spatial;
  m_bSpatialAudioValid = true;
  m_spatial.m_nAmbisonicVersion = found.m_nAmbisonicVersion;
  m_spatial.m_nAmbisonicType = found.m_nAmbisonicType;
  m_spatial.m_nAmbisonicOrder = found.m_nAmbisonicOrder;
  m_spatial.m_nChannelOrdering = found.m_nChannelOrdering;
  m_spatial.m_nNormalization = found.m_nNormalization;
  m_spatial.m_nChannelCount = found.m_nChannelCount;
  // The record has room for 32 entries of the map, whatever the count says.
  constexpr uint32_t kMapEntries = 32;
  // A count of 4 copies entries 0 to 3 and leaves 4 to 31 at zero. A count of 40 copies 32, while
  // m_nChannelCount still says 40, so a reader must not index the map by the count alone.
  const uint32_t entries = std::min(found.m_nChannelCount, kMapEntries);
  // Clearing comes before the copy because the map may still hold the entries of an earlier file
  // beyond the new ones.
  std::fill(std::begin(m_spatial.m_aChannelMap), std::end(m_spatial.m_aChannelMap), 0U);
  std::copy_n(found.m_aChannelMap, entries, m_spatial.m_aChannelMap);
}

}  // namespace qx
