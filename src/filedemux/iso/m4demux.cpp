/*
 * Reads the box tree of an ISO media file and turns a video and a sound track into stream records,
 * plus rotation, durations and sync intervals. Parse drives it: it builds m_tree, which the tracks
 * point into, then reads camera metadata, durations, the audio record and the video record, in
 * that order. AddAudioRecord picks a path by sample entry type, and its helpers refine the entry's
 * values from codec boxes or the first frame. A byte rate that is still 0 is estimated from the
 * sample sizes. Mp4TimeToSystemTime stands apart and turns 1904-based seconds into a calendar
 * date.
 */
#include "filedemux/iso/m4demux.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "base/arithmetic.h"
#include "esparse/audio/aac.h"
#include "esparse/audio/ac3.h"
#include "esparse/audio/mpeg_audio.h"
#include "filedemux/iso/metadata_boxes.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"

namespace qx {
namespace {

constexpr std::string_view kOlympus = "OLYMPUS DIGITAL CAMERA";

bool HoldsText(const ByteVector& bytes, size_t offset, std::string_view text) {
  return StartsWith(Tail(bytes, offset), AsBytes(text)) && Holds(bytes, offset, text.size());
}

uint32_t SaturateU32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// The first factor is widened so that the product is formed in 64 bits: 16 bits x 2 channels x
// 48,000 Hz / 8 = 192,000.
uint32_t PcmBytesPerSec(const AudioSampleEntry& entry) {
  return SaturateU32(uint64_t{entry.samplesize} * entry.channelcount * entry.samplerate / 8);
}

/// The QuickTime "lpcm" format flag kAudioFormatFlagIsBigEndian.
constexpr uint32_t kLpcmBigEndian = 0x2;

/// The header of the track's first frame; false when it cannot be read or does not parse.
template <class Parse>
bool ReadFirstFrame(InputStream& stream, uint64_t offset, Parse parse) {
  std::array<uint8_t, 4096> buffer{};
  // Offset 0 counts as no sample: nothing is read and `parse` is not called. Otherwise up to 4,096
  // bytes go to it.
  const Bytes read = offset == 0 ? Bytes{} : stream.ReadAt(offset, buffer);
  return !read.empty() && parse(read);
}

/// AC-3 or E-AC-3 without its specific box: the first sync frame tells the rate, and for AC-3 the
/// channels, as the box would have.
void ReadFirstAc3Frame(InputStream& stream, uint64_t offset, bool channels, StreamInfo& audio) {
  ReadFirstFrame(stream, offset, [&](Bytes frame) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    if (!ParseAc3Header(frame, info, detail)) return false;
    audio.m_nBytesPerSec = info.m_nBytesPerSec;
    if (channels) {
      audio.m_nChannels = info.m_nChannels;
      // An LFE channel adds 8 to acmod, so 3/2 with LFE is stored as 7 + 8 = 15; ReadAc3 and
      // ReadEac3 use the same coding.
      audio.m_nAcmod = detail.m_bLfe ? detail.m_nAcmod + 8 : detail.m_nAcmod;
      audio.m_bLfe = detail.m_bLfe;
    }
    return true;
  });
}

void ReadAc3(InputStream& stream, const AudioSampleEntry& entry, uint64_t firstSample,
             StreamInfo& audio) {
  // The PCM rate is a fallback. It stays when there is no "dac3" and no frame parses, or when the
  // rate code yields 0.
  audio.m_nBytesPerSec = PcmBytesPerSec(entry);
  if (!entry.dac3) return ReadFirstAc3Frame(stream, firstSample, true, audio);
  const Ac3SpecificBox& dac3 = *entry.dac3;
  uint32_t channels = Ac3ChannelCount(dac3.acmod);
  audio.m_nAcmod = dac3.acmod;
  if (dac3.lfeon) {
    audio.m_nAcmod = dac3.acmod + 8U;
    audio.m_bLfe = true;
    ++channels;
  }
  audio.m_nChannels = channels;
  // The factor 125 turns kbit/s into bytes per second: 384 gives 48,000.
  if (const uint32_t rate = Ac3NominalBitRate(dac3.bit_rate_code))
    audio.m_nBytesPerSec = rate * 125;
}

void ReadEac3(InputStream& stream, const AudioSampleEntry& entry, uint64_t firstSample,
              StreamInfo& audio) {
  audio.m_nBytesPerSec = PcmBytesPerSec(entry);
  if (!entry.dec3 || entry.dec3->substreams.empty())
    return ReadFirstAc3Frame(stream, firstSample, false, audio);
  const Eac3SpecificBox::Substream* widest = nullptr;
  uint32_t most = 0;
  for (const auto& sub : entry.dec3->substreams) {
    const uint32_t channels = Ac3ChannelCount(sub.acmod) + sub.lfeon;
    // `!widest` takes the first substream even with 0 channels, so the pointer is set for the uses
    // below; the list is known not to be empty. On a tie the earlier one stays. An acmod of 7 with
    // LFE counts 5 + 1 = 6 channels.
    if (!widest || channels > most) {
      widest = &sub;
      most = channels;
    }
  }
  audio.m_nChannels = most;
  // data_rate is the stream's rate in kbit/s (ETSI TS 102 366 F.6.2.2); only a box that states
  // none leaves the rate of the channels as PCM.
  const uint32_t dataRate = entry.dec3->data_rate;
  audio.m_nBytesPerSec =
      dataRate != 0 ? dataRate * 125U
                    : SaturateU32(uint64_t{entry.samplesize} * entry.samplerate * most / 8);
  audio.m_nAcmod = widest->acmod;
  if (widest->lfeon) {
    audio.m_nAcmod = widest->acmod + 8U;
    audio.m_bLfe = true;
  }
}

/// MPEG audio: the header of the first frame, whose rate stands where the entry states none.
void ReadFirstMpegAudioFrame(InputStream& stream, uint64_t offset, StreamInfo& audio) {
  ReadFirstFrame(stream, offset, [&](Bytes frame) {
    AudioHeaderInfo info;
    AudioHeaderDetail detail;
    if (!ParseMpegAudioHeader(frame, info, detail)) return false;
    audio.m_nLayerIndex = detail.m_nLayerIndex;
    audio.m_nChannelMode = detail.m_nChannelMode;
    audio.m_nHeaderBitRate = detail.m_nHeaderBitRate;
    audio.m_aHeaderBytes = detail.m_aHeaderBytes;
    audio.m_nBlockAlign = info.m_nFrameBytes;
    // A rate from the entry wins. AddAudioRecord clears the PCM rate of ".mp3" beforehand so that
    // the frame's bit rate is taken.
    if (audio.m_nBytesPerSec == 0) audio.m_nBytesPerSec = detail.m_nHeaderBitRate / 8;
    return true;
  });
}

/// The kind of AAC that a decoder-specific information describes: its audio object type, or
/// SBR (HE-AAC) when it signals SBR.
uint32_t AacProfileOf(const ByteVector& config) {
  constexpr uint32_t kSbrObjectType = 5;
  constexpr uint32_t kPsObjectType = 29;
  if (config.empty()) return 2;
  const auto asc = ParseAudioSpecificConfig(config);
  // The object type is the top five bits of the first byte: 0x12 >> 3 = 2, which is AAC LC, the
  // same answer as for an empty configuration.
  if (!asc) return config[0] >> 3;
  // SBR over object type 2 is reported as 5, but a PS configuration keeps its 29.
  return asc->m_bSbr && asc->m_nObjectType != kPsObjectType ? kSbrObjectType : asc->m_nObjectType;
}

/// "mp4a" by its objectTypeIndication (ISO/IEC 14496-1 Table 5 and the registrations of the MP4
/// registration authority). False for a value that names no audio coding known here.
bool ReadMp4a(InputStream& stream, const AudioSampleEntry& entry, uint64_t firstSample,
              StreamInfo& audio) {
  const uint32_t type = entry.esds ? entry.esds->objectTypeIndication : 0;
  audio.m_nChannels = entry.channelcount;
  audio.m_nSampleRate = entry.samplerate;
  audio.m_nBitsPerSample = entry.samplesize;
  audio.m_nBytesPerSec = entry.esds ? entry.esds->avgBitrate / 8 : 0;
  // This switch finishes the codings other than AAC and refuses unknown values; the AAC types
  // break out of it to get their profile below.
  switch (type) {
    case 0x6B:
    case 0x69:
      audio.m_nCodec = type == 0x6B ? QXAUDIOCODEC_MPEG1 : QXAUDIOCODEC_MPEG2;
      ReadFirstMpegAudioFrame(stream, firstSample, audio);
      return true;
    case 0xA5:
    case 0xA6:
      audio.m_nCodec = type == 0xA5 ? QXAUDIOCODEC_AC3 : QXAUDIOCODEC_EAC3;
      if (audio.m_nBytesPerSec == 0) ReadFirstAc3Frame(stream, firstSample, false, audio);
      return true;
    case 0xA9:  // DTS, DTS-HD High Resolution, DTS-HD Master Audio, DTS Express.
    case 0xAA:
    case 0xAB:
    case 0xAC: audio.m_nCodec = QXAUDIOCODEC_DTS; return true;
    case 0:  // No "esds" to say otherwise.
    case 0x66:
    case 0x67:
    case 0x68:
    case 0x40: break;
    default: return false;
  }
  audio.m_nCodec = QXAUDIOCODEC_AAC;
  switch (type) {
    case 0x66: audio.m_nAacProfile = 1; break;  // MPEG-2 AAC Main, LC and SSR.
    case 0x67: audio.m_nAacProfile = 2; break;
    case 0x68: audio.m_nAacProfile = 3; break;
    // `type` can be 0x40 only when it came from `entry.esds`, so there is one to read here.
    case 0x40: audio.m_nAacProfile = AacProfileOf(entry.esds->decoderSpecificInfo); break;
    default: break;
  }
  return true;
}

/// The byte rate of the samples themselves, for entries that state none.
uint32_t BytesPerSecFromSizes(const Mp4Box* track, uint32_t sampleRate) {
  const auto* stsz = FindMp4Node<SampleSizeBox>(track, FourCC("stsz"));
  if (!stsz) return 0;
  // Each sample is taken to last 1,024 audio frames, as in AAC: 512 bytes at 48,000 Hz give 24,000
  // bytes per second.
  if (stsz->sample_size != 0) return SaturateU32(uint64_t{stsz->sample_size} * sampleRate / 1024);
  // With no sizes to average, a fixed 16,000 stands in, which is 128 kbit/s; this also keeps the
  // mean below from dividing by zero.
  if (stsz->sample_count == 0 || stsz->entry_size.empty()) return 16000;
  double total = 0;
  for (const uint32_t size : stsz->entry_size) total += size;
  const double mean = total / static_cast<double>(stsz->entry_size.size());
  return Truncate<uint32_t>(mean * sampleRate * (1.0 / 1024));
}

void TakeSpatialAudio(const SpatialAudioBox& sa3d, StreamInfo& audio) {
  SpatialAudioInfo& info = audio.m_spatial.emplace();
  info.m_nAmbisonicVersion = sa3d.version;
  info.m_nAmbisonicType = sa3d.ambisonic_type;
  info.m_nAmbisonicOrder = sa3d.ambisonic_order;
  info.m_nChannelOrdering = sa3d.ambisonic_channel_ordering;
  info.m_nNormalization = sa3d.ambisonic_normalization;
  info.m_nChannelCount = sa3d.num_channels;
  std::copy_n(sa3d.channel_map.begin(), std::min<size_t>(sa3d.channel_map.size(), 32),
              info.m_aChannelMap);
}

QXROTATION RotationOf(const TrackHeaderBox& tkhd) {
  // The whole-number halves of a, b, c and d of the 16.16 matrix (ISO/IEC 14496-12 8.3.2.3).
  const auto whole = [&](size_t index) { return tkhd.matrix[index] >> 16; };
  // The matrix is stored in rows of three, so c and d are at 3 and 4. Only signs and zeros are
  // compared, so scaling does not hide a rotation: 0, 1, -1, 0 is 90 degrees, and so is 0, 2, -2,
  // 0. Other combinations, mirrored ones among them, give none.
  const int32_t a = whole(0), b = whole(1), c = whole(3), d = whole(4);
  if (a == 0 && b > 0 && c < 0 && d == 0) return QXROTATION_90;
  if (a == 0 && b < 0 && c > 0 && d == 0) return QXROTATION_270;
  if (a < 0 && b == 0 && c == 0 && d < 0) return QXROTATION_180;
  return QXROTATION_NONE;
}

}  // namespace

