#include "filedemux/mxf/mxf_demux.h"

#include <numeric>
#include <optional>

#include "base/arithmetic.h"
#include "base/stream_window.h"
#include "esparse/common/normalize.h"
#include "esparse/video/codec_facts.h"
#include "filedemux/mxf/mxf_descriptor.h"
#include "filedemux/mxf/mxf_key.h"

namespace qx {

namespace {

// A run-in of up to 64 KiB may stand before the header partition (SMPTE ST 377-1 6.5).
constexpr uint32_t kItemBufferSize = 0x10010;
constexpr size_t kKlvHeadRead = 32;            // A key and the longest length that the walk takes.
constexpr size_t kElementReadLimit = 0x10000;  // Of a picture element, from its key on.
constexpr size_t kReadAhead = 8192;  // Header metadata items are small and close together.

struct KlvItem {
  QXMXFKEY code = QXMXFKEY_UNKNOWN;
  uint64_t valueOffset = 0;  // From the key.
  uint64_t length = 0;       // Of the value.
  // With its key and length; at most all ones.
  uint64_t Size() const {
    return length > UINT64_MAX - valueOffset ? UINT64_MAX : valueOffset + length;
  }
};

// A key and its BER length (SMPTE ST 336): a short form below 0x80, else 0x80 + the number of
// length bytes that follow. Nothing for a length that the walk cannot take.
std::optional<KlvItem> ReadKlvItem(Bytes head) {
  if (head.size() < kKlvHeadRead) return std::nullopt;
  KlvItem item{ClassifyMxfKey(head)};
  const uint8_t first = head[kMxfKeySize];
  if (first < 0x80) {
    item.length = first;
  } else {
    const size_t count = first & 0x7F;
    if (count == 0 || count > kKlvHeadRead - kMxfKeySize - 1) return std::nullopt;
    // A length that does not fit into 64 bits cannot be backed by any file.
    const size_t high = count > 8 ? count - 8 : 0;
    for (size_t i = 0; i < high; ++i) {
      if (head[kMxfKeySize + 1 + i] != 0) return std::nullopt;
    }
    item.length = BigEndianAt(head, kMxfKeySize + 1 + high, count - high);
  }
  if (item.length == 0) return std::nullopt;
  item.valueOffset = kMxfKeySize + 1 + (first < 0x80 ? 0 : first & 0x7F);
  return item;
}

}  // namespace

/// One walk over the KLV items of a file, with the counts that the descriptor rules keep.
class MxfWalk {
 public:
  MxfWalk(MXFDemux& demux, InputStream& stream, StreamList& streams, const DefaultStreamIds* ids)
      : m_demux(demux), m_file(stream, kReadAhead), m_streams(streams), m_ids(ids) {}

  bool Run(uint64_t start) {
    const std::optional<uint64_t> partition = FindHeaderPartition(start);
    if (!partition) return false;
    for (uint64_t position = *partition; WalkOn(position);) {
      const std::optional<KlvItem> item = ReadKlvItem(m_file.At(position, kKlvHeadRead));
      if (!item || !Dispatch(position, *item)) break;
      if (item->Size() > m_file.FileSize() - position) break;  // The next key is past the end.
      position += item->Size();
    }
    if (m_pictureCount == 0 && m_soundCount == 0) return false;
    ApplyTotals();
    return true;
  }

 private:
  bool WalkOn(uint64_t position) const {
    return position < m_file.FileSize() && m_file.FileSize() - position > kKlvHeadRead;
  }

  std::optional<uint64_t> FindHeaderPartition(uint64_t start) {
    const Bytes head = m_file.At(start, kItemBufferSize);
    constexpr uint8_t kSmptePrefix[] = {0x06, 0x0E, 0x2B, 0x34};
    for (size_t at = FindBytes(head, kSmptePrefix); at != kNotFound;
         at = FindBytes(head, kSmptePrefix, at + 1)) {
      if (ClassifyMxfKey(head.subspan(at)) == QXMXFKEY_HEADER_PARTITION) return start + at;
    }
    return std::nullopt;
  }

