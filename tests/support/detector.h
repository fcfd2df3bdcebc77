#pragma once

#include <memory>
#include <optional>

#include "platform/handles.h"
#include "qx/media_detect.h"
#include "support/files.h"

namespace qx::test {

/// A QXMediaDetect as a host holds it. Each getter answers nothing where its method fails; `->`
/// reaches the methods themselves.
class Detector {
 public:
  Detector();

  IMediaDetect5* operator->() const { return m_detect.get(); }
  IMediaDetectInfo* Info() const { return m_info.get(); }

  template <class Interface>
  ComPtr<Interface> Query(REFIID iid) const {
    void* object = nullptr;
    m_detect->QueryInterface(iid, &object);
    return ComPtr<Interface>(static_cast<Interface*>(object));
  }

  QXFORMAT Open(const Path& path);
  QXFORMAT OpenMedia(std::string_view name) { return Open(MediaPath(name)); }
  /// Opens a temporary file with this content, which lasts until the next such call.
  QXFORMAT OpenBytes(Bytes content);

  /// Lists and selects the first video and audio stream of a transport stream or Matroska file.
  HRESULT SelectFirstStreams();

  std::optional<VideoInfo> Video() const { return Ask(&IMediaDetect2::GetVideoInfoEx); }
  std::optional<AudioInfo> Audio() const { return Ask(&IMediaDetect::GetAudioInfo); }
  std::optional<MpegAudioMode> AudioMode() const { return Ask(&IMediaDetect::GetMpegAudioMode); }
  std::optional<ChannelLayout> Layout() const { return Ask(&IMediaDetect3::GetChannelLayout); }
  std::optional<TimeInfo> Time() const { return Ask(&IMediaDetect::GetTimeInfo); }
  std::optional<int64_t> Duration() const { return Ask(&IMediaDetect::GetDuration); }

  template <class Value>
  std::optional<Value> Get(QXMDINFO id) const {
    std::optional<Value> value(std::in_place);
    if (FAILED(m_info->GetInfo(id, &*value))) value.reset();
    return value;
  }

  template <class Value>
  HRESULT Set(QXMDPARAM id, const Value& value) {
    return m_info->SetParam(id, &value);
  }

 private:
  template <class Interface, class Record>
  std::optional<Record> Ask(HRESULT (Interface::*getter)(Record*)) const {
    Record record{};
    if (FAILED((m_detect.get()->*getter)(&record))) return std::nullopt;
    return record;
  }

  std::unique_ptr<TempFile> m_file;
  ComPtr<IMediaDetect5> m_detect;
  ComPtr<IMediaDetectInfo> m_info;
  QXFORMAT m_format = QXFORMAT_UNKNOWN;
};

/// The valid bytes of one of the VideoHeaders.
inline ByteVector BytesOf(const VideoHeaders::Header& header) {
  return ToVector(Head(header.m_aData, header.m_nLength));
}

}  // namespace qx::test