bool M4Demux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* /*ids*/) {
  if (!streams) return false;
  Mp4ScanContext context;
  m_tree = ReadMp4BoxTree(stream, &context);
  const Mp4Box* root = m_tree.get();
  const Mp4Box* moov = FindMp4BoxInRun(root, FourCC("moov"));
  if (!FindMp4Child(moov, FourCC("trak"))) return false;

  // Camera metadata is looked for in unfragmented files only. It has to be read before the
  // creation time, which is taken only if m_bCameraMetadata is set.
  if (!FindMp4BoxInRun(root, FourCC("moof"))) ReadCameraMetadata(root);
  m_bMoovBeforeMdat = IsMp4MoovBeforeMdat(root);
  if (m_bCameraMetadata) {
    if (const auto* mvhd =
            dynamic_cast<const TimedHeaderBox*>(FindMp4Child(moov, FourCC("mvhd")))) {
      m_nCreationTime = mvhd->creation_time;
    }
  }

  const auto track = [&](uint32_t handler) {
    const Mp4Box* trak = FindMp4Track(root, handler);
    return Track{trak, trak ? trak->m_pChild.get() : nullptr};
  };
  const Track video = track(FourCC("vide"));
  const Track sound = track(FourCC("soun"));
  m_bHasVideo = video.trak != nullptr;
  m_bHasAudio = sound.trak != nullptr;
  // One walk over the fragments, for the records and the time record alike.
  m_durations = {};
  // Slot 0 is video and slot 1 sound, in step with `durations`. A missing track is passed as null
  // and its duration stays at the default.
  const Mp4Box* const traks[] = {video.trak, sound.trak};
  int64_t durations[2] = {};
  GetMp4TrackDurations(traks, root, durations);
  if (video.trak) m_durations.video = durations[0];
  if (sound.trak) m_durations.audio = durations[1];

  // Sound goes first because AddVideoRecord takes the audio byte rate. It stays 0 without a sound
  // track or when AddAudioRecord answers false.
  uint32_t audioBytesPerSec = 0;
  if (sound.trak) AddAudioRecord(stream, sound, root, *streams, &audioBytesPerSec);
  if (video.trak) {
    double frameRate = 0;
    QXCODEC codec{};
    const bool added =
        AddVideoRecord(stream, video, root, audioBytesPerSec, *streams, &frameRate, &codec);
    const auto* tkhd = FindMp4Node<TrackHeaderBox>(video.children, FourCC("tkhd"));
    if (!tkhd) return false;
    m_nRotation = RotationOf(*tkhd);
    if (added && frameRate > 0) ReadSyncIntervals(video, frameRate, codec, context);
  }

  const auto* ftyp = dynamic_cast<const FileTypeBox*>(FindMp4BoxInRun(root, FourCC("ftyp")));
  m_bXavc = ftyp && (ftyp->major_brand == FourCC("XAVC") || ftyp->major_brand == FourCC("xavc"));
  return true;
}

