#include "mpegdemux/transport/ts_demux.h"

#include <algorithm>

namespace qx {
namespace {

constexpr uint32_t kChunkSize = 752'000;  // 4000 packets of 188 bytes.
constexpr size_t kWalkMinimum = 204;      // The largest packet: a shorter tail is not examined.
constexpr int kChunkLimit = 10;
constexpr int kMvcChunkLimit = 40;

}  // namespace

bool TSDemux::SetSelection(uint32_t videoPid, uint32_t videoType, uint32_t audioPid,
                           uint32_t audioType) {
  m_selection = StreamSelection{videoPid, audioPid, videoType, audioType};
  return true;
}

bool TSDemux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* /*ids*/) {
  m_pStreamList = streams;
  m_nPacketExtra = -1;
  m_bPatParsed = false;
  m_table.m_bRegistration = false;
  m_nChunkCount = 0;
  m_nChunkLimit = kChunkLimit;
  ts::FileReader reader(stream);
  if (!ReadTables(stream, reader)) return false;
  if (m_bPatParsed && !m_table.Programs().empty() && m_selection) {
    ReadTimeRange(reader);
    m_bTimeRangeMeasured = true;
  }
  if (m_pStreamList) MeasureBitRates(reader);
  return true;
}

// Phase 1: the tables and the records, chunk by chunk. A chunk is read only as far as its walk
// and the MVC scan look: the rest could not change what they find.
bool TSDemux::ReadTables(InputStream& stream, ts::FileReader& reader) {
  for (bool first = true;; first = false) {
    const uint64_t start = stream.GetPosition();
    ts::PartialRead chunk(stream, reader.RoomAt(start, kChunkSize));
    // The end of the file ends this phase with the records made so far, and a selection succeeds
    // when one of them was made: a short segment may not carry every stream that its PMT lists.
    if (chunk.Hold(1).empty()) {
      FinishAudio();
      return !first && (!m_selection || AnyRecordMade());
    }
    size_t from = 0;
    if (m_nPacketExtra < 0) {
      const std::optional<ts::PacketLayout> layout = ts::FindPacketLayout(chunk);
      if (!layout) return false;
      m_nPacketExtra = static_cast<int32_t>(layout->m_nExtra);
      from = layout->m_nOffset;
    }
    WalkPackets(chunk, from);
    if (m_bVideoRecordMade) {
      StreamInfo* video = FirstVideoRecord();
      if (video) m_mvc.OnChunk(chunk, *video, m_selection->m_nVideoId, Stride());
    }
    reader.Keep(start, chunk.Held().size());  // For the time range to use.
    if (!WantAnotherChunk()) {
      FinishAudio();
      return true;
    }
    // The next chunk follows the whole of this one.
    if (chunk.Held().size() < chunk.Size()) stream.Seek(start + chunk.Size());
  }
}

void TSDemux::WalkPackets(ts::PartialRead& chunk, size_t from) {
  const auto visit = [&](const ts::TsPacket& packet, size_t) {
    OnPacket(packet);
    return !(m_selection ? SelectedStreamsDone() : TablesDone());
  };
  ts::ForEachHeldPacket(chunk, from, Stride(), kWalkMinimum, visit);
}

void TSDemux::OnPacket(const ts::TsPacket& packet) {
  const uint32_t pid = packet.Pid();
  if (pid == ts::kNullPid) return;
  if (pid == ts::kPatPid) {
    m_bPatParsed |= m_table.OnPatPacket(packet);
    return;
  }
  auto programs = m_table.Programs();
  const auto program = std::ranges::find(programs, pid, &ts::TsProgramEntry::m_nPmtPid);
  if (program != programs.end() && !program->m_bPmtParsed) {
    StreamSelection* selection = m_selection ? &*m_selection : nullptr;
    if (m_table.ParsePmtSection(program - programs.begin(), packet, selection)) {
      program->m_bPmtParsed = true;
      if (m_table.m_bMvcStreamType) m_nChunkLimit = kMvcChunkLimit;
    }
  }
  if (m_selection) AnalyzeSelected(packet);
}

void TSDemux::AnalyzeSelected(const ts::TsPacket& packet) {
  const uint32_t pid = packet.Pid();
  if (pid == m_selection->m_nVideoId && !m_bVideoRecordMade && m_table.IsListedStream(pid, -1)) {
    const ts::VideoContext context{pid, m_selection->m_nVideoType, m_table.m_bMvcStreamType};
    std::optional<StreamInfo> record = m_video.AnalyzeVideoPacket(packet, context);
    if (!record) return;
    m_bVideoRecordMade = true;
    m_time.m_rtVideoFrameDuration = m_video.FrameDuration();
    if (m_pStreamList) m_pStreamList->AddHead(std::move(*record));
  } else if (pid == m_selection->m_nAudioId && !m_bAudioRecordMade &&
             m_table.IsListedStream(-1, pid)) {
    std::optional<StreamInfo> record = m_audio.AnalyzeAudioPacket(packet, AudioContext());
    m_time.m_rtAudioFrameDuration = m_audio.FrameDuration();
    if (record) AddAudioRecord(std::move(*record));
  }
}