  // False when the item ends the walk.
  bool Dispatch(uint64_t position, const KlvItem& item) {
    const bool essence = IsMxfEssenceElement(item.code);
    if (m_pictureCount == 0 &&
        (item.code == QXMXFKEY_BODY_PARTITION || item.code == QXMXFKEY_SYSTEM_METADATA_PACK)) {
      return false;
    }
    if (essence) {
      m_essenceSeen = true;
      // Without a picture to analyse, or once it has been, the descriptors are all known:
      // those that follow the essence (a footer's copies) would count twice.
      if (m_analysed || !m_firstPicture) return false;
      const bool picture = item.code == QXMXFKEY_GC_PICTURE ||
                           (item.code == QXMXFKEY_CP_PICTURE && m_pictureCount > 0);
      if (picture) AnalyzePictureElement(position, item);
      return true;
    }
    if (m_essenceSeen) return true;
    switch (item.code) {
      case QXMXFKEY_GENERIC_PICTURE_DESCRIPTOR:
      case QXMXFKEY_CDCI_DESCRIPTOR:
      case QXMXFKEY_MPEG_VIDEO_DESCRIPTOR:
        if (const std::optional<Bytes> set = LocalSet(position, item)) AddPicture(*set);
        break;
      case QXMXFKEY_GENERIC_SOUND_DESCRIPTOR:
      case QXMXFKEY_AES3_DESCRIPTOR:
      case QXMXFKEY_WAVE_DESCRIPTOR:
        // AES3 and Wave descriptors carry the same sound items (SMPTE ST 382), of PCM.
        if (const std::optional<Bytes> set = LocalSet(position, item)) {
          AddSound(*set, item.code != QXMXFKEY_GENERIC_SOUND_DESCRIPTOR);
        }
        break;
      default: break;
    }
    return true;
  }

  // The value of a descriptor; nothing when the item is longer than the buffer or cut short.
  std::optional<Bytes> LocalSet(uint64_t position, const KlvItem& item) {
    if (item.Size() > kItemBufferSize) return std::nullopt;
    const Bytes whole = m_file.At(position, item.Size());
    if (whole.size() < item.Size()) return std::nullopt;
    return whole.subspan(item.valueOffset);
  }

  bool Selected(const uint32_t DefaultStreamIds::*id, uint32_t count) const {
    return m_ids && (m_ids->*id == 0 || m_ids->*id == count);
  }

  TimeInfo& Time() { return m_demux.m_timeInfo; }

