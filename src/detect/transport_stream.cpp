// MPEG-2 transport streams (ISO/IEC 13818-1), with 188-, 192- or 204-byte packets.
#include "detect/media_detect.h"
#include "mpegdemux/transport/ts_demux.h"

namespace qx {
namespace {

// The kept demultiplexer of a transport stream is always a TSDemux.
TSDemux* AsTsDemux(const std::unique_ptr<CPDemux>& demux) {
  // The cast is unchecked, so keeping any other CPDemux type in m_pTsDemux would be undefined
  // behaviour. A null pointer stays null, which callers test for.
  return static_cast<TSDemux*>(demux.get());
}

}  // namespace

std::unique_ptr<CPDemux> QXMediaDetect::CreateTsProgramTables(InputStream& stream) {
  auto demux = std::make_unique<TSDemux>();
  // Neither a selection nor a stream list is passed here, unlike in ParseTsSelection. A failed
  // parse destroys the demultiplexer and returns null.
  if (!demux->Parse(stream, nullptr, nullptr)) return nullptr;
  return demux;
}

HRESULT QXMediaDetect::ListTsPrograms(uint32_t* count, uint32_t* pmtPids) {
  const TSDemux* demux = AsTsDemux(m_pTsDemux);
  if (!demux) return E_FAIL;
  return demux->GetPmtPids(count, pmtPids) ? S_OK : E_FAIL;
}

HRESULT QXMediaDetect::ListTsStreams(uint32_t program, int32_t* videoCount, uint32_t* videoIds,
                                     int32_t* audioCount, uint32_t* audioIds) {
  const TSDemux* demux = AsTsDemux(m_pTsDemux);
  if (!demux) return E_FAIL;
  return demux->GetProgramStreams(program, videoCount, videoIds, audioCount, audioIds) ? S_OK
                                                                                       : E_FAIL;
}

HRESULT QXMediaDetect::ParseTsSelection(InputStream& stream, const TrackSelection& selection,
                                        StreamList& streams) {
  // Parsing into a local keeps the previous m_pTsDemux and flags intact when it fails; `streams`
  // has no such protection.
  auto demux = std::make_unique<TSDemux>();
  demux->SetSelection(selection.m_nVideoId, selection.m_nVideoType, selection.m_nAudioId,
                      selection.m_nAudioType);
  if (!demux->Parse(stream, &streams, nullptr)) return E_FAIL;
  m_bTsRegistrationDescriptor = demux->HasRegistrationDescriptor();
  m_nPulldownMode = demux->GetPulldownMode();
  m_bHdr = demux->IsHdr();
  // The move comes last because it empties `demux`, which the three reads above still need.
  m_pTsDemux = std::move(demux);
  return S_OK;
}

int64_t QXMediaDetect::FindTsKeyFramePts(InputStream& stream) {
  const TSDemux* demux = AsTsDemux(m_pTsDemux);
  if (!demux) return kNoTime;
  // kNoTime stands both for a missing demultiplexer and for a search that finds no key frame.
  return demux->FindKeyFramePts(stream, m_llParseOffset).value_or(kNoTime);
}

std::optional<TimeInfo> QXMediaDetect::BuildTsTime() {
  const TSDemux* demux = AsTsDemux(m_pTsDemux);
  // A list call parses only the tables: the times of a transport stream are those of the
  // selected streams.
  if (!demux || !demux->HasTimeRange()) return std::nullopt;
  // Zeroed first, so an end that GetTimeRange leaves unset stays 0, which DurationOf treats as
  // unknown.
  TimeInfo time{};
  demux->GetTimeRange(&time);
  return time;
}

}  // namespace qx
