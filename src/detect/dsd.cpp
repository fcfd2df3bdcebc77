// DSF and DSDIFF audio files: their properties and length, read in place.
#include <memory>

#include "base/arithmetic.h"
#include "base/byte_buffer.h"
#include "detect/dsd_properties.h"
#include "detect/media_detect.h"

namespace qx {

namespace {

// The property readers look at no more of the head than this.
constexpr uint64_t kDsdHeadSize = 0xA0000;
constexpr uint64_t kDsdFirstHeadSize = 4096;

// The sound's time: the bytes from the data offset to the metadata that may trail it.
TimeInfo DsdTime(const DsdProperties& properties, uint64_t fileSize) {
  const DsdFormat& format = properties.format;
  const uint64_t sound = fileSize - properties.dataOffset;
  // A trailing size that the file cannot hold is no trailing metadata.
  const uint64_t trailing = properties.trailingSize <= sound ? properties.trailingSize : 0;
  TimeInfo time;
  time.m_rtAudioEnd = Truncate<int64_t>(static_cast<double>(sound - trailing) *
                                        double(kRefTimePerSecond) / format.nAvgBytesPerSec);
  time.m_nAudioFrameDuration = SaturateCast<uint32_t>(uint64_t{format.nBlockAlign} *
                                                      kRefTimePerSecond / format.nAvgBytesPerSec);
  return time;
}

}  // namespace

bool QXMediaDetect::OpenDsd(InputStream& stream, QXPROBEFORMAT probe) {
  const auto read = [&](Bytes head, DsdProperties& properties) {
    return probe == QXPROBEFORMAT_DSF ? ReadDsfProperties(head, properties)
                                      : ReadDsdiffProperties(head, properties);
  };
  // The chunks before the sound are small: a short head usually holds them. The readers look at
  // a prefix of the head only, so one that succeeds on it answers as on the whole head.
  const uint64_t fileSize = stream.GetSize();
  DsdProperties properties;
  ByteBuffer storage;
  bool found = false;
  for (const uint64_t size : {kDsdFirstHeadSize, kDsdHeadSize}) {
    const size_t headSize = std::min(fileSize, size);
    if (headSize == 0) return false;
    found = read(stream.ReadAt(0, storage.Room(headSize)), properties);
    if (found || headSize == fileSize) break;
  }
  // The readers refuse sound without channels or rate, so the byte rate is never 0.
  if (!found) return false;

  const DsdFormat& format = properties.format;
  const AudioInfo audio{QXAUDIOTYPE_DSD,
                        format.nChannels,
                        format.nSamplesPerSec,
                        format.nAvgBytesPerSec,
                        format.nBlockAlign,
                        format.wBitsPerSample,
                        SaturateCast<uint32_t>(uint64_t{format.nAvgBytesPerSec} * 8)};
  m_pAudioInfo = std::make_unique<AudioInfo>(audio);
  m_pAudioInfoEx = std::make_unique<AudioInfoEx>();
  m_pAudioInfoEx->m_info = audio;
  m_pTimeInfo = std::make_unique<TimeInfo>(DsdTime(properties, fileSize));
  return true;
}

}  // namespace qx
