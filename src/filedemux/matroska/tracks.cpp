// Track entries (RFC 9559, 5.1.4.1): the dispatch by kind, and audio and subtitle tracks.
#include <matroska/KaxContentEncoding.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTrackAudio.h>
#include <matroska/KaxTracks.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/arithmetic.h"
#include "base/byte_reader.h"
#include "base/lookup.h"
#include "esparse/audio/aac.h"
#include "filedemux/matroska/elements.h"
#include "filedemux/matroska/mkv_demux.h"
#include "filedemux/matroska/tracks.h"

namespace qx {

using namespace libmatroska;
using namespace mkv;

namespace {

constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeSubtitle = 17;

// The frame duration of an audio track that states none: 1024 samples at 48 kHz.
constexpr uint64_t kDefaultAudioFrameDuration = 21'333'333;

struct AudioCodec {
  std::string_view id;
  QXCODEC codec;
  uint32_t layer = 0;
};

// The Matroska codec IDs of audio (Matroska Codec Specifications), matched whole.
constexpr AudioCodec kAudioCodecs[] = {
    {"A_MPEG/L1", QXAUDIOCODEC_MPEG1, 0},
    {"A_MPEG/L2", QXAUDIOCODEC_MPEG1, 1},
    {"A_MPEG/L3", QXAUDIOCODEC_MPEG1, 2},
    {"A_AC3", QXAUDIOCODEC_AC3},
    {"A_DTS", QXAUDIOCODEC_DTS},
    {"A_EAC3", QXAUDIOCODEC_EAC3},
    {"A_TRUEHD", QXAUDIOCODEC_TRUEHD},
    {"A_VORBIS", QXAUDIOCODEC_VORBIS},
    {"A_MS/ACM", QXAUDIOCODEC_ACM},
    {"A_PCM/INT/LIT", QXAUDIOCODEC_PCM_LE},
    {"A_PCM/INT/BIG", QXAUDIOCODEC_PCM_BE},
    {"A_FLAC", QXAUDIOCODEC_FLAC},
    {"A_OPUS", QXAUDIOCODEC_OPUS},
};

struct SubtitleCodec {
  std::string_view id;
  QXCODEC codec;
};

constexpr SubtitleCodec kSubtitleCodecs[] = {
    {"S_TEXT/ASCII", QXSUBTITLECODEC_TEXT_ASCII}, {"S_TEXT/UTF8", QXSUBTITLECODEC_TEXT_UTF8},
    {"S_TEXT/SSA", QXSUBTITLECODEC_TEXT_SSA},     {"S_TEXT/ASS", QXSUBTITLECODEC_TEXT_ASS},
    {"S_TEXT/USF", QXSUBTITLECODEC_TEXT_USF},
};

// The AAC profile that an "A_AAC/..." codec ID names: the first of these found anywhere in it.
constexpr std::pair<std::string_view, uint32_t> kAacProfiles[] = {
    {"MAIN", 1}, {"LC", 2}, {"SSR", 3}, {"LTP", 4}, {"SBR", 5}};

void TakeLanguageAndName(const libebml::EbmlMaster& entry, StreamInfo& record) {
  const std::string language = StringChild<KaxTrackLanguage>(entry).value_or("eng");
  record.m_szLanguage.fill(0);
  std::memcpy(record.m_szLanguage.data(), language.data(),
              std::min(language.size(), record.m_szLanguage.size()));
  if (const auto name = Utf8Child<KaxTrackName>(entry)) {
    record.m_wszName = Utf16Of(*name).substr(0, kMaxTrackNameLength);
  }
}

/// The fields of an AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) that the track reports.
void TakeAacConfig(Bytes config, StreamInfo& record) {
  record.m_codecPrivate = ToVector(config);
  if (config.size() < 2) return;
  record.m_nAacProfile = config[0] >> 3;
  const uint32_t index = ((config[0] & 7) << 1) | (config[1] >> 7);
  uint8_t channelByte = config[1];
  if (index == 15 && config.size() >= 6) {
    record.m_nSampleRate =
        (config[1] & 0x7F) << 17 | config[2] << 9 | config[3] << 1 | config[4] >> 7;
    channelByte = config[4];
  } else if (index < 13) {
    record.m_nSampleRate = AacSamplingFrequency(index);
  }
  // A configuration of 0 leaves the layout to a program config element: the track's count stands.
  const uint32_t configuration = (channelByte >> 3) & 15;
  if (configuration >= 1 && configuration <= 7) {
    record.m_nChannels = AacChannelCount(configuration);
  }
  // HE-AAC, signalled explicitly or by a sync extension (ISO/IEC 14496-3 1.6.5): the output rate
  // of SBR and the kind. With parametric stereo the object type is kept.
  constexpr uint32_t kSbrObjectType = 5;
  constexpr uint32_t kPsObjectType = 29;
  if (const auto asc = ParseAudioSpecificConfig(config); asc && asc->m_bSbr) {
    if (asc->m_nSampleRate != 0) record.m_nSampleRate = asc->m_nSampleRate;
    if (asc->m_nObjectType != kPsObjectType) record.m_nAacProfile = kSbrObjectType;
  }
  record.m_nBlockAlign = 1;
}

/// The nominal bit rate of a Vorbis identification header (Vorbis I 4.2.2), in bytes per second,
/// from a CodecPrivate that holds the three headers with Xiph lacing.
void TakeVorbisBitRate(Bytes codecPrivate, StreamInfo& record) {
  const auto sizes = ParseVorbisHeaderSizes(codecPrivate);
  if (!sizes || sizes->identification < 28) return;
  const Bytes identification = Slice(codecPrivate, sizes->offset, sizes->identification);
  ByteReader reader(Tail(identification, 20));
  record.m_nBytesPerSec = reader.U32Le() >> 3;
}

/// A WAVEFORMATEX, little-endian; one shorter than its 18 bytes tells nothing.
void TakeWaveFormat(Bytes codecPrivate, StreamInfo& record) {
  if (codecPrivate.size() < 18) return;
  ByteReader reader(codecPrivate);
  reader.U16Le();  // wFormatTag.
  record.m_nChannels = reader.U16Le();
  record.m_nSampleRate = reader.U32Le();
  record.m_nBytesPerSec = reader.U32Le();
  record.m_nBlockAlign = reader.U16Le();
  record.m_nBitsPerSample = reader.U16Le();
  record.m_codecPrivate = ToVector(Tail(codecPrivate, 18));
}

}  // namespace

std::optional<VorbisHeaders> ParseVorbisHeaderSizes(Bytes codecPrivate) {
  ByteReader reader(codecPrivate);
  reader.U8();  // The packet count less one: three headers.
  uint64_t sizes[2] = {};
  for (uint64_t& size : sizes) {
    uint8_t byte = 255;
    while (byte == 255 && reader.Remaining() > 0) size += byte = reader.U8();
    if (byte == 255) return std::nullopt;
  }
  const uint64_t offset = reader.Position();
  if (sizes[0] + sizes[1] > codecPrivate.size() - offset) return std::nullopt;
  return VorbisHeaders{offset, sizes[0], sizes[1],
                       codecPrivate.size() - offset - sizes[0] - sizes[1]};
}

std::vector<ContentEncodingInfo> ParseContentEncodings(const libebml::EbmlMaster& encodings) {
  std::vector<ContentEncodingInfo> kept;
  for (const libebml::EbmlElement* child : encodings) {
    if (!IsA<KaxContentEncoding>(*child)) continue;
    const auto& encoding = static_cast<const libebml::EbmlMaster&>(*child);
    ContentEncodingInfo info{
        .m_nOrder = static_cast<uint32_t>(UIntChild<KaxContentEncodingOrder>(encoding).value_or(0)),
        .m_nScope = static_cast<uint32_t>(UIntChild<KaxContentEncodingScope>(encoding).value_or(1)),
        .m_nType = static_cast<uint32_t>(UIntChild<KaxContentEncodingType>(encoding).value_or(0))};
    if (const auto* compression = LastChild<KaxContentCompression>(encoding)) {
      info.m_nCompAlgo =
          static_cast<uint32_t>(UIntChild<KaxContentCompAlgo>(*compression).value_or(0));
      if (const auto settings = BinaryChild<KaxContentCompSettings>(*compression)) {
        info.m_settings = ToVector(*settings);
      }
    }
    // Only header stripping of every frame (RFC 9559 5.1.4.1.31) concerns the analysis.
    if (info.m_nScope == 1 && info.m_nType == 0 && info.m_nCompAlgo == kHeaderStripping) {
      kept.push_back(std::move(info));
    }
  }
  return kept;
}

std::optional<StreamInfo> MKVDemux::ParseTrackEntry(const libebml::EbmlMaster& entry) {
  const auto number = UIntChild<KaxTrackNumber>(entry);
  if (number) {
    // A scale below 1 truncates to 0, and the track's times with it.
    const double scale = FloatChild<KaxTrackTimecodeScale>(entry).value_or(1.0);
    m_trackScales.push_back({static_cast<uint32_t>(*number), Truncate<uint64_t>(scale)});
  }
  const auto codecId = StringChild<KaxCodecID>(entry);
  const auto type = UIntChild<KaxTrackType>(entry);
  if (!number || !codecId || !type) return std::nullopt;
  const auto track = static_cast<uint32_t>(*number);
  if (*type == kTrackTypeVideo) return ParseVideoTrack(entry, track, *codecId);
  if (*type == kTrackTypeAudio) return ParseAudioTrack(entry, track, *codecId);
  if (*type == kTrackTypeSubtitle) return ParseSubtitleTrack(entry, track, *codecId);
  return std::nullopt;
}

std::optional<StreamInfo> MKVDemux::ParseAudioTrack(const libebml::EbmlMaster& entry,
                                                    uint32_t number, const std::string& codecId) {
  const auto* audio = LastChild<KaxTrackAudio>(entry);
  if (!audio) return std::nullopt;
  StreamInfo record;
  record.m_nKind = QXSTREAMKIND_AUDIO;
  record.m_nStreamID = number;
  if (codecId.starts_with("A_AAC")) {
    record.m_nCodec = QXAUDIOCODEC_AAC;
    record.m_nAacProfile = 2;
    for (const auto& [name, profile] : kAacProfiles) {
      if (codecId.find(name) != std::string::npos) {
        record.m_nAacProfile = profile;
        break;
      }
    }
  } else if (const AudioCodec* codec = FindRow(kAudioCodecs, &AudioCodec::id, codecId)) {
    record.m_nCodec = codec->codec;
    record.m_nLayerIndex = codec->layer;
  } else {
    return std::nullopt;
  }
  ++m_nAudioTrackCount;
  record.m_nDefaultDuration =
      UIntChild<KaxTrackDefaultDuration>(entry).value_or(kDefaultAudioFrameDuration);
  if (!m_selection || m_selection->m_nAudioId != number) return record;

  m_rtAudioFrameDuration = static_cast<int64_t>(record.m_nDefaultDuration / 100);
  record.m_bDefault = UIntChild<KaxTrackFlagDefault>(entry).value_or(1) != 0;
  // RFC 9559 5.1.4.1.29: the defaults of absent elements are 8000 Hz and one channel.
  record.m_nSampleRate =
      Truncate<uint32_t>(FloatChild<KaxAudioSamplingFreq>(*audio).value_or(8000));
  record.m_nChannels = static_cast<uint32_t>(UIntChild<KaxAudioChannels>(*audio).value_or(1));
  record.m_nBitsPerSample = static_cast<uint32_t>(UIntChild<KaxAudioBitDepth>(*audio).value_or(0));
  TakeLanguageAndName(entry, record);
  if (const auto codecPrivate = BinaryChild<KaxCodecPrivate>(entry)) {
    if (record.m_nCodec == QXAUDIOCODEC_AAC) TakeAacConfig(*codecPrivate, record);
    if (record.m_nCodec == QXAUDIOCODEC_VORBIS) TakeVorbisBitRate(*codecPrivate, record);
    if (record.m_nCodec == QXAUDIOCODEC_ACM) TakeWaveFormat(*codecPrivate, record);
  }
  if (const auto* encodings = LastChild<KaxContentEncodings>(entry)) {
    record.m_lstEntries = ParseContentEncodings(*encodings);
  }
  return record;
}

std::optional<StreamInfo> MKVDemux::ParseSubtitleTrack(const libebml::EbmlMaster& entry,
                                                       uint32_t number,
                                                       const std::string& codecId) {
  const SubtitleCodec* codec = FindRow(kSubtitleCodecs, &SubtitleCodec::id, codecId);
  if (!codec) return std::nullopt;
  ++m_nSubtitleTrackCount;
  StreamInfo record;
  record.m_nKind = QXSTREAMKIND_SUBTITLE;
  record.m_nStreamID = number;
  record.m_nCodec = codec->codec;
  // Unlike audio, a subtitle track is the default one only when it says so.
  record.m_bDefault = UIntChild<KaxTrackFlagDefault>(entry).value_or(0) == 1;
  TakeLanguageAndName(entry, record);
  if (const auto codecPrivate = BinaryChild<KaxCodecPrivate>(entry)) {
    record.m_codecPrivate = ToVector(*codecPrivate);
  }
  return record;
}

}  // namespace qx
