// Matroska and WebM files: the kept MKVDemux lists and measures their tracks.
#include "detect/media_detect.h"
#include "filedemux/matroska/mkv_demux.h"

namespace qx {
namespace {

// The cast is unchecked, so m_pMkvDemux must hold nothing but an MKVDemux, which is what both
// methods below create. Callers dereference the pointer first, so it must be set by then.
MKVDemux& Matroska(CPDemux& demux) { return static_cast<MKVDemux&>(demux); }

}  // namespace

std::unique_ptr<CPDemux> QXMediaDetect::CreateMatroskaTracks(InputStream& stream) {
  // Kept whatever the parse found: a file without tracks lists none.
  auto demux = std::make_unique<MKVDemux>();
  // The list is thrown away with this call: ListMatroskaTracks later asks the demultiplexer itself
  // for the track numbers.
  StreamList streams;
  demux->Parse(stream, &streams, nullptr);
  return demux;
}

HRESULT QXMediaDetect::ListMatroskaTracks(int32_t* videoCount, uint32_t* videoIds,
                                          int32_t* audioCount, uint32_t* audioIds,
                                          uint32_t* subtitleCount, uint32_t* subtitleIds) {
  // Counted in unsigned locals because the host's video and audio counts are signed. On failure
  // neither of those two is written.
  uint32_t videos = 0;
  uint32_t audios = 0;
  if (!Matroska(*m_pMkvDemux)
           .GetTrackNumbers(&videos, videoIds, &audios, audioIds, subtitleCount, subtitleIds)) {
    return E_FAIL;
  }
  if (videoCount) *videoCount = static_cast<int32_t>(videos);
  if (audioCount) *audioCount = static_cast<int32_t>(audios);
  return S_OK;
}

HRESULT QXMediaDetect::ParseMatroskaSelection(InputStream& stream, const TrackSelection& selection,
                                              StreamList& streams) {
  auto demux = std::make_unique<MKVDemux>();
  demux->SetSelection(selection.m_nVideoId, selection.m_nVideoType, selection.m_nAudioId,
                      selection.m_nAudioType);
  // A failed parse drops the new demultiplexer here, so the one kept before and the facts taken
  // from it stay as they were.
  if (!demux->Parse(stream, &streams, nullptr)) return E_FAIL;
  m_bHdr = demux->IsHdr();
  m_nPulldownMode = demux->GetPulldownMode();
  m_fMaxKeyFrameInterval = demux->GetMaxKeyFrameInterval();
  // Comes last: after the move `demux` is null, and the facts above are read through it.
  m_pMkvDemux = std::move(demux);
  return S_OK;
}

std::optional<TimeInfo> QXMediaDetect::BuildMatroskaTime() {
  if (!m_pMkvDemux) return std::nullopt;
  TimeInfo time{};
  Matroska(*m_pMkvDemux).GetTimeRange(time);
  return time;
}

std::optional<int64_t> QXMediaDetect::GetMatroskaDuration() {
  if (!m_pMkvDemux) return std::nullopt;
  return Matroska(*m_pMkvDemux).GetDuration();
}

}  // namespace qx
