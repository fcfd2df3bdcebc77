/*
 * Drives the media detector through its COM interfaces: the constructor creates it, Open remembers
 * the format, and SelectFirstStreams relies on that format, so Open has to come first.
 */
#include "support/detector.h"

#include <stdexcept>
#include <vector>

namespace qx::test {
namespace {

void Require(HRESULT result, const char* what) {
  // Any result but S_OK throws, success codes such as S_FALSE included.
  if (result != S_OK) throw std::runtime_error(what);
}

}  // namespace

Detector::Detector() {
  void* object = nullptr;
  Require(DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object), "no class factory");
  const ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  Require(factory->CreateInstance(nullptr, IID_IMediaDetect5, &object), "no object");
  m_detect.reset(static_cast<IMediaDetect5*>(object));
  m_info = Query<IMediaDetectInfo>(IID_IMediaDetectInfo);
}

QXFORMAT Detector::Open(const Path& path) {
  Require(m_detect->Open(Wide(path).c_str(), &m_format), "Open failed");
  return m_format;
}

QXFORMAT Detector::OpenBytes(Bytes content) {
  // Held in a member, so the file outlives this call.
  m_file = std::make_unique<TempFile>(content);
  return Open(m_file->path());
}

HRESULT Detector::SelectFirstStreams() {
  int32_t videoCount = 0, audioCount = 0;
  // With null arrays this call only asks for the counts.
  const HRESULT result = m_detect->GetStreamList(0, &videoCount, nullptr, &audioCount, nullptr, 0);
  if (FAILED(result)) return result;
  // The extra element makes index 0 valid without streams; its id is then 0.
  std::vector<uint32_t> videoIds(videoCount + 1), audioIds(audioCount + 1);
  m_detect->GetStreamList(0, &videoCount, videoIds.data(), &audioCount, audioIds.data(), 0);

  const TrackSelection first{.m_nVideoId = videoIds[0], .m_nAudioId = audioIds[0]};
  // Matroska and WebM select by track, the other formats through the transport stream call.
  return m_format == QXFORMAT_MATROSKA || m_format == QXFORMAT_WEBM
             ? m_detect->SelectMatroskaTracks(&first, 0, 0, nullptr, nullptr, nullptr)
             : m_detect->SelectTsStreams(&first, 0, nullptr, nullptr);
}

}  // namespace qx::test
