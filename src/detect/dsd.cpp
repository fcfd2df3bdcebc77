// DSF and DSDIFF audio files: their properties and length, read in place.
#include <memory>
#include <new>

#include "base/arithmetic.h"
#include "detect/dsd_properties.h"
#include "detect/media_detect.h"

namespace qx {

namespace {

// The property chunks come first; this much of the head holds them in every file seen.
constexpr uint64_t kDsdHeadSize = 0xA0000;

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
  const uint64_t fileSize = stream.GetSize();
  const size_t headSize = std::min(fileSize, kDsdHeadSize);
  if (headSize == 0) return false;
  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[headSize]);
  if (!storage) return false;
  const Bytes head = stream.ReadAt(0, {storage.get(), headSize});

  DsdProperties properties;
  const bool read = probe == QXPROBEFORMAT_DSF ? ReadDsfProperties(head, properties)
                                               : ReadDsdiffProperties(head, properties);
  // The readers refuse sound without channels or rate, so the byte rate is never 0.
  if (!read) return false;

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
