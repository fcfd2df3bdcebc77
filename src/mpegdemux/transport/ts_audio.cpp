#include "mpegdemux/transport/ts_audio.h"

#include <bit>

#include "base/arithmetic.h"
#include "esparse/audio/aac.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/dts.h"
#include "esparse/audio/mpeg_audio.h"
#include "esparse/audio/truehd.h"

namespace qx::ts {
namespace {

constexpr int64_t kAacFrameTimes1024 = 10'240'000'000;  // 1024 samples, in 100 ns, times the rate.
constexpr int64_t kDtsFrameDuration = 333'667;
constexpr uint32_t kDtsHdLayoutCode = 19;
constexpr uint32_t kPcmLayoutCode = 7;
constexpr uint32_t kLatmBytesPerSecond = 16'000;

StreamInfo AudioRecord(QXCODEC codec) {
  StreamInfo record;
  record.m_nKind = QXSTREAMKIND_AUDIO;
  record.m_nCodec = codec;
  return record;
}

// Blu-ray's private stream headers before an AC-3 (0x80-0x87) or DTS (0x88-0x8F) frame.
Bytes SkipSubstreamHeader(Bytes data, uint8_t id) {
  return (U8At(data, 0) & 0xF8) == id ? Tail(data, 4) : data;
}

// The frame time of 1536 samples.
int64_t Frames1536(uint32_t rate) {
  return Truncate<int64_t>(1e7 / (static_cast<double>(rate) / 1536.0));
}

// ((bytes per second x 8 / 512,000) x 5000) / 3, in integer steps.
int64_t PcmFrameDuration(uint64_t bitsPerSecond) {
  return static_cast<int64_t>(bitsPerSecond / 512'000 * 5000 / 3);
}

size_t FindSync(Bytes data, uint8_t first, uint8_t secondMask, uint8_t second, size_t minimum) {
  for (size_t at = 0; at + minimum <= data.size(); ++at) {
    if (data[at] == first && (data[at + 1] & secondMask) == second) return at;
  }
  return kNotFound;
}

// The speaker positions of DTS-HD: the asset's loudspeaker mask, or the core's layout where a core
// frame before the substream (as Blu-ray carries it) has as many channels as the asset. Where
// neither tells, the positions stay unknown.
void TakeDtsHdLayout(Bytes data, size_t substream, AudioHeaderDetail detail, StreamInfo& record) {
  if (const size_t core = FindDtsSync(data); detail.m_dwChannelMask == 0 && core < substream) {
    AudioHeaderInfo info;
    uint32_t duration = 0;
    ParseDtsAudioHeader(data.subspan(core), info, detail, duration);
  }
  const uint32_t mask = detail.m_dwChannelMask;
  if (mask == 0 || std::popcount(mask) != static_cast<int>(record.m_nChannels)) return;
  record.m_dwChannelMask = mask;
  record.m_bLfe = detail.m_bLfe;
}

// AC-3 and E-AC-3, and DTS: their frames are gathered from the first PES start on, since the
// parsers read what follows the first header (an E-AC-3 program's dependent substreams, the
// extensions at the end of a DTS core frame).
bool IsGathered(uint32_t streamType) {
  return streamType == kStreamAc3 || streamType == kStreamBlurayEac3 ||
         streamType == kStreamAtscEac3 || streamType == kStreamDts;
}

// The bytes in which a sync word may begin that a search to the end of `data` could not yet
// see: a sync is looked for only with 11 bytes from it on.
constexpr size_t kSyncTail = 10;

}  // namespace

std::optional<StreamInfo> AudioAnalyzer::AnalyzeAudioPacket(const TsPacket& packet,
                                                            const AudioContext& context) {
  const auto location = LocatePesPayload(packet);
  const Bytes payload = location ? Tail(packet.View(), location->m_nOffset) : Bytes{};
  if (location && location->m_bPesStart && !payload.empty()) m_bStarted = true;
  if (!m_bStarted) return std::nullopt;
  const uint32_t type = context.m_nStreamType;
  std::optional<StreamInfo> record;
  if (type == kStreamMpeg1Audio || type == kStreamMpeg2Audio) {
    Append(m_mpegAudio, payload);
    record = BuildMpegAudioRecord();
  } else if (IsGathered(type)) {
    Append(m_gathered, payload);
    record = BuildGatheredRecord(type, false);
  } else {
    ByteVector examined = std::move(m_previous);
    Append(examined, payload);
    record = Build(examined, context);
    m_previous = ToVector(payload);
  }
  if (record) record->m_nStreamID = context.m_nPid;
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::Finish(const AudioContext& context) {
  if (!IsGathered(context.m_nStreamType) || m_gathered.empty()) return std::nullopt;
  std::optional<StreamInfo> record = BuildGatheredRecord(context.m_nStreamType, true);
  if (record) record->m_nStreamID = context.m_nPid;
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::Build(Bytes examined, const AudioContext& context) {
  switch (context.m_nStreamType) {
    case kStreamPrivatePes:
      return context.m_pcm ? BuildRegisteredPcmRecord(*context.m_pcm) : std::nullopt;
    case kStreamAdts: return BuildAdtsRecord(examined);
    case kStreamLatm: return BuildLatmRecord(examined);
    case kStreamHdmvLpcm: return BuildHdmvLpcmRecord(examined);
    case kStreamTrueHd: return BuildTrueHdRecord(examined);
    case kStreamDtsHdMa:
    case kStreamDtsHd:
    case kStreamDtsExpress:
      return context.m_bRegistration ? BuildDtsHdRecord(examined) : std::nullopt;
    default: return std::nullopt;
  }
}

// MPEG audio, or the ADTS AAC (layer bits 00) that a PMT may label as such: the first header that
// the next one confirms, so that bytes inside the audio data that look like a header are passed
// over. A frame may be longer than two packets: the bytes are gathered from the first PES start on
// while a header waits for the next one.
std::optional<StreamInfo> AudioAnalyzer::BuildMpegAudioRecord() {
  const Bytes data = m_mpegAudio;
  size_t at = 0;
  for (; at + 1 < data.size(); ++at) {
    if (data[at] != 0xFF || (data[at + 1] & 0xF0) != 0xF0) continue;
    const Bytes frame = data.subspan(at);
    const bool adts = (frame[1] & 0x06) == 0;
    const uint32_t length = adts ? GetAdtsFrameLength(frame) : GetMpegAudioFrameLength(frame);
    if (length == 0) continue;
    // The next header's bytes, which the confirmation reads, are not all there yet.
    if (frame.size() < length + (adts ? kAdtsHeaderSize : kMpegAudioHeaderSize)) break;
    if (adts) {
      if (ConfirmAdtsHeader(frame)) return BuildAdtsRecord(frame);
      continue;
    }
    if (!ConfirmMpegAudioHeader(frame)) continue;
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    if (!ParseMpegAudioHeader(frame, info, detail)) continue;
    uint32_t duration = 0;
    if (GetMpegAudioFrameDuration(frame, duration)) m_rtFrameDuration = duration;
    StreamInfo record = AudioRecord(QXAUDIOCODEC_MPEG1);
    ApplyAudioHeader(info, detail, record);
    return record;
  }
  // What was passed over is kept no longer; a sync byte at the very end may begin a header.
  m_mpegAudio.erase(m_mpegAudio.begin(),
                    m_mpegAudio.begin() + static_cast<std::ptrdiff_t>(std::min(at, data.size())));
  return std::nullopt;
}

std::optional<StreamInfo> AudioAnalyzer::BuildAdtsRecord(Bytes data) {
  const size_t at = FindSync(data, 0xFF, 0xF0, 0xF0, 6);
  if (at == kNotFound) return std::nullopt;
  const std::optional<AdtsHeader> header = ParseAdtsHeader(data.subspan(at));
  if (!header) return std::nullopt;
  StreamInfo record = AudioRecord(QXAUDIOCODEC_AAC);
  const uint32_t rate = header->m_config.m_nSampleRate;
  record.m_nChannels = header->m_config.m_nChannels;
  record.m_nSampleRate = rate;
  record.m_nBytesPerSec =
      static_cast<uint32_t>(uint64_t{rate} * header->m_nFrameLength / 1024 / 125 * 125);
  record.m_nAacProfile = header->m_config.m_nObjectType;
  if (rate > 0) m_rtFrameDuration = kAacFrameTimes1024 / rate;
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::BuildLatmRecord(Bytes data) {
  const size_t at = FindSync(data, 0x56, 0xE0, 0xE0, 6);
  if (at == kNotFound) return std::nullopt;
  const std::optional<AacConfig> config = ParseLoasStreamMuxConfig(data.subspan(at));
  if (!config) return std::nullopt;
  StreamInfo record = AudioRecord(QXAUDIOCODEC_AAC);
  record.m_nAacProfile = config->m_nObjectType;
  record.m_nSampleRate = config->m_nSampleRate;
  record.m_nChannels = config->m_nChannels;
  record.m_nBytesPerSec = config->m_nSampleRate > 0 ? kLatmBytesPerSecond : 0;
  if (config->m_nSampleRate > 0) m_rtFrameDuration = kAacFrameTimes1024 / config->m_nSampleRate;
  return record;
}

// The gathered bytes of an AC-3 or DTS PID. A record is built once the parser can see what it
// reads behind the first header that parses: the frames of an E-AC-3 program (at most nine of
// 4096 bytes, by the width of frmsiz) or a DTS core frame (at most 16,384 bytes, FSIZE), so that
// what is kept is bounded and grows only by the payload of the PID. `whole`: no more payload
// comes, and the record is built from what there is. What lies before a header candidate is
// kept no longer.
std::optional<StreamInfo> AudioAnalyzer::BuildGatheredRecord(uint32_t streamType, bool whole) {
  const Bytes gathered = m_gathered;
  const bool dts = streamType == kStreamDts;
  if (dts) m_rtFrameDuration = kDtsFrameDuration;
  const Bytes data = SkipSubstreamHeader(gathered, dts ? 0x88 : 0x80);
  const size_t skipped = gathered.size() - data.size();
  for (size_t from = 0;;) {
    const size_t at = dts ? FindDtsSync(data, from) : FindAc3Sync(data, from);
    if (at == kNotFound) {
      KeepFrom(gathered.size() > kSyncTail ? gathered.size() - kSyncTail : 0);
      return std::nullopt;
    }
    const Bytes frame = data.subspan(at);
    const size_t needed = dts ? DtsCoreFrameSize(frame) : Ac3ProgramExtent(frame);
    if (!whole && frame.size() < needed) {
      KeepFrom(skipped + at);
      return std::nullopt;
    }
    std::optional<StreamInfo> record = dts ? BuildDtsRecord(frame) : BuildAc3Record(frame);
    if (record) return record;
    from = at + 1;
  }
}

void AudioAnalyzer::KeepFrom(size_t at) {
  m_gathered.erase(m_gathered.begin(), m_gathered.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(at, m_gathered.size())));
}

// `frame` starts at a sync word.
std::optional<StreamInfo> AudioAnalyzer::BuildAc3Record(Bytes frame) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  if (!ParseAc3Header(frame, info, detail)) return std::nullopt;
  StreamInfo record =
      AudioRecord(IsEac3Bsid(detail.m_nBsid) ? QXAUDIOCODEC_EAC3 : QXAUDIOCODEC_AC3);
  ApplyAudioHeader(info, detail, record);
  if (info.m_nSampleRate > 0) m_rtFrameDuration = Frames1536(info.m_nSampleRate);
  return record;
}

// `frame` starts at a core sync word.
std::optional<StreamInfo> AudioAnalyzer::BuildDtsRecord(Bytes frame) {
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  uint32_t frameDuration = 0;
  if (!ParseDtsAudioHeader(frame, info, detail, frameDuration)) return std::nullopt;
  StreamInfo record = AudioRecord(QXAUDIOCODEC_DTS);
  // The layout fields take the core's AMODE and LFF as the parser reads them.
  ApplyAudioHeader(info, detail, record);
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::BuildDtsHdRecord(Bytes data) {
  const size_t at = FindDtsSubstreamSync(data);
  if (at == kNotFound || data.size() - at < 11) return std::nullopt;
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  if (!ParseDtsHdSubstreamHeader(data.subspan(at), info, detail)) return std::nullopt;
  StreamInfo record = AudioRecord(QXAUDIOCODEC_DTSHD);
  record.m_nChannels = info.m_nChannels;
  record.m_nSampleRate = 48'000;
  record.m_nBytesPerSec = 32'000;
  record.m_nBitsPerSample = 16;
  record.m_nAcmod = kDtsHdLayoutCode;
  record.m_bLfe = true;
  record.m_nBsid = detail.m_nBsid;
  TakeDtsHdLayout(data, at, detail, record);
  m_rtFrameDuration = kDtsFrameDuration;
  return record;
}

// The 4-byte audio header of Blu-ray LPCM: channel_assignment, sampling_frequency and
// bits_per_sample. The channels are those stored, which an odd count rounds up.
std::optional<StreamInfo> AudioAnalyzer::BuildHdmvLpcmRecord(Bytes data) {
  if (data.size() < 4) return std::nullopt;
  const uint32_t assignment = data[2] >> 4;
  const uint32_t channels = assignment >= 1 && assignment <= 3     ? 2
                            : assignment >= 4 && assignment <= 7   ? 4
                            : assignment >= 8 && assignment <= 9   ? 6
                            : assignment >= 10 && assignment <= 11 ? 8
                                                                   : 0;
  const uint32_t frequency = data[2] & 15U;
  const uint32_t rate = frequency == 1   ? 48'000
                        : frequency == 4 ? 96'000
                        : frequency == 5 ? 192'000
                                         : 0;
  const uint32_t bitsCode = data[3] >> 6;
  const uint32_t bits = bitsCode == 1 ? 16 : bitsCode == 2 ? 20 : bitsCode == 3 ? 24 : 0;
  StreamInfo record = AudioRecord(QXAUDIOCODEC_PCM_BE);
  record.m_nChannels = channels;
  record.m_nSampleRate = rate;
  record.m_nBitsPerSample = bits;
  const uint64_t bitsPerSecond = uint64_t{bits} * rate * channels;
  record.m_nBytesPerSec = static_cast<uint32_t>(bitsPerSecond / 8);
  record.m_nAcmod = kPcmLayoutCode;
  m_rtFrameDuration = PcmFrameDuration(bitsPerSecond);
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::BuildRegisteredPcmRecord(const RegisteredPcm& pcm) {
  StreamInfo record = AudioRecord(QXAUDIOCODEC_PCM_LE);
  record.m_nChannels = pcm.m_nChannels;
  record.m_nSampleRate = pcm.m_nSampleRate;
  record.m_nBitsPerSample = pcm.m_nBitsPerSample;
  record.m_nBlockAlign = uint32_t{pcm.m_nBitsPerSample} * pcm.m_nChannels / 8;
  const uint64_t bytesPerSecond = uint64_t{record.m_nBlockAlign} * pcm.m_nSampleRate;
  record.m_nBytesPerSec = static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, UINT32_MAX));
  record.m_nAcmod = kPcmLayoutCode;
  m_rtFrameDuration = PcmFrameDuration(bytesPerSecond * 8);
  return record;
}

std::optional<StreamInfo> AudioAnalyzer::BuildTrueHdRecord(Bytes data) {
  const size_t sync = FindTrueHdMajorSync(data);
  if (sync == kNotFound) return std::nullopt;
  AudioHeaderInfo info;
  AudioHeaderDetail detail;
  if (!ParseTrueHdMajorSync(data.subspan(sync - kTrueHdAccessUnitHeaderSize), info, detail)) {
    return std::nullopt;
  }
  StreamInfo record = AudioRecord(QXAUDIOCODEC_TRUEHD);
  ApplyAudioHeader(info, detail, record);
  if (info.m_nSampleRate > 0) m_rtFrameDuration = Frames1536(info.m_nSampleRate);
  return record;
}

}  // namespace qx::ts