void M4Demux::ReadCameraMetadata(const Mp4Box* root) {
  const auto* uuid = FindMp4Node<Mp4UuidBox>(root, FourCC("uuid"));
  const Mp4Box* udta = FindMp4Box(root, FourCC("udta"));
  const Mp4Box* udtaChildren = udta ? udta->m_pChild.get() : nullptr;
  if (uuid && !uuid->m_bSphericalV1) {
    m_bCpgdUuid = U32At(uuid->m_abUserType, 0) == FourCC("cpgd");
    if (const auto* olym = FindMp4Node<CameraBytesBox>(uuid->m_pChild.get(), FourCC("OLYM"))) {
      m_bCameraMetadata = HoldsText(olym->bytes, 14, kOlympus);
    }
    if (m_bCameraMetadata) {
      if (const auto* thmb = FindMp4Node<ThumbnailBox>(udtaChildren, FourCC("thmb"))) {
        m_pCameraData = thmb->data;
      }
    }
  }
  if (!udta) return;
  const auto* tags = FindMp4Node<ThumbnailBox>(udtaChildren, FourCC("TAGS"));
  if (const auto* info = FindMp4Node<CameraBytesBox>(udtaChildren, FourCC("\xA9"
                                                                          "inf"))) {
    // This overrides what "OLYM" decided: with an info box present its text alone settles the
    // flag, and without a match "TAGS" is ignored. Without an info box, "TAGS" by itself is
    // enough.
    m_bCameraMetadata = HoldsText(info->bytes, 0, kOlympus);
    if (!m_bCameraMetadata) return;
  } else if (tags) {
    m_bCameraMetadata = true;
  }
  if (tags && !tags->data.empty()) m_pCameraData = tags->data;
}

