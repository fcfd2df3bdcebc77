// The time range of an MPEG program stream, found without reading the whole file: the start scan
// decodes the head until it has the first picture and audio frame, the end scan decodes windows
// that step back from the end of the program-stream data until it has the last ones.
#pragma once

#include <cstdint>

#include "base/input_stream.h"

namespace qx {

/// The sector of a RIFF/CDXA file (a Video CD track): 2,352 bytes, of which 2,324 carry data.
inline constexpr size_t kCdSectorSize = 2352;
inline constexpr size_t kProgramBlockSize = 2324;
inline constexpr uint32_t kUnknownFrameDuration = 0xFFFFFFFF;

/// What the scans read and how.
struct ProgramScanOptions {
  bool isMpeg1 = false;  // The MPEG-1 system decoder, else the MPEG-2 one.
  bool isCdxa = false;   // The file is made of CD sectors from `cdxaDataOffset` on.
  uint32_t cdxaDataOffset = 0;
  bool mpeg4Video = false;  // The video is MPEG-4 Part 2.
  /// What the probe made of the head of the file, when the caller knows; 0 has the end scan
  /// probe it.
  uint32_t headProbeCode = 0;
};

/// A stream selection for the decoders; the detector gives none.
struct ProgramScanSelection {
  bool remap = false;
  uint32_t videoId = 0;
  uint32_t audioId = 0;
  uint32_t audioSubStreamId = 0;
};

struct ProgramStartScan {
  int64_t firstVideoTime = -1;  // 100 ns; -1 when none was found.
  int64_t firstAudioTime = -1;
  uint32_t videoFrameDuration = kUnknownFrameDuration;  // 100 ns.
  uint32_t audioFrameDuration = 0;
  uint32_t videoStreamIndex = 0;  // Of the first video stream.
  int32_t audioStreamIndex = 0;   // Of the audio stream that the first audio time is of.
  uint32_t audioKind = 0;         // Its MpegAudioKind in an MPEG-2 program stream.
  uint32_t videoByteRate = 0;     // Of the video elementary stream, bytes per second.
  bool videoSeen = false;         // A video stream delivered data.
};

struct ProgramEndScan {
  int64_t lastVideoTime = 0;  // The end of the last frame, 100 ns; 0 when not found.
  int64_t lastAudioTime = 0;
  int64_t dataEnd = 0;  // Where the program-stream data ends: the file's size without other data.
};

/// Whether the file is a RIFF/CDXA file; `dataOffset` gets the offset of its first sector.
bool CheckCdxaHeader(InputStream& stream, uint32_t& dataOffset);

/// The mux rate in bit/s of the pack header at `offset` (0 unless `atOffset`); 0 when there is no
/// pack header there.
int64_t ReadMpeg1PackMuxRate(InputStream& stream, bool atOffset, int32_t offset);
int64_t ReadMpeg2PackMuxRate(InputStream& stream, bool atOffset, int32_t offset);

/// The mux rate in bit/s of the first pack of the program stream that `options` describe: at the
/// start of a plain file, in the payload of the first sector of a CDXA file.
int64_t ReadProgramStreamMuxRate(InputStream& stream, const ProgramScanOptions& options);

/// The byte rate, in bytes per 100 ns, that the pack clocks of the next 512,000 bytes show; clock
/// steps are spliced. False with fewer than two packs or a span that does not advance.
bool MeasureProgramStreamByteRate(InputStream& stream, bool isMpeg1, double& bytesPer100ns);

/// Bisects between `low` and `high` for the end of the data that the probe recognises as
/// `expectedCode`, to within `precision` bytes.
bool FindProgramStreamEnd(InputStream& stream, uint32_t expectedCode, int64_t low, int64_t high,
                          int64_t& end, int64_t precision);

/// False only when the decoder or its buffer cannot be made. `scan.videoStreamIndex` is the
/// caller's guess until a video stream shows itself.
bool ScanProgramStreamStart(InputStream& stream, const ProgramScanOptions& options,
                            ProgramStartScan& scan, const ProgramScanSelection* selection);

/// From the start scan's frame durations, video stream and byte rate.
bool ScanProgramStreamEnd(InputStream& stream, const ProgramScanOptions& options,
                          const ProgramStartScan& start, ProgramEndScan& scan,
                          const ProgramScanSelection* selection);

/// The first audio frame, or the first group of pictures, that begins at or after `time` (100 ns
/// from the start of the stream), and its own time from the start. Nothing calls them yet.
bool FindProgramStreamAudioFrameAt(InputStream& stream, const ProgramScanOptions& options,
                                   int64_t time, int64_t& found);
bool FindProgramStreamGopAt(InputStream& stream, const ProgramScanOptions& options, int64_t time,
                            int64_t& found);

}  // namespace qx
