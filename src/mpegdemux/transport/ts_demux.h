// The demultiplexer of MPEG-2 transport streams (ISO/IEC 13818-1): it lists the programs and
// elementary streams, and describes and times one selected video and one audio stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/demux.h"
#include "mpegdemux/transport/file_reader.h"
#include "mpegdemux/transport/partial_read.h"
#include "mpegdemux/transport/program_table.h"
#include "mpegdemux/transport/ts_audio.h"
#include "mpegdemux/transport/ts_mvc.h"
#include "mpegdemux/transport/ts_time.h"
#include "mpegdemux/transport/ts_video.h"

namespace qx {

class TSDemux final : public CPDemux {
 public:
  /// The PIDs and the stream types from the PMT; a PID of 0 or less (signed) selects nothing.
  bool SetSelection(uint32_t videoPid, uint32_t videoType, uint32_t audioPid, uint32_t audioType);

  /// Reads from the stream's position on: the program tables and, with a selection, the records
  /// of the selected streams and their time range.
  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;

  QXPULLDOWN GetPulldownMode() const override { return m_video.PulldownCode(); }

  void GetTimeRange(TimeInfo* out) const;
  /// Whether the time range was measured: only a parse with a selection measures it.
  bool HasTimeRange() const { return m_bTimeRangeMeasured; }
  bool IsHdr() const { return m_video.IsHdr(); }
  bool HasRegistrationDescriptor() const { return m_table.m_bRegistration; }

  /// The PMT PIDs of the programs whose PMT was parsed; `pids`, when given, must hold as many as
  /// there are programs. False when the PAT listed none.
  bool GetPmtPids(uint32_t* count, uint32_t* pids) const;

  /// The video and audio PIDs of a program (0: the first). The lists need their counts.
  bool GetProgramStreams(uint32_t pmtPid, int32_t* videoCount, uint32_t* videoPids,
                         int32_t* audioCount, uint32_t* audioPids) const;

  /// The time stamp (100 ns) of the first key picture of the selected video at or after `offset`.
  std::optional<int64_t> FindKeyFramePts(InputStream& stream, int64_t offset) const;

  const ts::ProgramTable& Programs() const { return m_table; }
  const std::optional<StreamSelection>& Selection() const { return m_selection; }

 private:
  bool ReadTables(InputStream& stream, ts::FileReader& reader);
  void WalkPackets(ts::PartialRead& chunk, size_t from);
  void OnPacket(const ts::TsPacket& packet);
  bool SelectedStreamsDone() const;
  bool TablesDone() const;
  bool SelectedStreamMissing() const;
  bool AnyRecordMade() const;
  bool WantAnotherChunk();
  ts::ScanPids ListedPids() const;
  void ReadTimeRange(ts::FileReader& reader);
  void ScanHead(ts::FileReader& reader, ts::ScanPids pids);
  void ScanTail(ts::FileReader& reader, ts::ScanPids pids);
  std::optional<Bytes> ReadTailWindow(ts::FileReader& reader, uint64_t start, ts::ScanPids scan);
  void MeasureBitRates(ts::FileReader& reader);
  void TakeFrameRateFromTimeStamps();
  uint32_t Stride() const { return ts::kPacketSize + static_cast<uint32_t>(m_nPacketExtra); }

  ts::ProgramTable m_table;
  std::optional<StreamSelection> m_selection;
  StreamList* m_pStreamList = nullptr;
  bool m_bVideoRecordMade = false;
  bool m_bAudioRecordMade = false;
  int32_t m_nPacketExtra = -1;
  bool m_bPatParsed = false;
  bool m_bTimeRangeMeasured = false;
  int m_nChunkCount = 0;
  int m_nChunkLimit = 10;
  void AnalyzeSelected(const ts::TsPacket& packet);
  ts::AudioContext AudioContext() const;
  void AddAudioRecord(StreamInfo&& record);
  void FinishAudio();
  StreamInfo* FirstVideoRecord();

  ts::VideoAnalyzer m_video;
  ts::AudioAnalyzer m_audio;
  ts::MvcScan m_mvc;
  ts::TimeRange m_time;
  uint32_t m_nAudioByteRate = ts::kDefaultAudioByteRate;
};

}  // namespace qx
