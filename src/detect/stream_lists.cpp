// The per-format methods: programs, streams and tracks listed and selected from a byte offset.
#include <cstring>

#include "detect/media_detect.h"
#include "platform/guarded.h"

namespace qx {
namespace {

constexpr bool IsMatroska(QXFORMAT format) {
  return format == QXFORMAT_MATROSKA || format == QXFORMAT_WEBM;
}

// A range test on the enumeration: it holds only while the program-stream codes lie together,
// since a format placed between the two ends counts as a program stream.
constexpr bool IsProgramStream(QXFORMAT format) {
  return format >= QXFORMAT_MPEG1_PS && format <= QXFORMAT_DVD_VR;
}

// The codecs of a program stream that AnalyzeAtOffset reports.
constexpr bool IsProgramStreamAudio(QXCODEC codec) {
  switch (codec) {
    case QXAUDIOCODEC_MPEG1:
    case QXAUDIOCODEC_MPEG2:
    case QXAUDIOCODEC_AC3:
    case QXAUDIOCODEC_DTS:
    case QXAUDIOCODEC_PCM_BE:
    case QXAUDIOCODEC_AAC:
    case QXAUDIOCODEC_AMR:
    case QXAUDIOCODEC_PCM_LE:
    case QXAUDIOCODEC_IMA_ADPCM: return true;
    // A stream of another codec, E-AC-3 or TrueHD for example, is passed over, and a listed one
    // behind it can still be taken.
    default: return false;
  }
}

}  // namespace

HRESULT QXMediaDetect::GetProgramList(uint32_t* count, uint32_t* pmtPids, int64_t offset) {
  return Guarded([&] {
    if (m_nFormat != QXFORMAT_MPEG2_TS) return E_INVALIDARG;
    // The tables are kept between calls and parsed again only for another offset. GetStreamList
    // tests the same member, so listing programs and then their streams at one offset parses once.
    // The old tables go before the new parse, so a failure cannot leave them standing under the
    // new offset. A failure is remembered as well: the same offset asked again finds no tables and
    // gives E_FAIL without a second parse.
    if (offset != m_llParseOffset) {
      m_pTsDemux.reset();
      m_llParseOffset = offset;
      m_pTsDemux = CreateTsProgramTables(*OpenPathAt(offset));
    }
    return m_pTsDemux ? ListTsPrograms(count, pmtPids) : E_FAIL;
  });
}

HRESULT QXMediaDetect::GetStreamList(uint32_t program, int32_t* videoCount, uint32_t* videoIds,
                                     int32_t* audioCount, uint32_t* audioIds, int64_t offset) {
  return Guarded([&] {
    // Just the two counts are required here; the id arrays go on to the list helpers as the caller
    // gave them.
    if (!videoCount || !audioCount) return E_POINTER;
    if (m_nFormat == QXFORMAT_MPEG2_TS) {
      if (offset != m_llParseOffset) {
        m_pTsDemux.reset();
        m_llParseOffset = offset;
        m_pTsDemux = CreateTsProgramTables(*OpenPathAt(offset));
      }
      if (!m_pTsDemux) return E_FAIL;
      return ListTsStreams(program, videoCount, videoIds, audioCount, audioIds);
    }
    if (m_nFormat == QXFORMAT_DIRECTV_TS) {
      // The same scheme as for transport streams, with tables of its own but the same
      // m_llParseOffset.
      if (offset != m_llParseOffset) {
        m_pDirecTvParser.reset();
        m_llParseOffset = offset;
        m_pDirecTvParser = CreateDirecTvTables(*OpenPathAt(offset));
      }
      if (!m_pDirecTvParser) return E_FAIL;
      return ListDirecTvStreams(videoCount, videoIds, audioCount, audioIds);
    }
    if (IsMatroska(m_nFormat)) {
      // Built once: the offset of later calls makes no difference.
      if (!m_pMkvDemux) {
        m_llParseOffset = offset;
        m_pMkvDemux = CreateMatroskaTracks(*OpenPathAt(offset));
      }
      if (!m_pMkvDemux) return E_FAIL;
      return ListMatroskaTracks(videoCount, videoIds, audioCount, audioIds, nullptr, nullptr);
    }
    return E_INVALIDARG;
  });
}

HRESULT QXMediaDetect::GetSubtitleList(uint32_t* count, uint32_t* trackNumbers, int64_t offset) {
  return Guarded([&] {
    if (!count) return E_POINTER;
    if (!IsMatroska(m_nFormat)) return E_INVALIDARG;
    // Shares the tracks with GetStreamList: whichever of the two runs first parses the file, and
    // its offset is the one that SelectMatroskaTracks later opens the stream at.
    if (!m_pMkvDemux) {
      m_llParseOffset = offset;
      m_pMkvDemux = CreateMatroskaTracks(*OpenPathAt(offset));
    }
    if (!m_pMkvDemux) return E_FAIL;
    return ListMatroskaTracks(nullptr, nullptr, nullptr, nullptr, count, trackNumbers);
  });
}

HRESULT QXMediaDetect::SelectTsStreams(const TrackSelection* selection, int64_t offset,
                                       VideoInfo* video, AudioInfoEx* audio) {
  return Guarded([&] {
    if (m_nFormat != QXFORMAT_MPEG2_TS && m_nFormat != QXFORMAT_DIRECTV_TS) return E_INVALIDARG;
    if (!selection) return E_POINTER;
    // Comes after the argument checks, so a refused call leaves the earlier results alone, while a
    // failed parse does not bring them back. The loop below fills a record only while it is empty,
    // which is why the old ones have to go first.
    Reset();
    m_llParseOffset = offset;
    const auto stream = OpenPathAt(offset);
    StreamList streams;
    if (m_nFormat == QXFORMAT_MPEG2_TS) {
      const HRESULT parsed = ParseTsSelection(*stream, *selection, streams);
      if (FAILED(parsed)) return parsed;
      // Runs over the whole list before the loop: the HDR record comes from the first video that
      // has colour information, even if that is not the video whose record is filled.
      TakeFirstHdrInfo(streams);
    } else {
      const HRESULT parsed = ParseDirecTvSelection(*stream, *selection, streams);
      if (FAILED(parsed)) return parsed;
    }

    for (StreamInfo& record : streams) {
      if (record.m_nKind == QXSTREAMKIND_AUDIO && !m_pAudioInfo) {
        // An unknown depth is reported as 16. It is set in the stream record itself because
        // FillAudioInfo copies the value from there.
        if (record.m_nBitsPerSample == 0) record.m_nBitsPerSample = 16;
        FillAudioInfo(stream.get(), &record);
      } else if (record.m_nKind == QXSTREAMKIND_VIDEO && !m_pVideoInfo) {
        FillVideoInfo(stream.get(), &record);
        if (m_pTsDemux) m_ptsFirstVideo = FindTsKeyFramePts(*stream);
      }
    }
    ShareSelectedAudio();
    CopySelection(video, audio);
    return S_OK;
  });
}

HRESULT QXMediaDetect::SelectMatroskaTracks(const TrackSelection* selection, uint32_t subtitleTrack,
                                            uint64_t /*unused*/, VideoInfo* video,
                                            AudioInfoEx* audio, uint32_t* subtitleLanguage) {
  return Guarded([&] {
    if (!IsMatroska(m_nFormat)) return E_INVALIDARG;
    if (!selection) return E_POINTER;
    // m_llParseOffset is read after this call, so the method depends on Reset leaving that member
    // as the list methods set it.
    Reset();
    // Where a list method parsed; before any, -1, which leaves the stream at its start.
    const auto stream = OpenPathAt(m_llParseOffset);
    StreamList streams;
    const HRESULT parsed = ParseMatroskaSelection(*stream, *selection, streams);
    if (FAILED(parsed)) return parsed;

    for (StreamInfo& record : streams) {
      // If no subtitle track has this number, the caller's language value stays untouched and the
      // call still succeeds.
      if (record.m_nKind == QXSTREAMKIND_SUBTITLE && record.m_nStreamID == subtitleTrack) {
        if (subtitleLanguage) {
          // Copies the first four bytes of the language text as they lie in memory; the integer is
          // a container for characters, not a number to compare by size.
          std::memcpy(subtitleLanguage, record.m_szLanguage.data(), sizeof(*subtitleLanguage));
        }
      } else if (record.m_nKind == QXSTREAMKIND_AUDIO &&
                 record.m_nStreamID == selection->m_nAudioId && !m_pAudioInfo) {
        if (record.m_nBitsPerSample == 0) record.m_nBitsPerSample = 16;
        FillAudioInfo(stream.get(), &record);
      } else if (record.m_nKind == QXSTREAMKIND_VIDEO &&
                 record.m_nStreamID == selection->m_nVideoId && !m_pVideoInfo) {
        FillVideoInfo(stream.get(), &record);
        TakeSpherical(record);
        // Valid means here that the video had colour information, SDR included; whether it is
        // HDR10 is told by m_bHdr.
        if (record.m_bColourInfo) m_bHdrInfoValid = FillHdrInfo(&record.m_colour);
      }
    }
    ShareSelectedAudio();
    CopySelection(video, audio);
    return S_OK;
  });
}

HRESULT QXMediaDetect::AnalyzeAtOffset(int64_t offset, VideoInfo* video, AudioInfoEx* audio) {
  return Guarded([&] {
    if (!IsProgramStream(m_nFormat)) return E_INVALIDARG;
    Reset();
    m_llParseOffset = offset;
    // The program-stream probe codes are the format codes.
    const auto demux = CreateProgramDemux(static_cast<QXPROBEFORMAT>(m_nFormat));
    if (!demux) return E_OUTOFMEMORY;
    const auto stream = OpenPathAt(offset);
    StreamList streams;
    // A failed parse is not reported as an error: no stream record is turned into a result, and
    // the call still ends with S_OK. The caller sees it by outputs that were not written.
    if (demux->Parse(*stream, &streams, nullptr)) {
      for (StreamInfo& record : streams) {
        // The first audio stream, as Open takes it: its records, MPEG audio ones included,
        // stay those of one stream.
        if (record.m_nKind == QXSTREAMKIND_AUDIO && !m_pAudioInfo && !m_pAudioInfoEx &&
            IsProgramStreamAudio(record.m_nCodec)) {
          // The bits per sample stay as the demultiplexer found them, 0 included.
          FillAudioInfo(stream.get(), &record);
        } else if (record.m_nKind == QXSTREAMKIND_VIDEO && !m_pVideoInfo) {
          AnalyzeProgramVideo(*stream, *demux, record);
        }
      }
    }
    ShareSelectedAudio();
    CopySelection(video, audio);
    return S_OK;
  });
}

void QXMediaDetect::AnalyzeProgramVideo(InputStream& stream, CPDemux& demux,
                                        const StreamInfo& video) {
  // Has to come before the scans: ScanMpeg2PictureStructure gives up when there is no
  // m_pVideoInfo, and it writes the field order into that record.
  VideoInfo& info = StartVideoInfo(video);
  const bool interlaced = !video.m_bProgressive;
  switch (video.m_nCodec) {
    case QXVIDEOCODEC_MPEG1: info.m_nType = QXVIDEOTYPE_MPEG1; break;
    case QXVIDEOCODEC_MPEG2:
      info.m_nType = QXVIDEOTYPE_MPEG2;
      // The scan seeks to 0 and reads on from there, so the stream's position is a different one
      // afterwards.
      if (interlaced) ScanMpeg2PictureStructure(stream);
      break;
    case QXVIDEOCODEC_MPEG4:
      info.m_nType = QXVIDEOTYPE_MPEG4;
      if (interlaced) ScanMpeg4FieldOrder(stream);
      break;
    case QXVIDEOCODEC_H264_TS:
    case QXVIDEOCODEC_HEVC_TS: {
      const bool hevc = video.m_nCodec == QXVIDEOCODEC_HEVC_TS;
      info.m_nType = hevc ? QXVIDEOTYPE_HEVC : QXVIDEOTYPE_H264;
      info.m_nProfile = video.m_nProfile;
      info.m_nScanType = interlaced ? QXSCANTYPE_INTERLACED_TFF : QXSCANTYPE_PROGRESSIVE;
      // HEVC codes a level as 30 times its number, H.264 as 10 times. Dividing by 3 brings both to
      // one scale: HEVC level 5.1 is coded 153 and becomes 51, the code that H.264 uses for its
      // level 5.1.
      m_nVideoLevel = hevc ? video.m_nLevel / 3 : video.m_nLevel;
      break;
    }
    case QXVIDEOCODEC_RESERVED9: info.m_nType = QXVIDEOTYPE_RESERVED5; break;
    default: break;
  }
  // Assigned for every codec, so a video other than MPEG-2 clears the flag.
  m_bXvYcc = video.m_nCodec == QXVIDEOCODEC_MPEG2 && video.m_bXvYcc;
  m_ptsFirstVideo = demux.GetFirstVideoPts();
}

// FillAudioInfo makes either the extended or the plain record, depending on the codec. This
// derives the plain one from the extended one, so code that looks at m_pAudioInfo alone finds the
// audio too. The reverse is not done: PCM_LE, for example, stays without an extended record.
void QXMediaDetect::ShareSelectedAudio() {
  if (m_pAudioInfoEx && !m_pAudioInfo) {
    m_pAudioInfo = std::make_unique<AudioInfo>(m_pAudioInfoEx->m_info);
  }
}

}  // namespace qx
