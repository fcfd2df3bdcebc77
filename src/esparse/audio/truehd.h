// The major sync of Dolby TrueHD and MLP access units.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "esparse/audio/audio_header.h"

namespace qx {

/// The four bytes of an access unit before its major sync: check_nibble and access_unit_length
/// (in 16-bit words), and the input timing.
inline constexpr size_t kTrueHdAccessUnitHeaderSize = 4;

/// The offset of the first major sync (F8 72 6F BA or BB) from `from` on that has a whole
/// access-unit header before it, or kNotFound.
size_t FindTrueHdMajorSync(Bytes data, size_t from = 0);

/// `accessUnit` starts at an access-unit header whose major sync follows at byte 4. Fills
/// channels, rate and the byte rate (this access unit's length times the access units per
/// second); `accessUnitBytes` (when not null) gets the bytes of one access unit as 24-bit PCM.
/// The detail gets the layout code and the LFE channel, and for TrueHD the speaker positions of
/// the 8-channel presentation's assignment in m_dwChannelMask. False for an unknown sync, rate or
/// channel assignment, or too few bytes.
bool ParseTrueHdMajorSync(Bytes accessUnit, AudioHeaderInfo& info, AudioHeaderDetail& detail,
                          uint32_t* accessUnitBytes = nullptr);

}  // namespace qx
