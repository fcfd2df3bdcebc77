// IMediaDetectInfo: the host's settings, and the facts that the fixed getters do not carry.
#include <cstring>

#include "detect/media_detect.h"
#include "platform/guarded.h"

namespace qx {
namespace {

// The value's type fixes how many bytes the host's buffer must hold, since nothing passes a size:
// 1 for a Flag, 4 for a uint32_t. Changing a member's type therefore changes what hosts have to
// provide. The byte copy puts no alignment demand on the pointer.
template <class Value>
HRESULT Write(void* out, const Value& value) {
  if (!out) return E_POINTER;
  std::memcpy(out, &value, sizeof(value));
  return S_OK;
}

// A record that may be absent: E_FAIL without it, before the pointer is looked at.
template <class Value>
HRESULT WriteIfPresent(void* out, const Value* value) {
  return value ? Write(out, *value) : E_FAIL;
}

// Yes-or-no facts go out as a single byte, not as a four-byte BOOL.
uint8_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

HRESULT QXMediaDetect::SetParam(QXMDPARAM id, const void* value) {
  return Guarded([&]() -> HRESULT {
    switch (id) {
      case QXMDPARAM_PROBE_HINT:
        if (!value) return E_POINTER;
        std::memcpy(&m_nProbeHint, value, sizeof(m_nProbeHint));
        return S_OK;
      case QXMDPARAM_REPORT_MVC:
        if (!value) return E_POINTER;
        m_bReportMvc = *static_cast<const uint8_t*>(value) != 0;
        return S_OK;
      case QXMDPARAM_DISABLE_TIME_TABLE:
        if (!value) return E_POINTER;
        m_bDisableTimeTable = *static_cast<const uint8_t*>(value) != 0;
        return S_OK;
      case QXMDPARAM_LIMITS_SELECTOR: {
        if (!value) return E_POINTER;
        uint32_t size = 0;
        std::memcpy(&size, value, sizeof(size));
        // A larger size would copy past the end of m_limits. A smaller one is accepted, and the
        // fields beyond it keep the values they had.
        if (size > sizeof(LimitsSelector)) return E_INVALIDARG;
        // Only the bytes that the host counts, its size field among them.
        std::memcpy(&m_limits, value, size);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  });
}

HRESULT QXMediaDetect::GetInfo(QXMDINFO id, void* value) {
  return Guarded([&]() -> HRESULT {
    switch (id) {
      case QXMDINFO_VIDEO_HEADERS:
        if (!value) return E_POINTER;
        if (!m_pVideoHeaders) return E_FAIL;
        WriteVideoHeaders(*m_pVideoHeaders, value);
        return S_OK;
      case QXMDINFO_XVYCC: return Write(value, Flag(m_bXvYcc));
      case QXMDINFO_FIRST_VIDEO_PTS: {
        // The time is written even when it is kNoTime, so the host gets that value together with
        // E_FAIL. A null pointer still gives E_POINTER.
        const HRESULT written = Write(value, m_ptsFirstVideo);
        return SUCCEEDED(written) && m_ptsFirstVideo == kNoTime ? E_FAIL : written;
      }
      case QXMDINFO_INTERLACE_MODE: return Write(value, m_nInterlaceMode);
      case QXMDINFO_CPGD_UUID: return Write(value, Flag(m_bCpgdUuid));
      case QXMDINFO_CAMERA_METADATA: return Write(value, Flag(m_bCameraMetadata));
      case QXMDINFO_CREATION_TIME: return Write(value, m_stCreationTime);
      // QXMDINFO_CAMERA_DATA copies the whole block without asking for the buffer's size, so a
      // host has to read this size first. Without camera data the size is 0 with S_OK, while the
      // data itself gives E_FAIL.
      case QXMDINFO_CAMERA_DATA_SIZE:
        return Write(value, static_cast<uint32_t>(m_pCameraData.size()));
      case QXMDINFO_CAMERA_DATA:
        if (!value) return E_POINTER;
        if (m_pCameraData.empty()) return E_FAIL;
        std::memcpy(value, m_pCameraData.data(), m_pCameraData.size());
        return S_OK;
      case QXMDINFO_MOOV_BEFORE_MDAT: return Write(value, Flag(m_bMoovBeforeMdat));
      case QXMDINFO_TS_REGISTRATION_DESCRIPTOR:
        return Write(value, Flag(m_bTsRegistrationDescriptor));
      case QXMDINFO_HAS_VIDEO: return Write(value, Flag(m_bHasVideo));
      case QXMDINFO_HAS_AUDIO: return Write(value, Flag(m_bHasAudio));
      case QXMDINFO_AAC_KIND: return Write(value, m_nAacKind);
      case QXMDINFO_MVC_HEADERS:
        // The pointer is tested here because WriteIfPresent reports a missing record first: null
        // gives E_POINTER whether or not the headers exist.
        return value ? WriteIfPresent(value, m_pMvcMp4Headers.get()) : E_POINTER;
      case QXMDINFO_ROTATION: return Write(value, m_nRotation);
      case QXMDINFO_PULLDOWN_MODE: return Write(value, m_nPulldownMode);
      case QXMDINFO_MVC_TS_HEADERS:
        return value ? WriteIfPresent(value, m_pMvcTsHeaders.get()) : E_POINTER;
      case QXMDINFO_WITHIN_LIMITS: return CheckLimits(2, static_cast<uint8_t*>(value));
      case QXMDINFO_SPHERICAL_VIDEO:
        if (!m_bSphericalVideoValid) return E_FAIL;
        // A null pointer is a valid question here: S_OK then says that the record exists, and
        // nothing is written.
        return value ? Write(value, m_spherical) : S_OK;
      case QXMDINFO_HDR: return Write(value, Flag(m_bHdr));
      case QXMDINFO_LIMITS_MODE: {
        if (!value) return E_INVALIDARG;
        uint8_t within = 0;
        // Mode 1 is tried before mode 2, so a video that fits both is reported as 1, and 0 means
        // that it fits neither. If the check itself fails, as it does without video information,
        // the host's value stays untouched.
        HRESULT result = CheckLimits(1, &within);
        uint32_t mode = within ? 1 : 0;
        if (!within) {
          result = CheckLimits(2, &within);
          mode = within ? 2 : 0;
        }
        if (SUCCEEDED(result)) std::memcpy(value, &mode, sizeof(mode));
        return result;
      }
      case QXMDINFO_SPATIAL_AUDIO:
        if (!m_bSpatialAudioValid) return E_FAIL;
        return value ? Write(value, m_spatial) : S_OK;
      case QXMDINFO_HDR_METADATA: return m_bHdrInfoValid ? Write(value, m_hdr) : E_FAIL;
      case QXMDINFO_VIDEO_BITRATE:
        if (!m_pVideoInfo) return E_FAIL;
        // A bit rate of 0 in m_nVideoBitRate counts as not known, and the one in the video
        // information is given instead.
        return Write(value, m_nVideoBitRate != 0 ? m_nVideoBitRate : m_pVideoInfo->m_nBitRate);
      case QXMDINFO_DISPLAY_ASPECT: {
        if (!m_pVideoInfo) return E_FAIL;
        // The host receives both numbers in one 8-byte write, X first.
        const uint32_t aspect[] = {m_nDisplayAspectX, m_nDisplayAspectY};
        return Write(value, aspect);
      }
    }
    return E_INVALIDARG;
  });
}

}  // namespace qx