ts::AudioContext TSDemux::AudioContext() const {
  const uint32_t pid = m_selection->m_nAudioId;
  return {pid, m_selection->m_nAudioType, m_table.HasRegistrationFor(pid),
          m_table.m_pcmRegistration};
}

void TSDemux::AddAudioRecord(StreamInfo&& record) {
  m_bAudioRecordMade = true;
  m_nAudioByteRate = record.m_nBytesPerSec;
  if (m_pStreamList) m_pStreamList->AddHead(std::move(record));
}

// The packets of the audio PID ran out while its frame was being gathered: the record comes from
// what was gathered.
void TSDemux::FinishAudio() {
  if (!m_selection || m_bAudioRecordMade || !m_table.IsListedStream(-1, m_selection->m_nAudioId)) {
    return;
  }
  const ts::AudioContext context = AudioContext();
  std::optional<StreamInfo> record = m_audio.Finish(context);
  m_time.m_rtAudioFrameDuration = m_audio.FrameDuration();
  if (record) AddAudioRecord(std::move(*record));
}

StreamInfo* TSDemux::FirstVideoRecord() {
  if (!m_pStreamList) return nullptr;
  for (StreamInfo& record : *m_pStreamList) {
    if (record.m_nKind == QXSTREAMKIND_VIDEO) return &record;
  }
  return nullptr;
}

bool TSDemux::SelectedStreamsDone() const {
  if (m_bVideoRecordMade) return m_bAudioRecordMade || !m_selection->HasAudio();
  return m_bAudioRecordMade && !m_selection->HasVideo();
}

// Without a selection the walk looks only for the PAT (parsed once) and the PMTs (each parsed
// once): when none is left, the rest of the chunk cannot change the answer.
bool TSDemux::TablesDone() const { return m_bPatParsed && !m_table.AnyPmtPending(); }

bool TSDemux::AnyRecordMade() const { return m_bVideoRecordMade || m_bAudioRecordMade; }

bool TSDemux::SelectedStreamMissing() const {
  return m_selection && ((m_selection->HasVideo() && !m_bVideoRecordMade) ||
                         (m_selection->HasAudio() && !m_bAudioRecordMade));
}

bool TSDemux::WantAnotherChunk() {
  if (m_mvc.WantsMore()) return true;  // Its own limit bounds it.
  const bool missing = SelectedStreamMissing() || m_table.AnyPmtPending();
  if (!missing || m_nChunkCount > m_nChunkLimit) return false;
  ++m_nChunkCount;
  return true;
}

bool TSDemux::GetPmtPids(uint32_t* count, uint32_t* pids) const {
  if (m_table.Programs().empty()) return false;
  uint32_t found = 0;
  for (const ts::TsProgramEntry& program : m_table.Programs()) {
    if (!program.m_bPmtParsed) continue;
    if (pids) pids[found] = program.m_nPmtPid;
    ++found;
  }
  if (count) *count = found;
  return true;
}

bool TSDemux::GetProgramStreams(uint32_t pmtPid, int32_t* videoCount, uint32_t* videoPids,
                                int32_t* audioCount, uint32_t* audioPids) const {
  const auto programs = m_table.Programs();
  if (programs.empty()) return false;
  // Program 0 is the first that GetPmtPids lists.
  const ts::TsProgramEntry* program =
      pmtPid == 0 ? m_table.FirstParsedProgram() : m_table.FindProgram(pmtPid);
  if (!program) return true;
  const auto list = [&](int32_t* count, uint32_t* pids, int32_t total,
                        bool ts::TsStreamEntry::*flag) {
    if (!count) return;
    *count = total;
    if (!pids || total <= 0) return;
    int32_t written = 0;
    for (const ts::TsStreamEntry& stream : program->m_aStreams) {
      if (written == total) break;
      if (stream.*flag) pids[written++] = stream.m_nPid;
    }
  };
  list(videoCount, videoPids, program->m_nVideoCount, &ts::TsStreamEntry::m_bVideo);
  list(audioCount, audioPids, program->m_nAudioCount, &ts::TsStreamEntry::m_bAudio);
  return true;
}

void TSDemux::GetTimeRange(TimeInfo* out) const {
  if (out) m_time.Fill(*out);
}

}  // namespace qx