bool M4Demux::AddAudioRecord(InputStream& stream, const Track& track, const Mp4Box* root,
                             StreamList& streams, uint32_t* bytesPerSec) {
  // `streams` and `*bytesPerSec` are written only at the end, so each false return leaves both
  // untouched.
  const auto* entry = dynamic_cast<const AudioSampleEntry*>(GetMp4FirstSampleEntry(track.children));
  if (!entry) return false;
  StreamInfo audio;
  audio.m_nKind = QXSTREAMKIND_AUDIO;
  if (const auto* tkhd = FindMp4Node<TrackHeaderBox>(track.children, FourCC("tkhd"))) {
    audio.m_nStreamID = tkhd->track_ID;
  }
  // Fills the baseline from the entry. The cases call it first and then overwrite single fields;
  // in the other order the codec's own values would be lost.
  const auto pcm = [&](QXCODEC codec) {
    audio.m_nCodec = codec;
    audio.m_nChannels = entry->channelcount;
    audio.m_nSampleRate = entry->samplerate;
    audio.m_nBitsPerSample = entry->samplesize;
    audio.m_nBytesPerSec = PcmBytesPerSec(*entry);
  };
  const uint32_t sampleRate = entry->sampleRate;
  const uint32_t channels = entry->numberOfChannels;
  const uint64_t firstSample = GetMp4SampleFileOffset(track.children, 1, root);
  switch (entry->m_nType) {
    case FourCC("mp4a"):
      if (!ReadMp4a(stream, *entry, firstSample, audio)) return false;
      break;
    case FourCC("twos"): pcm(QXAUDIOCODEC_PCM_BE); break;
    case FourCC("sowt"):
    case FourCC("raw "): pcm(QXAUDIOCODEC_PCM_LE); break;
    case FourCC(".mp3"):
      pcm(QXAUDIOCODEC_MP3);
      audio.m_nBytesPerSec = 0;  // The frames tell their rate.
      ReadFirstMpegAudioFrame(stream, firstSample, audio);
      break;
    case FourCC("ac-3"):
      pcm(QXAUDIOCODEC_AC3);
      ReadAc3(stream, *entry, firstSample, audio);
      break;
    case FourCC("ec-3"):
      pcm(QXAUDIOCODEC_EAC3);
      ReadEac3(stream, *entry, firstSample, audio);
      break;
    case FourCC("samr"):
      // 3GPP TS 26.244: AMR-NB is mono at 8,000 Hz, whatever the entry's template fields say (its
      // writers fill channelcount with 2).
      pcm(QXAUDIOCODEC_AMR);
      audio.m_nChannels = 1;
      audio.m_nSampleRate = 8000;
      audio.m_nBytesPerSec = 0;
      break;
    case FourCC("lpcm"): {
      // The fields read below belong to version 2 of the sound description, where the rate is a
      // 64-bit float: the bits 0x40E7700000000000 are 48,000.0.
      if (entry->version != 2) return false;
      const double rate = std::bit_cast<double>(entry->audioSampleRateBits);
      audio.m_nCodec =
          (entry->formatSpecificFlags & kLpcmBigEndian) ? QXAUDIOCODEC_PCM_BE : QXAUDIOCODEC_PCM_LE;
      audio.m_nChannels = entry->numAudioChannels;
      audio.m_nSampleRate = Truncate<uint32_t>(rate);
      audio.m_nBitsPerSample = entry->constBitsPerChannel;
      audio.m_nBytesPerSec = SaturateU32(uint64_t{audio.m_nSampleRate} * audio.m_nBitsPerSample *
                                         audio.m_nChannels / 8);
      break;
    }
    case kImaAdpcmEntry:
      audio.m_nCodec = QXAUDIOCODEC_IMA_ADPCM;
      // The count is read as signed 16-bit, so 0xFFFF becomes -1 and then 0 instead of 65,535
      // channels.
      audio.m_nChannels =
          static_cast<uint32_t>(std::max<int32_t>(static_cast<int16_t>(channels), 0));
      audio.m_nSampleRate = sampleRate;
      audio.m_nBitsPerSample = 4;
      audio.m_nBytesPerSec = SaturateU32(uint64_t{sampleRate} * audio.m_nChannels / 2);
      audio.m_nBlockAlign = entry->version == 1 ? entry->bytesPerFrame : 2048;
      break;
    case FourCC("in24"):
      audio.m_nCodec = entry->littleEndian ? QXAUDIOCODEC_PCM_LE : QXAUDIOCODEC_PCM_BE;
      audio.m_nChannels = channels;
      audio.m_nSampleRate = sampleRate;
      audio.m_nBitsPerSample = 24;
      audio.m_nBytesPerSec = SaturateU32(uint64_t{sampleRate} * channels * 3);
      break;
    case FourCC("ima4"):
      audio.m_nCodec = QXAUDIOCODEC_IMA4;
      audio.m_nChannels = channels;
      audio.m_nSampleRate = sampleRate;
      audio.m_nBitsPerSample = 4;
      // A packet holds 64 samples of one channel in 34 bytes, hence 17/32 byte per sample: 44,100
      // Hz in stereo gives 46,856.
      audio.m_nBytesPerSec = SaturateU32(uint64_t{sampleRate} * channels * 17 / 32);
      audio.m_nBlockAlign = channels * 34;
      break;
    default: return false;
  }
  // The last resort for a rate that no box, entry or frame has told; it needs m_nSampleRate, which
  // the cases have set.
  if (audio.m_nBytesPerSec == 0)
    audio.m_nBytesPerSec = BytesPerSecFromSizes(track.children, audio.m_nSampleRate);
  if (entry->sa3d) TakeSpatialAudio(*entry->sa3d, audio);
  *bytesPerSec = audio.m_nBytesPerSec;
  // The rate is handed out before this, as the move gives the record away.
  streams.AddHead(std::move(audio));
  return true;
}

