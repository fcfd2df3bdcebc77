// Matroska and WebM files: the kept MKVDemux lists and measures their tracks.
#include "detect/media_detect.h"
#include "filedemux/matroska/mkv_demux.h"

namespace qx {
namespace {

MKVDemux& Matroska(CPDemux& demux) { return static_cast<MKVDemux&>(demux); }

/// Copies a count, and the track numbers where the caller gave room for them.
template <class Count>
void CopyTracks(std::span<const uint32_t> tracks, Count* count, uint32_t* ids) {
  if (count) *count = static_cast<Count>(tracks.size());
  if (ids) std::ranges::copy(tracks, ids);
}

}  // namespace

std::unique_ptr<CPDemux> QXMediaDetect::CreateMatroskaTracks(InputStream& stream) {
  // Kept whatever the parse found: a file without tracks lists none.
  auto demux = std::make_unique<MKVDemux>();
  StreamList streams;
  demux->Parse(stream, &streams, nullptr);
  return demux;
}

HRESULT QXMediaDetect::ListMatroskaTracks(int32_t* videoCount, uint32_t* videoIds,
                                          int32_t* audioCount, uint32_t* audioIds,
                                          uint32_t* subtitleCount, uint32_t* subtitleIds) {
  const MKVDemux& demux = Matroska(*m_pMkvDemux);
  CopyTracks(demux.VideoTracks(), videoCount, videoIds);
  CopyTracks(demux.AudioTracks(), audioCount, audioIds);
  CopyTracks(demux.SubtitleTracks(), subtitleCount, subtitleIds);
  return S_OK;
}

HRESULT QXMediaDetect::ParseMatroskaSelection(InputStream& stream, const TrackSelection& selection,
                                              StreamList& streams) {
  auto demux = std::make_unique<MKVDemux>();
  demux->SetSelection(selection.m_nVideoId, selection.m_nVideoType, selection.m_nAudioId,
                      selection.m_nAudioType);
  if (!demux->Parse(stream, &streams, nullptr)) return E_FAIL;
  m_bHdr = demux->IsHdr();
  m_nPulldownMode = demux->GetPulldownMode();
  m_fMaxKeyFrameInterval = demux->GetMaxKeyFrameInterval();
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