  void AddPicture(Bytes set) {
    const MxfPictureDescriptor d = ParseMxfPictureDescriptor(set);
    ++m_pictureCount;
    bool timed = false;
    StreamInfo video;
    video.m_nKind = QXSTREAMKIND_VIDEO;
    video.m_nStreamID = d.m_nLinkedTrackId;
    if (d.m_sampleRate.den != 0) {
      video.m_fFrameRate = SnapFrameRate(double(d.m_sampleRate.num) / d.m_sampleRate.den);
      if (video.m_fFrameRate > 0) {
        video.m_rtFrameDuration = Truncate<int64_t>(double(kRefTimePerSecond) / video.m_fFrameRate);
        if (Selected(&DefaultStreamIds::video, m_pictureCount)) {
          timed = true;
          if (d.m_nDuration != 0) {
            Time().m_rtVideoEnd = Truncate<int64_t>(double(d.m_nDuration) / video.m_fFrameRate *
                                                    double(kRefTimePerSecond));
          }
          Time().m_nVideoFrameDuration = static_cast<uint32_t>(video.m_rtFrameDuration);
        }
      }
    }
    const auto firstOf = [](uint32_t a, uint32_t b, uint32_t c) { return a ? a : b ? b : c; };
    video.m_nWidth = firstOf(d.m_nDisplayWidth, d.m_nSampledWidth, d.m_nStoredWidth);
    video.m_nHeight = firstOf(d.m_nDisplayHeight, d.m_nSampledHeight, d.m_nStoredHeight);
    // SMPTE ST 377-1 G.2.1: a layout of separate fields gives the height of one field.
    if (d.m_nFrameLayout == 0) video.m_bProgressive = true;
    if (d.m_nFrameLayout == 1)
      video.m_nHeight = SaturateCast<uint32_t>(uint64_t{video.m_nHeight} * 2);
    SetAspect(video, d);

    video.m_nProfile = kUnknownProfileCode;
    MxfCodingFacts coding{};
    if (d.m_nComponentDepth != 0) {
      video.m_bColourInfo = true;
      video.m_colour.m_nBitDepth = d.m_nComponentDepth;
    }
    if (!MxfCodingClassFacts(d.m_nCodingClass, coding)) {
      // A picture that is not H.264 or HEVC is not described, nor timed; the times of the
      // sound stay whatever the order of the descriptors.
      if (timed) {
        m_videoTimed = false;
        Time().m_rtVideoStart = Time().m_rtVideoEnd = 0;
        Time().m_nVideoFrameDuration = 0;
      }
      m_demux.m_bTimeValid = m_videoTimed || m_soundTimed;
      return;
    }
    if (timed) m_demux.m_bTimeValid = m_videoTimed = true;
    video.m_nCodec = coding.codec;
    video.m_nProfile = coding.profile;
    m_streams.AddHead(std::move(video));
    if (!m_firstPicture) m_firstPicture = m_streams.GetCount() - 1;
  }

  static void SetAspect(StreamInfo& video, const MxfPictureDescriptor& d) {
    video.m_nAspectX = d.m_aspect.num;
    video.m_nAspectY = d.m_aspect.den;
    if ((video.m_nAspectX == 0 || video.m_nAspectY == 0) && video.m_nWidth > 0 &&
        video.m_nHeight > 0) {
      const uint32_t divisor = std::gcd(video.m_nWidth, video.m_nHeight);
      video.m_nAspectX = video.m_nWidth / divisor;
      video.m_nAspectY = video.m_nHeight / divisor;
    }
    if (const uint32_t divisor = std::gcd(video.m_nAspectX, video.m_nAspectY)) {
      video.m_nDisplayAspectX = video.m_nAspectX / divisor;
      video.m_nDisplayAspectY = video.m_nAspectY / divisor;
    }
  }

  void AddSound(Bytes set, bool aes3) {
    const MxfSoundDescriptor d = ParseMxfSoundDescriptor(set);
    ++m_soundCount;
    uint32_t rate = 0;
    if (d.m_samplingRate.den != 0) {
      rate = d.m_samplingRate.num / d.m_samplingRate.den;
    } else if (d.m_sampleRate.den != 0) {
      rate = d.m_sampleRate.num / d.m_sampleRate.den;
    }
    if (Selected(&DefaultStreamIds::audio, m_soundCount)) {
      m_demux.m_bTimeValid = m_soundTimed = true;
      // SMPTE ST 377-1: Container Duration counts edit units of the descriptor's Sample Rate,
      // which is the picture's rate when the sound is wrapped frame by frame.
      const MxfRational edit = d.m_sampleRate.num != 0 && d.m_sampleRate.den != 0
                                   ? d.m_sampleRate
                                   : MxfRational{rate, 1};
      if (d.m_nDuration != 0 && edit.num != 0) {
        Time().m_rtAudioEnd = Truncate<int64_t>(static_cast<double>(d.m_nDuration) * edit.den /
                                                edit.num * double(kRefTimePerSecond));
      }
      if (rate > 0) Time().m_nAudioFrameDuration = static_cast<uint32_t>(kRefTimePerSecond / rate);
    }
    if (m_demux.m_bSingleAudioRecord && m_soundCount > 1) return;

    StreamInfo audio;
    audio.m_nKind = QXSTREAMKIND_AUDIO;
    audio.m_nStreamID = d.m_nLinkedTrackId;
    if (aes3) audio.m_nCodec = QXAUDIOCODEC_PCM_LE;
    audio.m_nChannels = d.m_nChannelCount;
    audio.m_nSampleRate = rate;
    audio.m_nBitsPerSample = d.m_nQuantizationBits;
    audio.m_nBlockAlign = d.m_nBlockAlign != 0 ? d.m_nBlockAlign : d.m_nQuantizationBits / 8;
    audio.m_nBytesPerSec = d.m_nAvgBps != 0
                               ? d.m_nAvgBps
                               : SaturateCast<uint32_t>(uint64_t{audio.m_nBlockAlign} * rate);
    m_soundBits += uint64_t{audio.m_nBytesPerSec} * 8;
    m_streams.AddHead(std::move(audio));
    if (!m_firstSound) m_firstSound = m_streams.GetCount() - 1;
  }

