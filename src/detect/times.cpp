// The time record and the duration, built the first time a host asks for them.
#include <algorithm>

#include "base/arithmetic.h"
#include "detect/media_detect.h"
#include "detect/times.h"
#include "platform/guarded.h"

namespace qx {

std::optional<int64_t> DurationOf(const TimeInfo& time) {
  const int64_t end = std::max(time.m_rtVideoEnd, time.m_rtAudioEnd);
  // An MXF file whose descriptors state no duration, say, has a record with no end in it.
  if (end <= 0) return std::nullopt;
  const int64_t length = SaturatingSub(end, time.m_rtStart);
  if (length < 0) return std::nullopt;
  return length;
}

HRESULT QXMediaDetect::GetTimeInfo(TimeInfo* info) {
  return Guarded([&] {
    if (!info || m_nFormat == QXFORMAT_UNKNOWN) return E_INVALIDARG;
    if (!m_pTimeInfo && !BuildStoredTimeInfo()) return E_FAIL;
    *info = *m_pTimeInfo;
    return S_OK;
  });
}

HRESULT QXMediaDetect::GetDuration(int64_t* duration) {
  return Guarded([&] {
    if (!duration) return E_INVALIDARG;
    *duration = 0;
    if (m_nFormat == QXFORMAT_UNKNOWN) return E_INVALIDARG;

    std::optional<int64_t> length;
    if (!m_pTimeInfo && (m_nFormat == QXFORMAT_MATROSKA || m_nFormat == QXFORMAT_WEBM)) {
      // The segment says how long it is; no record is needed for that.
      length = GetMatroskaDuration();
      if (length && *length < 0) length.reset();
    } else if (m_pTimeInfo || BuildStoredTimeInfo()) {
      length = DurationOf(*m_pTimeInfo);
    }
    if (!length) return E_FAIL;
    *duration = *length;
    return S_OK;
  });
}

bool QXMediaDetect::BuildStoredTimeInfo() {
  std::optional<TimeInfo> built;
  switch (m_nFormat) {
    case QXFORMAT_MPEG2_TS: built = BuildTsTime(); break;
    case QXFORMAT_DIRECTV_TS: built = BuildDirecTvTime(); break;
    case QXFORMAT_MATROSKA:
    case QXFORMAT_WEBM: built = BuildMatroskaTime(); break;
    case QXFORMAT_DSF:
    case QXFORMAT_DSDIFF:
      // Open builds their record, or none can be.
      return false;
    default: return BuildFileTimeInfo();
  }
  if (!built) return false;
  m_pTimeInfo = std::make_unique<TimeInfo>(*built);
  return true;
}

bool QXMediaDetect::BuildFileTimeInfo() {
  MSFileInputStream stream(m_wszPath);
  if (stream.GetSize() == 0) return false;
  std::optional<TimeInfo> built;
  switch (m_nFormat) {
    case QXFORMAT_MPEG1_PS:
    case QXFORMAT_VCD:
    case QXFORMAT_MPEG2_PS:
    case QXFORMAT_SVCD:
    case QXFORMAT_MPEG2_PS_MPEG4:
    case QXFORMAT_DVD_VIDEO:
    case QXFORMAT_DVD_VR: built = BuildProgramStreamTime(stream); break;
    case QXFORMAT_ISOBMFF:
    case QXFORMAT_XAVC: built = BuildIsoMediaTime(); break;
    default: return false;
  }
  if (!built) return false;
  m_pTimeInfo = std::make_unique<TimeInfo>(*built);
  return true;
}

}  // namespace qx
