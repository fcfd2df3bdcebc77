/*
 * Creates the COM object, answers its interface queries, clears its per-file state and copies
 * finished records to the host. The getters parse nothing: they hand out what an earlier Open or
 * select call left in the members, so the order of the host's calls decides what they find. Reset
 * brings the object back to "no file" and runs both at the start of Open and in the destructor,
 * there after the time-table worker has stopped.
 */
#include "detect/media_detect.h"

#include <cstring>
#include <new>

#include "platform/guarded.h"

namespace qx {
namespace {

// The getters' common checks, then a copy of the first `size` bytes of the record.
template <class Record>
HRESULT CopyRecord(QXFORMAT format, const Record* record, Record* out,
                   size_t size = sizeof(Record)) {
  // The argument and the format are judged before the record. A Matroska file that was only opened
  // has a format but no video record yet, so GetVideoInfo answers E_NOTIMPL for it, not
  // E_INVALIDARG.
  if (!out || format == QXFORMAT_UNKNOWN) return E_INVALIDARG;
  if (!record) return E_NOTIMPL;
  // When `size` is less than the whole record, the tail of the host's record keeps what it held.
  std::memcpy(static_cast<void*>(out), record, size);
  return S_OK;
}

}  // namespace

CUnknown* QXMediaDetect::CreateInstance(IUnknown* outer, HRESULT* result) noexcept {
  // The constructor allocates too, so a failure may come as an exception as well as a null.
  QXMediaDetect* created = nullptr;
  const HRESULT status = Guarded([&] {
    // If the constructor throws, this assignment never happens, so `created` stays null and the
    // caller gets no half-built object.
    created = new (std::nothrow) QXMediaDetect(outer);
    return created ? S_OK : E_OUTOFMEMORY;
  });
  if (result) *result = status;
  return created;
}

// The layout record exists from the start, so GetChannelLayout succeeds before the first Open.
// Reset drops it, and from then on the getter fails until a stream supplies a layout.
QXMediaDetect::QXMediaDetect(IUnknown* outer)
    : ComObject(outer), m_pChannelLayout(std::make_unique<ChannelLayout>()) {}

QXMediaDetect::~QXMediaDetect() {
  // A running time-table worker goes first: it may still call back into the host.
  StopTimeTableWorker();
  m_timeTable.reset();
  Reset();
}

HRESULT QXMediaDetect::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaDetect) return GetInterface<IMediaDetect5>(this, object);
  if (iid == IID_IGetProtectInfo) return GetInterface<IGetProtectInfo>(this, object);
  if (iid == IID_ITimeTableInfo) return GetInterface<ITimeTableInfo>(this, object);
  if (iid == IID_IMediaDetect2 || iid == IID_IMediaDetect3 || iid == IID_IMediaDetect4 ||
      iid == IID_IMediaDetect5) {
    return GetInterface<IMediaDetect5>(this, object);
  }
  if (iid == IID_IMediaDetectInfo) return GetInterface<IMediaDetectInfo>(this, object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

void QXMediaDetect::Reset() {
  m_pTimeInfo.reset();
  m_pVideoInfo.reset();
  m_pAudioInfo.reset();
  m_pAudioInfoEx.reset();
  m_pMpegAudioMode.reset();
  m_pChannelLayout.reset();
  m_pMp4BoxTree.reset();
  m_nIsoVideoDuration.reset();
  m_nIsoAudioDuration.reset();
  m_pTsDemux.reset();
  m_pMkvDemux.reset();
  m_pDirecTvParser.reset();
  m_pVideoHeaders.reset();
  m_pMvcTsHeaders.reset();
  m_pMvcMp4Headers.reset();

  m_bXvYcc = false;
  m_nInterlaceMode = 0;
  m_bCpgdUuid = m_bHdr = m_bCameraMetadata = m_bHasVideo = m_bHasAudio = false;
  m_nRotation = QXROTATION_NONE;
  m_bMoovBeforeMdat = false;
  m_bTsRegistrationDescriptor = false;
  m_stCreationTime = {};
  m_nPulldownMode = QXPULLDOWN_NONE;
  m_nVideoLevel = 0;
  m_nVideoBitRate = 0;
  m_bParamSetsInBand = false;
  m_nDisplayAspectX = m_nDisplayAspectY = 0;
  // The records themselves stay until they are overwritten.
  m_bSphericalVideoValid = m_bSpatialAudioValid = m_bHdrInfoValid = false;

  // Open runs Reset, so a selector that the host set before opening a file is lost and has to be
  // set again afterwards.
  m_limits = kNoLimitsSelector;
  m_fMaxKeyFrameInterval = kNoKeyFrameInterval;
}

std::unique_ptr<MSFileInputStream> QXMediaDetect::OpenPathAt(int64_t offset) const {
  auto stream = std::make_unique<MSFileInputStream>(m_wszPath);
  stream->Seek(static_cast<uint64_t>(offset));
  return stream;
}

HRESULT QXMediaDetect::GetVideoInfo(VideoInfo* info) {
  return Guarded([&] {
    // The scan type and the profile came later, with GetVideoInfoEx.
    return CopyRecord(m_nFormat, m_pVideoInfo.get(), info, offsetof(VideoInfo, m_nScanType));
  });
}

HRESULT QXMediaDetect::GetVideoInfoEx(VideoInfo* info) {
  return Guarded([&] { return CopyRecord(m_nFormat, m_pVideoInfo.get(), info); });
}

HRESULT QXMediaDetect::GetAudioInfo(AudioInfo* info) {
  return Guarded([&] { return CopyRecord(m_nFormat, m_pAudioInfo.get(), info); });
}

HRESULT QXMediaDetect::GetMpegAudioMode(MpegAudioMode* mode) {
  return Guarded([&] { return CopyRecord(m_nFormat, m_pMpegAudioMode.get(), mode); });
}

HRESULT QXMediaDetect::GetChannelLayout(ChannelLayout* layout) {
  return Guarded([&] {
    // No format check here, unlike the other getters: a missing layout is E_FAIL, whether or not a
    // file was recognised.
    if (!layout) return E_INVALIDARG;
    if (!m_pChannelLayout) return E_FAIL;
    *layout = *m_pChannelLayout;
    return S_OK;
  });
}

}  // namespace qx