  void AnalyzePictureElement(uint64_t position, const KlvItem& item) {
    const uint64_t read = std::min<uint64_t>(item.Size(), kElementReadLimit);
    if (read <= kKlvHeadRead) return;
    const Bytes element = m_file.At(position, read);
    StreamInfo* video = m_streams.GetAt(*m_firstPicture);
    m_analysed =
        AnalyzeMxfPictureElement(Tail(element, item.valueOffset), *video, m_demux.m_nPulldownMode);
  }

  void ApplyTotals() {
    if (m_soundCount != 0) m_soundBits *= m_soundCount;
    if (m_pictureCount == 1 && m_firstPicture && m_soundBits >= 1) {
      const TimeInfo& time = Time();
      const float seconds = static_cast<float>(time.m_rtVideoEnd - time.m_rtVideoStart) / 1.0e7F;
      const float bits = static_cast<float>(m_file.FileSize()) * 8.0F;
      StreamInfo& video = *m_streams.GetAt(*m_firstPicture);
      video.m_nBitRate = time.m_rtVideoEnd == 0
                             ? 0
                             : Truncate<uint32_t>(bits / seconds - static_cast<float>(m_soundBits));
    }
    if (m_demux.m_bSingleAudioRecord && m_firstSound) {
      StreamInfo& audio = *m_streams.GetAt(*m_firstSound);
      audio.m_nChannels = SaturateCast<uint32_t>(uint64_t{audio.m_nChannels} * m_soundCount);
      audio.m_nBytesPerSec = SaturateCast<uint32_t>(uint64_t{audio.m_nBytesPerSec} * m_soundCount);
      audio.m_nBlockAlign = SaturateCast<uint32_t>(uint64_t{audio.m_nBlockAlign} * m_soundCount);
    }
  }

  MXFDemux& m_demux;
  StreamWindow m_file;
  StreamList& m_streams;
  const DefaultStreamIds* m_ids;
  uint32_t m_pictureCount = 0;
  uint32_t m_soundCount = 0;
  uint64_t m_soundBits = 0;
  std::optional<size_t> m_firstPicture;  // Indexes in m_streams.
  std::optional<size_t> m_firstSound;
  bool m_essenceSeen = false;
  bool m_analysed = false;
  bool m_videoTimed = false;  // A picture descriptor's times stand in the time record.
  bool m_soundTimed = false;  // Likewise a sound descriptor's.
};

bool MXFDemux::Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) {
  if (!streams) return false;
  return MxfWalk(*this, stream, *streams, ids).Run(stream.GetPosition());
}

bool MXFDemux::GetTimeRange(TimeInfo* out) const {
  if (!out) return false;
  *out = m_bTimeValid ? m_timeInfo : TimeInfo{};
  return m_bTimeValid;
}

}  // namespace qx