void M4Demux::ReadSyncIntervals(const Track& video, double frameRate, QXCODEC codec,
                                const Mp4ScanContext& context) {
  const auto fps = static_cast<float>(frameRate);
  // These codecs code each frame on its own, so the distance between sync frames is one frame:
  // 1/25 = 0.04 s at 25 fps.
  if (codec == QXVIDEOCODEC_JPEG || codec == QXVIDEOCODEC_PNG || codec == QXVIDEOCODEC_PRORES ||
      codec == QXVIDEOCODEC_V210) {
    m_fMaxSyncInterval = m_fMinSyncInterval = 1 / fps;
    return;
  }
  const auto* stss = FindMp4Node<SyncSampleBox>(video.children, FourCC("stss"));
  // An interval needs two entries; with fewer, the distances that the scan left in `context` are
  // used.
  if (stss && stss->sample_number.size() >= 2) {
    const auto& numbers = stss->sample_number;
    for (size_t i = 1; i < numbers.size(); ++i) {
      // Sync sample numbers 1, 31 and 91 at 30 fps give 1 s and 2 s. The widening keeps a
      // descending pair negative instead of wrapping, and i == 1 replaces values from before.
      const float interval =
          static_cast<float>(static_cast<int64_t>(numbers[i]) - numbers[i - 1]) / fps;
      if (i == 1 || interval > m_fMaxSyncInterval) m_fMaxSyncInterval = interval;
      if (i == 1 || interval < m_fMinSyncInterval) m_fMinSyncInterval = interval;
    }
    return;
  }
  // The distances are counted in frames, and a 0 leaves the member as it is.
  if (context.m_nMaxSyncDistance)
    m_fMaxSyncInterval = static_cast<float>(context.m_nMaxSyncDistance) / fps;
  if (context.m_nMinSyncDistance)
    m_fMinSyncInterval = static_cast<float>(context.m_nMinSyncDistance) / fps;
}

