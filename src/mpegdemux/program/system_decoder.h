// Push-model readers of MPEG system streams, which hand out the access units of one elementary
// stream with the presentation time of the packet that carried each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "mpegdemux/program/byte_queue.h"

namespace qx {

enum MpegUnitType : uint32_t {
  kMpegUnitNone = 0,  // The loaded bytes are used up.
  kMpegUnitGop = 1,
  kMpegUnitPicture = 2,
  kMpegUnitSequenceEnd = 3,
  kMpegUnitSequenceHeader = 4,
  kMpegUnitVop = 5,  // MPEG-4 Part 2.
  kMpegUnitVol = 6,
  kMpegUnitAudioFrame = 9,
};

struct MpegUnitInfo {
  MpegUnitType m_nType = kMpegUnitNone;
  bool m_bSelectedVideo = false;  // The packet belonged to the selected video stream.
  int64_t m_nEsPosition = 0;      // Of the start code or sync word in the loaded bytes.
  int64_t m_rtPts = kNoTime;      // 100 ns.
  uint32_t m_nPictureType = 0;    // picture_coding_type of a picture.
};

inline constexpr uint32_t kNoStartCode = 0xFFFFFFFF;

/// The interface of the system decoders. Lifecycle: Reset, then PushData followed by a load and
/// GetNextUnit until it answers false, again and again; Flush at the end.
class CMpegMuxDec {
 public:
  virtual ~CMpegMuxDec() = default;

  virtual void Reset() = 0;
  virtual void PushData(Bytes data) = 0;

  /// Moves what audio stream `index` (0-31) or video stream `index` (0-15) buffered into the
  /// reading buffer, and answers those bytes; they stay valid until the next load. Nothing, and
  /// the reading buffer unchanged, when the stream has nothing.
  virtual Bytes LoadAudio(int32_t index) = 0;
  virtual Bytes LoadVideo(int32_t index) = 0;

  virtual void Flush() = 0;

  /// The next of the codes 00 00 01 B9 to 00 00 01 FF, consumed; kNoStartCode when none is
  /// buffered.
  virtual uint32_t NextStartCode() = 0;

  /// The handlers of a system header and of a packet: true when they made progress.
  virtual bool ParseSystemHeader() = 0;
  virtual bool ParsePacket() = 0;

  /// The next unit of the loaded bytes; false, with the type kMpegUnitNone, when they are used up.
  virtual bool GetNextUnit(MpegUnitInfo& unit) = 0;

  virtual int32_t GetFirstVideoStream() const = 0;  // -1 when none.
  virtual int32_t GetCurrentAudioStream() const = 0;
  virtual int32_t GetAudioFrameSize() const = 0;  // -1 when unknown.

  virtual void EnableRemap(bool remap) = 0;
  virtual void SelectVideo(uint32_t streamId) = 0;
  virtual void SelectAudio(uint32_t streamId, uint32_t subStreamId) = 0;
};

/// What the MPEG-1 and MPEG-2 system decoders share: the input and stream buffers, the table of
/// time stamps with the buffer fill level at which each arrived, the parsing loop, and the reading
/// of MPEG video and MPEG audio units.
class MpegSystemDecoder : public CMpegMuxDec {
 public:
  static constexpr size_t kBufferSize = 204'800;
  static constexpr int kAudioStreams = 32;
  static constexpr int kVideoStreams = 16;
  static constexpr int kTimeStamps = 100;

  MpegSystemDecoder();

  void Reset() override;
  void PushData(Bytes data) override;
  Bytes LoadAudio(int32_t index) override;
  Bytes LoadVideo(int32_t index) override;
  void Flush() override;
  uint32_t NextStartCode() override;
  bool ParseSystemHeader() override;
  int32_t GetFirstVideoStream() const override;
  int32_t GetCurrentAudioStream() const override { return m_nAudioIndex; }
  int32_t GetAudioFrameSize() const override;
  void EnableRemap(bool remap) override { m_bRemap = remap; }

  /// From now on the payloads and time stamps of the kind are not kept: a reader that has done
  /// with the kind loads it no more. Reset keeps the choice.
  void IgnoreAudio() { m_bIgnoreAudio = true; }
  void IgnoreVideo() { m_bIgnoreVideo = true; }
  void SelectVideo(uint32_t streamId) override { m_nSelectedVideoId = streamId; }
  void SelectAudio(uint32_t streamId, uint32_t subStreamId) override {
    m_nSelectedAudioId = streamId;
    m_nSelectedSubStreamId = subStreamId;
  }

 protected:
  enum State : uint32_t {
    kStart = 0,
    kLostPack = 1,
    kEndCode = 2,
    kPackHeader = 5,
    kSystemHeader = 6,
    kPacket = 7,
  };

  // Rows of the time-stamp table: audio streams first, then video streams.
  static constexpr int kRows = kAudioStreams + kVideoStreams;
  static_assert(kRows <= 64, "one bit of m_nTimedRows for each row");
  static constexpr int AudioRow(int index) { return index; }
  static constexpr int VideoRow(int index) { return kAudioStreams + index; }

  void RunParser();
  virtual bool HandleEndCode() = 0;
  virtual bool HandlePackHeader() = 0;

