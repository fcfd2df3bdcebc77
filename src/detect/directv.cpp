// DirecTV transport: 130-byte packets, whose services are told apart by their SCID.
#include "detect/media_detect.h"
#include "mpegdemux/directv/directv_parser.h"

namespace qx {
namespace {

// The kept demultiplexer of a DirecTV stream is always a CDirecTVParser.
CDirecTVParser* AsDirecTvParser(const std::unique_ptr<CPDemux>& demux) {
  return static_cast<CDirecTVParser*>(demux.get());
}

// The host's id, or none for an id below 1.
uint32_t ScidOfSelection(uint32_t id) { return static_cast<int32_t>(id) < 1 ? kNoScid : id; }

}  // namespace

std::unique_ptr<CPDemux> QXMediaDetect::CreateDirecTvTables(InputStream& stream) {
  auto parser = std::make_unique<CDirecTVParser>();
  if (!parser->Parse(stream, nullptr, nullptr)) return nullptr;
  return parser;
}

HRESULT QXMediaDetect::ListDirecTvStreams(int32_t* videoCount, uint32_t* videoIds,
                                          int32_t* audioCount, uint32_t* audioIds) {
  // A parser that could not be kept gives nothing to list.
  const CDirecTVParser* parser = AsDirecTvParser(m_pDirecTvParser);
  if (!parser) return E_FAIL;
  *videoCount = parser->GetVideoStreamCount();
  for (int32_t n = 0; videoIds && n < *videoCount; ++n) videoIds[n] = parser->GetVideoScid(n + 1);
  *audioCount = parser->GetAudioStreamCount();
  for (int32_t n = 0; audioIds && n < *audioCount; ++n) audioIds[n] = parser->GetAudioScid(n + 1);
  return S_OK;
}

HRESULT QXMediaDetect::ParseDirecTvSelection(InputStream& stream, const TrackSelection& selection,
                                             StreamList& streams) {
  auto parser = std::make_unique<CDirecTVParser>();
  parser->SetVideoScid(ScidOfSelection(selection.m_nVideoId));
  parser->SetAudioScid(ScidOfSelection(selection.m_nAudioId));
  if (!parser->Parse(stream, &streams, nullptr)) return E_FAIL;
  m_nPulldownMode = parser->GetPulldownMode();
  m_pDirecTvParser = std::move(parser);
  return S_OK;
}

std::optional<TimeInfo> QXMediaDetect::BuildDirecTvTime() {
  const CDirecTVParser* parser = AsDirecTvParser(m_pDirecTvParser);
  if (!parser) return std::nullopt;
  TimeInfo time{};
  parser->GetTimeRange(&time);
  return time;
}

}  // namespace qx