SYSTEMTIME M4Demux::GetCreationTime() const { return Mp4TimeToSystemTime(m_nCreationTime); }

SYSTEMTIME Mp4TimeToSystemTime(uint64_t seconds) {
  // The civil date of a day count, by 400-year eras counted from 0000-03-01.
  const uint64_t days = seconds / 86400;
  const uint64_t rest = seconds % 86400;
  // Years start in March here, which puts the leap day last in the year and lets the month lengths
  // follow one formula. For 0 seconds: z = 695,361, era = 4, doe = 110,973, yoe = 303, doy = 306,
  // mp = 10, so day 1, month 1, year 303 + 1,600 + 1 = 1904.
  const uint64_t z = days + 695'361;  // 1904-01-01 is day 695,361 from 0000-03-01.
  const uint64_t era = z / 146'097;
  const uint64_t doe = z - era * 146'097;
  // Takes out the leap days before dividing by 365: one per 1,460 days, put back per century and
  // taken out for the 400th year.
  const uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint64_t mp = (5 * doy + 2) / 153;
  const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The weekday and the milliseconds stay 0.
  SYSTEMTIME time{};
  // A 64-bit count can reach past the 16-bit year, which is capped at 65,535.
  time.wYear = static_cast<uint16_t>(std::min<uint64_t>(year, UINT16_MAX));
  time.wMonth = static_cast<uint16_t>(month);
  time.wDay = static_cast<uint16_t>(day);
  time.wHour = static_cast<uint16_t>(rest / 3600);
  time.wMinute = static_cast<uint16_t>(rest / 60 % 60);
  time.wSecond = static_cast<uint16_t>(rest % 60);
  return time;
}

}  // namespace qx
