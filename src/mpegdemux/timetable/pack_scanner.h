// The pack scanners of the time table: they cut program-stream bytes into packs and tell, for
// each, its clock, what it carries and whether its video packet begins a key picture.
#pragma once

#include <cstdint>

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "base/pointer_list.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/pes.h"

namespace qx {

struct PackInfo {
  uint64_t m_nScrBase = 0;          // 90 kHz.
  uint32_t m_nScrExtension = 0;     // MPEG-2 only.
  int64_t m_rtVideoTime = kNoTime;  // 100 ns from the first video time stamp; with m_bVideo.
  Bytes m_pack;                     // Up to the next pack header; borrowed from the data.
  bool m_bVideo = false;            // A video packet was met in the pack.
  bool m_bAudio = false;            // An audio packet was met in the pack.
  bool m_bHasPts = false;           // The last packet of the pack carried a PTS.
  bool m_bKeyPicture = false;       // A video packet of the pack begins a key picture.
  uint32_t m_nBufferOffset = 0;     // Of the pack header in the data.
};

using PackList = CPointerList<PackInfo>;

/// The scan loop that both scanners share; they differ in the pack header, the packet header,
/// the audio rule and the time base.
class MpegPackCheck {
 public:
  virtual ~MpegPackCheck() = default;

  /// Appends a record for every complete pack of `data` (with `flushLast`, for the last one too)
  /// and answers how many bytes the caller may drop from the front: the rest, followed by more,
  /// is to be handed in again. `packs` may be null.
  size_t ParsePacks(Bytes data, PackList* packs, bool flushLast);

  void EnableVideoAnalysis(bool enable) { m_bVideoAnalysis = enable; }

 protected:
  /// The length of the pack header at the start of `pack`; 0 when it is not all there.
  virtual size_t PackHeaderLength(Bytes pack) const = 0;
  virtual PackClock ReadClock(Bytes pack) const = 0;
  /// Called at each pack header, before it is taken.
  virtual void TakeClock(const PackClock& /*clock*/) {}
  virtual uint64_t ParsePacketHeader(Bytes packet, PesHeaderInfo& info) const = 0;
  /// Whether a packet whose header the reader refuses is stepped over as one without a PTS,
  /// rather than skipped up to the next pack header.
  virtual bool AcceptsInvalidHeaders() const = 0;
  /// Whether an audio packet after the video packet of a pack takes the video from the pack.
  virtual bool AudioEndsVideo() const = 0;
  /// The time of a video PTS against the scanner's time base, in 100 ns.
  virtual int64_t VideoTime(int64_t pts) = 0;
  /// Whether a flush answers every byte stepped over, rather than those before the last pack.
  virtual bool FlushConsumesAll() const = 0;

  bool m_bVideoAnalysis = false;
  int64_t m_nFirstPts = kNoTime;   // 90 kHz: of the first video packet with a PTS.
  bool m_bOpenAccessUnit = false;  // The last video packet scanned ends inside a unit it began.
};

/// ISO/IEC 11172-1 system streams.
class Mpeg1PackCheck final : public MpegPackCheck {
 protected:
  size_t PackHeaderLength(Bytes pack) const override;
  PackClock ReadClock(Bytes pack) const override { return ReadMpeg1PackClock(pack); }
  uint64_t ParsePacketHeader(Bytes packet, PesHeaderInfo& info) const override {
    return ParseMpeg1PacketHeader(packet, info);
  }
  bool AcceptsInvalidHeaders() const override { return true; }
  bool AudioEndsVideo() const override { return false; }
  int64_t VideoTime(int64_t pts) override;
  bool FlushConsumesAll() const override { return true; }
};

/// ISO/IEC 13818-1 program streams. A clock that goes back continues the times from where the
/// clock stood.
class Mpeg2PackCheck final : public MpegPackCheck {
 protected:
  size_t PackHeaderLength(Bytes pack) const override { return Mpeg2PackHeaderLength(pack); }
  PackClock ReadClock(Bytes pack) const override { return ReadMpeg2PackClock(pack); }
  void TakeClock(const PackClock& clock) override;
  uint64_t ParsePacketHeader(Bytes packet, PesHeaderInfo& info) const override {
    return ParseMpeg2PesHeader(packet, info);
  }
  bool AcceptsInvalidHeaders() const override { return false; }
  bool AudioEndsVideo() const override { return true; }
  int64_t VideoTime(int64_t pts) override;
  bool FlushConsumesAll() const override { return false; }

 private:
  int64_t m_nPtsOffset = 0;  // 90 kHz.
  int64_t m_nPrevScr = 0;    // 27 MHz.
};

}  // namespace qx