  /// Sets the state that `code` starts; kNoStartCode leaves it.
  virtual void SetStateFrom(uint32_t code);
  bool TakeNextStartCode();

  /// Waits for the packet whose length field is at the front, and for the start code behind it;
  /// then takes the length field and the packet's bytes and answers them.
  std::optional<Bytes> TakePacket();

  /// Appends to the stream buffer of `row`, created on first use; what does not fit is dropped.
  void AppendToStream(int row, Bytes payload);
  uint32_t FillLevel(int row) const;

  /// Keeps a time stamp for the next unit of `row`.
  void AddTimeStamp(int row, bool video, int64_t time);

  virtual void ClearStreams();

  /// Skips the loaded bytes to the next start code that `isUnit` takes and answers it; at their
  /// end kNoStartCode, with the unit's type kMpegUnitNone and the video time stamp carried over.
  uint32_t SkipToVideoUnit(MpegUnitInfo& unit, bool (*isUnit)(uint32_t start));

  /// The readings of GetNextUnit over the loaded bytes.
  bool NextMpegVideoUnit(MpegUnitInfo& unit);
  bool NextMpegAudioUnit(MpegUnitInfo& unit);

  /// The position of the reading in the loaded bytes.
  int64_t EsPosition() const { return static_cast<int64_t>(m_es.Mark()); }

  /// At the end of the loaded bytes the last time stamp of the kind moves to the first entry, for
  /// a unit that begins in the next load.
  void CarryOverTimeStamp(bool video);

  /// Whether the carry-over takes a time stamp of 0 too (the MPEG-2 reading does, the MPEG-1 one
  /// drops it).
  virtual bool CarriesZeroTimeStamp() const { return true; }

  /// Hands the time stamps at or before the unit's position to it; `use` marks them used.
  int64_t TimeStampFor(int row, int32_t count, bool use);

  uint32_t m_nState = kStart;
  int32_t m_nVideoIndex = 0;  // Of the video stream whose packet came last.
  int32_t m_nAudioIndex = 0;  // Of the audio stream whose packet came last.
  int32_t m_nLoadedRow = 0;   // Of the stream whose bytes were loaded last.
  std::optional<ByteQueue> m_input;
  std::array<std::optional<ByteVector>, kRows> m_streams;
  ByteQueue m_es{kBufferSize};
  uint32_t m_nStreamId = 0;
  bool m_bEsVideo = false;

  /// A row of time stamps: none in a row since the streams were cleared.
  std::array<int64_t, kTimeStamps>& Times(int row);
  /// Where each time stamp of a row stands in the stream's bytes: 0 until written.
  std::array<uint32_t, kTimeStamps>& Positions(int row);
  int32_t m_nVideoPtsCount = 0;  // One count for all rows of the kind.
  int32_t m_nAudioPtsCount = 0;

  // The MPEG audio header that the first accepted frame fixed.
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  uint32_t m_nLockLayer = kUnknown;
  uint32_t m_nLockSamples = kUnknown;
  uint32_t m_nLockBitRate = kUnknown;
  uint32_t m_nLockSampleRate = kUnknown;
  bool m_bAudioLocked = false;
  uint32_t m_nLockedHeader = 0;
  int32_t m_nAudioFrameSize = 0;

  bool m_bRemap = false;
  uint32_t m_nSelectedVideoId = 0;
  uint32_t m_nSelectedAudioId = 0;
  uint32_t m_nSelectedSubStreamId = 0;

 private:
  // The rows are made ready when first used, not all when the decoder is made: most streams of
  // the table never carry a packet.
  std::array<std::array<int64_t, kTimeStamps>, kRows> m_aPts;
  std::array<std::array<uint32_t, kTimeStamps>, kRows> m_aPtsPosition;
  uint64_t m_nTimedRows = 0;       // The rows of m_aPts that were made ready since the last clear.
  uint64_t m_nPositionedRows = 0;  // The rows of m_aPtsPosition that were made ready.
  enum AudioHeaderVerdict { kTaken, kRefused, kWaiting };
  AudioHeaderVerdict AcceptAudioHeader(Bytes frame);

  /// Keeps the loaded bytes from the reading position on, which begin with a header that only
  /// the bytes of the next load can confirm, for that load, with their time stamps.
  void HoldAudioForNextLoad();

  ByteVector m_heldAudio;  // From a header that the next load of the row confirms.
  int m_nHeldRow = 0;
  int32_t m_nHeldTimeStamps = 0;  // The entries of the row that belong to the held bytes.
  bool Ignored(int row) const { return row < kAudioStreams ? m_bIgnoreAudio : m_bIgnoreVideo; }

  bool m_bIgnoreAudio = false;
  bool m_bIgnoreVideo = false;
  size_t m_nAudioFrameRest = 0;  // Of the last frame handed out, beyond the loaded bytes.
  int m_nAudioFrameRestRow = 0;
};

/// The time stamp of a PTS field of a packet header (ISO/IEC 13818-1 2.4.3.7, the same in
/// ISO/IEC 11172-1) in units of 100 ns; none for a field whose prefix or marker bits are wrong,
/// which is damaged and must not time a unit.
std::optional<int64_t> ReadTimeStampField(Bytes field);

}  // namespace qx
