// Questions about one track's samples, answered from the movie's sample tables and from movie
// fragments alike (ISO/IEC 14496-12 8.6, 8.7, 8.8). Sample numbers count from 1; times are in
// the track's timescale unless named otherwise, and the decode time of a sample is when it ends.
//
// A track is given by its child list (the first box below its "trak") and the root (the top level
// of the file, which holds the "moof" boxes); a null root means the movie tables alone. Every
// answer costs at most one pass over the fragments, and runs of equal samples are multiplied out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "filedemux/iso/box.h"

namespace qx {

/// The "stsz" sample_count; 0 without one.
uint32_t GetStblSampleCount(const Mp4Box* track);
/// That count and the samples of every fragment run of the track.
uint64_t GetMp4SampleCount(const Mp4Box* track, const Mp4Box* root);

uint32_t GetStblSampleSize(const Mp4Box* track, uint64_t n);
uint32_t GetMp4SampleSize(const Mp4Box* track, uint64_t n, const Mp4Box* root);
/// The sizes of all samples, tables and fragments.
uint64_t GetMp4TotalSampleSize(const Mp4Box* track, const Mp4Box* root);

/// 0 when unknown.
uint64_t GetStblSampleFileOffset(const Mp4Box* track, uint64_t n);
uint64_t GetMp4SampleFileOffset(const Mp4Box* track, uint64_t n, const Mp4Box* root);

uint64_t GetStblSampleDecodeTime(const Mp4Box* track, uint64_t n);
uint64_t GetMp4SampleDecodeTime(const Mp4Box* track, uint64_t n, const Mp4Box* root);

/// The "ctts" offset of the sample with the 0-based `index`.
uint32_t GetStblCompositionOffset(const Mp4Box* track, uint64_t index);
/// The composition offset of sample n (1-based, tables and fragments alike).
uint32_t GetMp4SampleCompositionOffset(const Mp4Box* track, uint64_t n, const Mp4Box* root);

bool IsStblSyncSample(const Mp4Box* track, uint64_t n);
bool IsMp4SyncSample(const Mp4Box* track, uint64_t n, const Mp4Box* root);

/// The decode time at which the track's first sample starts: 0 in the movie tables, the base of
/// its first fragment otherwise.
uint64_t GetMp4FirstDecodeTime(const Mp4Box* track, const Mp4Box* root);

/// The duration of a typical sample of the track in track units: sample 2 when there are two or
/// more, since writers give the first sample the priming or the gap before the first fragment; 0
/// when unknown.
uint64_t GetMp4TypicalSampleDuration(const Mp4Box* track, const Mp4Box* root);

/// Track units and 100 ns. A timescale of 0 gives 0.
uint64_t Mp4UnitsToRefTime(uint64_t units, uint32_t timescale);
/// Rounded to the nearest 100 ns.
int64_t Mp4FloatUnitsToRefTime(float units, uint32_t timescale);
/// Rounded to the nearest unit.
uint64_t RefTimeToMp4Units(uint64_t time, uint32_t timescale);

/// The movie's duration in 100 ns, by "mehd" in a fragmented movie; none without "mvhd", and none
/// for a fragmented movie without a positive "mehd", whose fragments may run on.
std::optional<uint64_t> GetMp4MovieDuration(const Mp4Box* moov, uint32_t* timescale = nullptr);

/// The track's presentation length in 100 ns: from its first decode time to the end of its last
/// sample, with that sample's composition offset.
int64_t GetMp4TrackDuration(const Mp4Box* trak, const Mp4Box* root);
/// The same for several tracks (a null one gives 0), in one pass over the fragments.
void GetMp4TrackDurations(std::span<const Mp4Box* const> traks, const Mp4Box* root,
                          std::span<int64_t> durations);

}  // namespace qx
