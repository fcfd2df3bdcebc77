/*
 * Gives the QXMediaDetect methods defined here a body that returns E_NOTIMPL, so that a class
 * declaring them can be linked and its host gets a plain refusal. No argument is looked at and no
 * output is written, so a caller must test the result before reading its variables. The two
 * deleters at the end have empty bodies.
 */
#include "detect/media_detect.h"

namespace qx {

HRESULT QXMediaDetect::GetProtectInfoA(const char*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetProtectInfo2A(const char*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetProtectInfo(const WCHAR*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetProtectInfo2(const WCHAR*, uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::Start(const WCHAR*, TimeTableCallback, void*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetProgress(uint32_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::Stop() { return E_NOTIMPL; }
HRESULT QXMediaDetect::OpenA(const char*, QXFORMAT*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::Open(const WCHAR*, QXFORMAT*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetDuration(int64_t*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetTimeInfo(TimeInfo*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::SaveBitmapA(const void*, uint32_t, uint32_t, const char*) {
  return E_NOTIMPL;
}
HRESULT QXMediaDetect::SaveBitmapEx(const void*, uint32_t, int32_t, int32_t, const WCHAR*) {
  return E_NOTIMPL;
}
HRESULT QXMediaDetect::GetProgramList(uint32_t*, uint32_t*, int64_t) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetStreamList(uint32_t, int32_t*, uint32_t*, int32_t*, uint32_t*, int64_t) {
  return E_NOTIMPL;
}
HRESULT QXMediaDetect::SelectTsStreams(const TrackSelection*, int64_t, VideoInfo*, AudioInfoEx*) {
  return E_NOTIMPL;
}
HRESULT QXMediaDetect::AnalyzeAtOffset(int64_t, VideoInfo*, AudioInfoEx*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::SelectMatroskaTracks(const TrackSelection*, uint32_t, uint64_t, VideoInfo*,
                                            AudioInfoEx*, uint32_t*) {
  return E_NOTIMPL;
}
HRESULT QXMediaDetect::GetSubtitleList(uint32_t*, uint32_t*, int64_t) { return E_NOTIMPL; }
// SetParam, GetInfo and the box tree's deleter are also defined in info.cpp and iso_media.cpp. One
// module can link only one definition of each.
HRESULT QXMediaDetect::SetParam(QXMDPARAM, const void*) { return E_NOTIMPL; }
HRESULT QXMediaDetect::GetInfo(QXMDINFO, void*) { return E_NOTIMPL; }

// Neither deleter frees its pointer, so the members that use them must own nothing while these
// bodies are in use.
void Mp4BoxTreeDeleter::operator()(Mp4Box*) const {}
void TimeTableWorkerDeleter::operator()(TimeTableWorker*) const {}

}  // namespace qx
