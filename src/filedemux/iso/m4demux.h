// The demultiplexer of ISO base media files: MP4, QuickTime, 3GP and XAVC.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/demux.h"
#include "filedemux/iso/box.h"
#include "qx/com.h"

namespace qx {

/// Reads the box tree of the file, and reports the first sound track and the first video track,
/// each from the first entry of its sample description, with the facts of the file.
class M4Demux final : public CPDemux {
 public:
  M4Demux() { m_ptsFirstVideo = 0; }

  bool Parse(InputStream& stream, StreamList* streams, DefaultStreamIds* ids) override;
  size_t ParsePackets(Bytes /*data*/, PacketList* /*packets*/, bool* /*interrupted*/) override {
    return 1;
  }
  bool HasRdiPack() const override { return true; }
  QXPULLDOWN GetPulldownMode() const override { return m_nPulldownMode; }
  float GetMaxKeyFrameInterval() const override { return m_fMaxSyncInterval; }

  void GetTrackPresence(bool* hasVideo, bool* hasAudio) const {
    if (hasVideo) *hasVideo = m_bHasVideo;
    if (hasAudio) *hasAudio = m_bHasAudio;
  }
  /// "mvhd" creation_time as a calendar date and time (UTC).
  SYSTEMTIME GetCreationTime() const;
  /// The sequence and picture parameter sets of "mvcC", each NAL unit after 00 00 00 01.
  struct MvcParameterSets {
    ByteVector sps;
    ByteVector pps;
  };
  const MvcParameterSets& GetMvcParameterSets() const { return m_mvc; }
  QXROTATION GetRotation() const { return m_nRotation; }
  bool HasCpgdUuid() const { return m_bCpgdUuid; }
  bool IsHdr() const { return m_bHdr; }
  bool IsMoovBeforeMdat() const { return m_bMoovBeforeMdat; }
  bool HasCameraMetadata() const { return m_bCameraMetadata; }
  bool IsXavc() const { return m_bXavc; }
  /// The box tree that the last parse read, for the caller to keep: the times of the file are
  /// read from it later. Empty after the call.
  std::unique_ptr<Mp4Box> TakeBoxTree() { return std::move(m_tree); }
  /// GetMp4TrackDuration of the video and the sound track of that tree, in 100 ns; none without
  /// the track.
  struct TrackDurations {
    std::optional<int64_t> video;
    std::optional<int64_t> audio;
  };
  const TrackDurations& GetTrackDurations() const { return m_durations; }
  const ByteVector& GetCameraData() const { return m_pCameraData; }
  float GetMinKeyFrameInterval() const { return m_fMinSyncInterval; }

 private:
  struct Track {
    const Mp4Box* trak = nullptr;
    const Mp4Box* children = nullptr;  // Its first child.
  };

  void ReadCameraMetadata(const Mp4Box* root);
  bool AddAudioRecord(InputStream& stream, const Track& track, const Mp4Box* root,
                      StreamList& streams, uint32_t* bytesPerSec);
  bool AddVideoRecord(InputStream& stream, const Track& track, const Mp4Box* root,
                      uint32_t audioBytesPerSec, StreamList& streams, double* frameRate,
                      QXCODEC* codec);
  void ReadSyncIntervals(const Track& video, double frameRate, QXCODEC codec,
                         const Mp4ScanContext& context);

  ByteVector m_pCameraData;  // A camera maker's thumbnail or tag block.
  std::unique_ptr<Mp4Box> m_tree;
  TrackDurations m_durations;
  bool m_bCpgdUuid = false;
  bool m_bCameraMetadata = false;
  bool m_bHdr = false;
  bool m_bXavc = false;
  uint64_t m_nCreationTime = 0;  // Seconds since 1904-01-01; kept with camera metadata only.
  bool m_bMoovBeforeMdat = false;
  bool m_bHasVideo = false;
  bool m_bHasAudio = false;
  QXROTATION m_nRotation = QXROTATION_NONE;
  MvcParameterSets m_mvc;
  QXPULLDOWN m_nPulldownMode = QXPULLDOWN_NONE;
  float m_fMaxSyncInterval = kNoKeyFrameInterval;  // Seconds.
  float m_fMinSyncInterval = kNoKeyFrameInterval;
};

/// The calendar date and time that lies `seconds` after 1904-01-01 00:00:00 (proleptic Gregorian).
SYSTEMTIME Mp4TimeToSystemTime(uint64_t seconds);

}  // namespace qx
