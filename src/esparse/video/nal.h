// NAL units of H.264 and HEVC: their types, the removal of emulation-prevention bytes, and walks
// over a byte stream of start codes (ITU-T H.264 Annex B) or of length-prefixed units
// (ISO/IEC 14496-15: avcC, hvcC, Matroska and MP4 samples).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"

namespace qx {

/// nal_unit_type of ITU-T H.264 Table 7-1.
enum H264NalType : uint8_t {
  kH264NalSlice = 1,
  kH264NalIdrSlice = 5,
  kH264NalSei = 6,
  kH264NalSps = 7,
  kH264NalPps = 8,
  kH264NalAud = 9,
  kH264NalSubsetSps = 15,
  kH264NalSliceExtension = 20,
};

/// nal_unit_type of ITU-T H.265 Table 7-1.
enum HevcNalType : uint8_t {
  kHevcNalBlaWLp = 16,
  kHevcNalIdrWRadl = 19,
  kHevcNalIdrNLp = 20,
  kHevcNalCra = 21,
  kHevcNalVps = 32,
  kHevcNalSps = 33,
  kHevcNalPps = 34,
  kHevcNalAud = 35,
  kHevcNalPrefixSei = 39,
  kHevcNalSuffixSei = 40,
};

constexpr uint8_t H264NalTypeOf(uint8_t header) { return header & 0x1F; }
constexpr uint8_t HevcNalTypeOf(uint8_t header) { return (header >> 1) & 0x3F; }
/// nuh_layer_id of the two-byte NAL unit header (H.265 7.3.1.2): 0 for the base layer.
constexpr uint8_t HevcLayerIdOf(uint8_t first, uint8_t second) {
  return static_cast<uint8_t>((first & 1) << 5 | second >> 3);
}

/// Slices of ITU-T H.265: the coded pictures, 0-9 and the IRAP types 16-21.
constexpr bool IsHevcSlice(uint8_t type) { return type <= 9 || (type >= 16 && type <= 21); }

/// Removes in place each 0x03 that follows two zero bytes (emulation_prevention_three_byte of
/// ITU-T H.264 7.4.1) and returns the new length; the byte after a removed 0x03 is kept whatever it
/// is.
size_t RemoveEmulationPrevention(std::span<uint8_t> data);

/// The NAL unit without its emulation-prevention bytes.
ByteVector UnescapeNal(Bytes nal);

/// One NAL unit of a walk.
struct NalUnit {
  size_t m_nOffset = 0;  // Of its start code or length field in the walked bytes.
  Bytes m_nal;           // From the NAL unit header on.
  /// Annex B: a further start code ends the unit, so it is known to be whole. The last unit of the
  /// bytes runs to their end and may be cut off.
  bool m_bClosed = true;
};

/// Walks the NAL units of an Annex B byte stream. Each unit runs from the byte after its 00 00 01
/// to the next start code; the zero bytes before that start code (a four-byte start code or
/// trailing_zero_8bits) are not part of it.
class AnnexBNalReader {
 public:
  explicit AnnexBNalReader(Bytes data);
  std::optional<NalUnit> Next();

 private:
  Bytes m_data;
  size_t m_nNext;  // The start code of the next unit, or kNotFound.
};

/// What a length-prefixed walk does with a unit that runs past the end of its bytes.
enum class CutOffUnit {
  kRefused,   // Not given out: the bytes are a whole sample, so the unit is damaged.
  kGivenOut,  // Given out up to the end, not closed: the bytes are the head of a sample.
};

/// Walks NAL units that are each preceded by a big-endian length of 1 to 4 bytes. The walk ends at
/// the end of the bytes, at a zero length, or at a unit that runs past the end (Truncated then
/// tells so), which is given out or not as `cutOff` says.
class LengthPrefixedNalReader {
 public:
  LengthPrefixedNalReader(Bytes data, uint32_t lengthSize,
                          CutOffUnit cutOff = CutOffUnit::kRefused);
  std::optional<NalUnit> Next();
  bool Truncated() const { return m_bTruncated; }

 private:
  Bytes m_data;
  size_t m_nPosition = 0;
  uint32_t m_nLengthSize;
  CutOffUnit m_nCutOff;
  bool m_bTruncated = false;
};

}  // namespace qx
