/*
 * Reads MPEG-1, MPEG-2 and MPEG-4 Part 2 video headers out of byte buffers. The MPEG-1 and MPEG-2
 * readers index bytes at fixed offsets from a start code, while ParseMpeg4VideoObjectLayer steps a
 * bit reader through fields that are partly optional. ReadMpeg4VolHeader builds on that parser and
 * the small Mpeg4 helpers to fill the same VideoHeaderInfo as ReadMpegVideoSequenceHeader.
 * ScanMpegVideoPes bounds one PES packet and passes parts of it to the GOP and picture finders. No
 * state is kept between calls, so the buffer given must hold the whole header.
 */
#include "esparse/video/mpeg_video.h"

#include <algorithm>
#include <bit>

#include "base/arithmetic.h"
#include "esparse/bits/bit_fifo.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/start_codes.h"

namespace qx {
namespace {

constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kSequenceDisplayExtensionId = 2;

constexpr size_t kSequenceHeaderSize = 12;
constexpr size_t kQuantiserMatrixSize = 64;

// frame_rate_code 1-8 of ISO/IEC 13818-2 Table 6-4.
constexpr MpegFrameRate kFrameRates[] = {
    {417083, 23.976}, {416666, 24.0}, {400000, 25.0},  {333667, 29.97},
    {333333, 30.0},   {200000, 50.0}, {166833, 59.94}, {166666, 60.0},
};

// The pel aspect ratios of ISO/IEC 11172-2 Table 2-D.4.2, by aspect_ratio_information 1-15.
constexpr float kPelAspectRatios[] = {1.0F,    0.6735F, 0.7031F, 0.7615F, 0.8055F,
                                      0.8437F, 0.8935F, 0.9375F, 0.9815F, 1.0255F,
                                      1.0695F, 1.125F,  1.1575F, 1.2015F, 0.0F};

// The display aspect ratios of ISO/IEC 13818-2 Table 6-3; the reserved codes read as 4:3.
constexpr Ratio DisplayAspectOf(uint32_t code) {
  switch (code) {
    case 1: return {1, 1};
    case 3: return {16, 9};
    case 4: return {221, 100};
    default: return {4, 3};
  }
}

// The VBV sizes below which a stream states none worth believing.
constexpr uint32_t kConstrainedVbvSize = 40'960;
constexpr uint32_t kSmallestVbvSize = 20'000;
// All 18 bits of the bit rate field set, which marks a variable rate instead of a number.
constexpr uint32_t kVariableBitRate = 0x3FFFF;

// The word is the whole start code, prefix 00 00 01 included; its last four bits number the layer.
constexpr bool IsVolStartCode(uint32_t word) { return word >= 0x120 && word <= 0x12F; }

// The bits of vop_time_increment: enough for vop_time_increment_resolution - 1, at least one.
int32_t TimeIncrementBits(uint32_t resolution) {
  // A resolution of 30 needs 5 bits, since 29 is the largest increment. A resolution of 1 or 0
  // would give a width of 0 and is raised to 1.
  return std::max(1, static_cast<int32_t>(std::bit_width(resolution > 0 ? resolution - 1 : 0U)));
}

}  // namespace

std::optional<MpegFrameRate> MpegFrameRateOf(uint32_t frameRateCode) {
  if (frameRateCode == 0 || frameRateCode > std::size(kFrameRates)) return std::nullopt;
  return kFrameRates[frameRateCode - 1];
}

// Fills `out` step by step, so a false result can leave some fields written. The header length is
// stored before the size check, which lets it be read even when the data is too short.
bool ReadMpegVideoSequenceHeader(Bytes data, VideoHeaderInfo& out, uint32_t mode) {
  if (data.size() < kSequenceHeaderSize || !IsStartCode(kSequenceHeaderCode, data)) return false;

  // 6.2.2.1: load_intra_quantiser_matrix is bit 1 of byte 11; load_non_intra_quantiser_matrix
  // follows it, after the intra matrix when there is one.
  const uint8_t flags = data[11];
  size_t length = kSequenceHeaderSize;
  // The header takes 12, 76 or 140 bytes, depending on how many matrices it carries.
  if (flags & 2) {
    length += kQuantiserMatrixSize;
    if (data.size() < length) {
      // 76 bytes are needed at the least. Whether a second matrix follows is unknown at this
      // point, because its flag sits in the last of those bytes.
      out.m_nHeaderLength = static_cast<int32_t>(length);
      return false;
    }
    // The intra matrix starts at bit 0 of byte 11, so its 512 bits end at bit 1 of byte 75. Bit 0
    // of that byte is then the flag of the non-intra matrix.
    if (data[length - 1] & 1) length += kQuantiserMatrixSize;
  } else if (flags & 1) {
    length += kQuantiserMatrixSize;
  }
  out.m_nHeaderLength = static_cast<int32_t>(length);
  if (data.size() < length) return false;
  std::ranges::copy(data.first(length), out.m_abyHeader.begin());

  if (!(data[10] & 0x20)) return false;  // marker_bit
  // Two 12-bit values share three bytes. 2D 02 40 gives 0x2D02 >> 4 = 720 for the width and 0x0240
  // & 0xFFF = 576 for the height.
  out.m_nWidth = U16At(data, 4) >> 4;
  out.m_nHeight = U16At(data, 5) & 0xFFF;

  const uint32_t aspectCode = data[7] >> 4;
  uint32_t frameRateCode = data[7] & 0xF;
  // Folds the codes 9 to 15 onto 1 to 7, so 9 reads as 1. After this only code 0 has no rate.
  if (frameRateCode >= 9) frameRateCode &= 7;
  const std::optional<MpegFrameRate> rate = MpegFrameRateOf(frameRateCode);
  if (aspectCode == 0 || !rate) return false;
  out.m_rtFrameDuration = rate->m_rtDuration;
  out.m_fFrameRate = rate->m_fRate;
  // Converts from 100 ns units to the 90 kHz clock: 400000 for 25 frames per second becomes 3600.
  out.m_nFrameDuration = static_cast<uint32_t>(rate->m_rtDuration * 9 / 1000);

  const uint32_t bitRateValue = U24At(data, 8) >> 6;
  // The field counts units of 400 bits per second: 15000 means 6,000,000. A variable rate is
  // reported as 0.
  out.m_nBitRate = bitRateValue == kVariableBitRate ? 0 : bitRateValue * 400;

  if (mode == kMpegAspectPelRatio) {
    // The table holds pel height over pel width, so only the height is scaled. Code 8 turns 720 x
    // 576 into 720:540, which is 4:3. The aspect is not reduced, and code 15 yields a height of 0.
    out.m_nAspectX = out.m_nWidth;
    out.m_nAspectY =
        Truncate<uint32_t>(static_cast<float>(out.m_nHeight) * kPelAspectRatios[aspectCode - 1]);
  } else {
    const Ratio aspect = mode == kMpegAspectDisplay ? DisplayAspectOf(aspectCode) : Ratio{4, 3};
    out.m_nAspectX = aspect.x;
    out.m_nAspectY = aspect.y;
  }

  // A 10-bit count of 2048-byte units, five bits from each of the two bytes: 112 gives 229,376
  // bytes.
  const uint32_t vbvSize = ((data[10] & 0x1FU) << 5 | data[11] >> 3) * 2048;
  const bool constrained = (flags & 4) != 0;
  // 9 units are 18,432 bytes, too few to be believed, and are replaced by 40,960; 10 units, 20,480
  // bytes, are kept. The upper limit applies only to streams that set the constrained parameters
  // flag.
  const bool unbelievable =
      (constrained && vbvSize > kConstrainedVbvSize) || vbvSize < kSmallestVbvSize;
  out.m_nVbvSize = unbelievable ? kConstrainedVbvSize : vbvSize;
  return true;
}

std::optional<Mpeg4VideoObjectLayer> ParseMpeg4VideoObjectLayer(Bytes data) {
  size_t start = kNotFound;
  for (size_t found = FindStartCode(data); found != kNotFound;
       found = FindStartCode(data, found + 1)) {
    // A start code at the very end of the data is passed over, so the body below holds at least
    // one byte.
    if (IsVolStartCode(U32At(data, found)) && found + kStartCodeSize < data.size()) {
      start = found;
      break;
    }
  }
  if (start == kNotFound) return std::nullopt;

  // ISO/IEC 14496-2 6.2.3.
  Mpeg4VideoObjectLayer vol;
  vol.m_nStartCodeOffset = start;
  const Bytes body = data.subspan(start + kStartCodeSize);
  CBitFifo bits(static_cast<uint32_t>(std::min<size_t>(body.size(), UINT32_MAX - 1)));
  bits.Write(body);
  bits.ReadBits(1);  // random_accessible_vol
  vol.video_object_type_indication = bits.ReadBits(8);
  if (bits.ReadBits(1)) {  // is_object_layer_identifier
    vol.video_object_layer_verid = bits.ReadBits(4);
    bits.ReadBits(3);  // video_object_layer_priority
  }
  vol.aspect_ratio_info = bits.ReadBits(4);
  if (vol.aspect_ratio_info == 15) {  // extended_PAR
    vol.par_width = bits.ReadBits(8);
    vol.par_height = bits.ReadBits(8);
  }
  if (bits.ReadBits(1)) {  // vol_control_parameters
    vol.chroma_format = bits.ReadBits(2);
    vol.low_delay = bits.ReadBits(1);
    vol.vbv_parameters = bits.ReadBits(1) != 0;
    if (vol.vbv_parameters) {
      // The larger values are split into halves with a marker bit after each part, so that long
      // runs of zeros cannot imitate a start code. The single-bit reads in between drop those
      // markers.
      vol.first_half_bit_rate = bits.ReadBits(15);
      bits.ReadBits(1);
      vol.latter_half_bit_rate = bits.ReadBits(15);
      bits.ReadBits(1);
      vol.first_half_vbv_buffer_size = bits.ReadBits(15);
      bits.ReadBits(1);
      vol.latter_half_vbv_buffer_size = bits.ReadBits(3);
      bits.ReadBits(11);  // first_half_vbv_occupancy
      bits.ReadBits(1);
      bits.ReadBits(15);  // latter_half_vbv_occupancy
      bits.ReadBits(1);
    }
  }
  vol.video_object_layer_shape = bits.ReadBits(2);
  constexpr uint32_t kGrayscaleShape = 3;
  // The extension exists only for the grayscale shape in layers of a version other than 1. Reading
  // it elsewhere would shift the time resolution that follows.
  if (vol.video_object_layer_shape == kGrayscaleShape && vol.video_object_layer_verid != 1)
    bits.ReadBits(4);  // video_object_layer_shape_extension
  bits.ReadBits(1);
  vol.vop_time_increment_resolution = bits.ReadBits(16);
  bits.ReadBits(1);
  vol.fixed_vop_rate = bits.ReadBits(1) != 0;
  // The width of the increment depends on the resolution, which therefore has to be read first.
  if (vol.fixed_vop_rate)
    vol.fixed_vop_time_increment =
        bits.ReadBits(TimeIncrementBits(vol.vop_time_increment_resolution));
  // Only the rectangular shape states a size here. The flag tells callers whether width and height
  // were read at all.
  if (vol.video_object_layer_shape == 0) {
    vol.rectangular = true;
    bits.ReadBits(1);
    vol.video_object_layer_width = bits.ReadBits(13);
    bits.ReadBits(1);
    vol.video_object_layer_height = bits.ReadBits(13);
    bits.ReadBits(1);
    vol.interlaced = bits.ReadBits(1);
  }
  // The field values are not checked, so an empty result means only that no usable start code was
  // found.
  return vol;
}

uint32_t Mpeg4BitRate(const Mpeg4VideoObjectLayer& vol) {
  if (!vol.vbv_parameters) return 2'000'000;
  // Joins the 15-bit halves into a count of 400 bits per second: halves of 0 and 2500 give
  // 1,000,000. The largest count times 400 exceeds 32 bits, hence the 64-bit product and the
  // clamp.
  const uint64_t bitRate = (uint64_t{vol.first_half_bit_rate} << 15) + vol.latter_half_bit_rate;
  return static_cast<uint32_t>(std::min<uint64_t>(bitRate * 400, UINT32_MAX));
}

std::optional<double> Mpeg4FixedVopRate(const Mpeg4VideoObjectLayer& vol) {
  // An increment of 0 would divide by zero, so it counts as no fixed rate.
  if (!vol.fixed_vop_rate || vol.fixed_vop_time_increment == 0) return std::nullopt;
  // The resolution is the ticks per second and the increment the ticks per picture: 30000 / 1001
  // gives about 29.97.
  return static_cast<double>(vol.vop_time_increment_resolution) / vol.fixed_vop_time_increment;
}

std::optional<Ratio> Mpeg4PixelAspectRatio(const Mpeg4VideoObjectLayer& vol) {
  // ISO/IEC 14496-2 Table 6-12.
  switch (vol.aspect_ratio_info) {
    case 1: return Ratio{1, 1};
    case 2: return Ratio{12, 11};
    case 3: return Ratio{10, 11};
    case 4: return Ratio{16, 11};
    case 5: return Ratio{40, 33};
    // The extended ratio is handed out as read, so either side can be 0.
    case 15: return Ratio{vol.par_width, vol.par_height};
    default: return std::nullopt;
  }
}

bool ReadMpeg4VolHeader(Bytes data, VideoHeaderInfo& out) {
  const auto vol = ParseMpeg4VideoObjectLayer(data);
  if (!vol) return false;

  // Stays at -1 when no GOP or VOP start code follows. Otherwise the length runs from the start of
  // the data, not from the layer's own start code.
  out.m_nHeaderLength = -1;
  for (size_t found = FindStartCode(data, vol->m_nStartCodeOffset); found != kNotFound;
       found = FindStartCode(data, found + 1)) {
    if (found + kStartCodeSize >= data.size()) break;
    if (IsStartCode(kGroupOfVopStartCode, data, found) || IsStartCode(kVopStartCode, data, found)) {
      out.m_nHeaderLength = static_cast<int32_t>(std::min<size_t>(found, INT32_MAX));
      break;
    }
  }

  out.m_nBitRate = Mpeg4BitRate(*vol);
  // One unit is assumed when the stream states no buffer size. Otherwise the 15-bit and 3-bit
  // halves are joined: 2 and 3 give 19 units, or 311,296.
  out.m_nVbvSize = 16384;
  if (vol->vbv_parameters) {
    // 16,384-bit units.
    out.m_nVbvSize =
        ((vol->first_half_vbv_buffer_size << 3) + vol->latter_half_vbv_buffer_size) * 16384;
  }
  // Stands for the shapes that carry no size of their own.
  out.m_nWidth = 720;
  out.m_nHeight = 480;
  if (vol->rectangular) {
    out.m_nWidth = vol->video_object_layer_width;
    out.m_nHeight = vol->video_object_layer_height;
  }

  const std::optional<double> fixedRate = Mpeg4FixedVopRate(*vol);
  const double rate = fixedRate.value_or(0);
  out.m_fFrameRate = fixedRate ? rate : 29.97;
  // A resolution of 0 makes the fixed rate 0. The test avoids dividing by it and uses the duration
  // of 29.97 pictures per second, as for a stream without a fixed rate.
  out.m_rtFrameDuration = rate > 0 ? Truncate<int64_t>(kRefTimePerSecond / rate) : 333'667;
  out.m_nFrameDuration =
      static_cast<uint32_t>(std::min<int64_t>(out.m_rtFrameDuration, UINT32_MAX));
  // Codes 2 to 5 are mapped to the picture shape they usually go with, not to the pixel ratio that
  // Mpeg4PixelAspectRatio returns. Other codes, the extended ratio among them, leave the aspect in
  // `out` untouched.
  switch (vol->aspect_ratio_info) {
    case 1: out.m_nAspectX = out.m_nAspectY = 1; break;
    case 2:
    case 3:
      out.m_nAspectX = 4;
      out.m_nAspectY = 3;
      break;
    case 4:
    case 5:
      out.m_nAspectX = 16;
      out.m_nAspectY = 9;
      break;
    default: break;
  }
  out.m_nProfile = 2;
  out.m_nLevel = 1;
  return true;
}

bool FindMpegGopHeader(Bytes data, uint8_t* closedGop, uint8_t* brokenLink) {
  const size_t found = FindStartCodeOf(kGroupStartCode, data);
  if (found == kNotFound || !Holds(data, found, 8)) return false;
  // 6.2.2.6: time_code (25 bits), closed_gop, broken_link.
  const uint8_t flags = data[found + 7];
  // The time code fills bytes 4 to 6 and the top bit of byte 7, so the flags are bits 6 and 5:
  // 0x40 reads as closed with no broken link. Either pointer may be null.
  if (closedGop) *closedGop = flags >> 6 & 1;
  if (brokenLink) *brokenLink = flags >> 5 & 1;
  return true;
}

bool FindMpegTemporalReference(Bytes data, uint32_t& temporalReference) {
  temporalReference = 0;
  const size_t found = FindStartCodeOf(kPictureStartCode, data);
  if (found == kNotFound || !Holds(data, found, 8)) return false;
  // The reference is the first 10 bits after the start code, so 00 80 gives 2.
  temporalReference = U16At(data, found + 4) >> 6;
  return true;
}

bool ReadMpeg2PictureStructure(Bytes data, uint32_t* structure, uint8_t* progressiveFrame) {
  // picture_coding_extension() of 6.2.3.1: progressive_frame is the top bit of byte 8.
  if (data.size() < 9 || !IsStartCode(kExtensionStartCode, data)) return false;
  // Only the start code is checked, not the kind of extension, so the caller must pass a picture
  // coding extension.
  const uint32_t pictureStructure = data[6] & 3;
  const bool topFieldFirst = (data[7] & 0x80) != 0;
  constexpr uint32_t kFramePicture = 3;
  // Reduces both cases to one answer, 1 for top and 2 for bottom: a field picture names its own
  // field, and a frame picture goes by top_field_first.
  if (structure)
    *structure = pictureStructure != kFramePicture ? pictureStructure : topFieldFirst ? 1 : 2;
  if (progressiveFrame) *progressiveFrame = data[8] >> 7;
  return true;
}

uint32_t ReadMpeg2RepeatFirstField(Bytes data) {
  if (data.size() < 8 || !IsStartCode(kExtensionStartCode, data)) return 0;
  // 0 is also the answer for short data or another start code, so it does not prove that the
  // extension was there.
  return data[7] >> 1 & 1;
}

bool ReadMpeg2ProgressiveSequence(Bytes data, uint8_t& progressive) {
  // The value that remains when the data is no extension. MPEG-1 has no sequence extension and
  // codes progressive pictures only.
  progressive = 1;
  if (data.size() < 6 || !IsStartCode(kExtensionStartCode, data)) return false;
  progressive = data[5] >> 3 & 1;
  return true;
}

bool ReadMpeg2XvYccFlag(Bytes data, uint8_t& flag) {
  flag = 0;
  // sequence_display_extension() with video_format 5 or 0 and colour_description set.
  for (size_t found = FindStartCodeOf(kExtensionStartCode, data); found != kNotFound;
       found = FindStartCodeOf(kExtensionStartCode, data, found + 1)) {
    if (!Holds(data, found, 8)) break;
    const uint8_t kind = data[found + 4];
    // The byte joins the extension id 2, three bits of video_format and the colour description
    // flag: 0x2B is format 5 and 0x21 is format 0, both with the flag set. Only with that flag is
    // byte 6 the transfer characteristic.
    if (kind == 0x2B || kind == 0x21) {
      constexpr uint8_t kTransferXvYcc = 11;  // IEC 61966-2-4
      flag = data[found + 6] == kTransferXvYcc;
      break;
    }
  }
  // The result is true whether or not an extension was found; the answer is in `flag`.
  return true;
}

bool ReadMpeg2DisplaySize(Bytes data, uint32_t& width, uint32_t& height) {
  for (size_t found = FindStartCodeOf(kExtensionStartCode, data); found != kNotFound;
       found = FindStartCodeOf(kExtensionStartCode, data, found + 1)) {
    if (!Holds(data, found, 8)) break;
    const uint8_t kind = data[found + 4];
    if (kind >> 4 != kSequenceDisplayExtensionId) continue;
    // The colour description, when present, takes three bytes before the display size.
    const size_t size = found + 4 + ((kind & 1) ? 4 : 1);
    // The size starts at byte 8 after a colour description and at byte 5 without one. The 32 bits
    // hold 14 bits of width, a marker bit, 14 bits of height and 3 bits that are dropped.
    if (Holds(data, size, 4)) {
      const uint32_t fields = U32At(data, size);
      width = fields >> 18;
      height = fields >> 3 & 0x3FFF;
    }
    break;
  }
  // True even when no display extension was found. Width and height then keep the caller's values,
  // so set them beforehand.
  return true;
}

bool ScanMpegVideoPes(Bytes packet, uint8_t& key, uint8_t& closedGop, uint32_t& temporalReference) {
  key = closedGop = 0;
  temporalReference = 0;
  if (packet.size() < 6) return false;
  // The length field counts the bytes after itself, and the 6 bytes up to its end are added. A
  // field of 0, which leaves the length open, gives 6 and fails the minimum of 11 below.
  const size_t length = size_t{U16At(packet, 4)} + 6;
  const uint8_t streamId = packet[3];
  if (length > packet.size() || streamId < 0xE0 || streamId > 0xEF || length < 11) return false;
  const Bytes pes = packet.first(length);

  // Start codes at 6 or later whose fourth byte lies before the last four bytes of the packet.
  const auto next = [&](size_t from) {
    const size_t found = FindStartCode(pes, from);
    return found != kNotFound && found + 8 <= length ? found : kNotFound;
  };
  for (size_t found = next(6); found != kNotFound; found = next(found + 1)) {
    const uint8_t code = pes[found + 3];
    if (code == kPictureStartCode) {
      constexpr uint32_t kIntraCoded = 1;  // picture_coding_type of Table 6-12
      // The coding type follows the 10-bit temporal reference, in bits 5 to 3 of the byte. The
      // first picture decides, and the temporal reference stays 0 on this path.
      if ((pes[found + 5] >> 3 & 7) == kIntraCoded) key = 1;
      return true;
    }
    if (code != kGroupStartCode) continue;
    // A GOP header marks the packet as a key by itself, without a look at the type of the picture
    // after it.
    key = 1;
    FindMpegGopHeader(pes.subspan(found), &closedGop, nullptr);
    // Runs to the end of the packet, so with several pictures the reference of the last one
    // remains.
    for (size_t picture = next(found + 4); picture != kNotFound; picture = next(picture + 1)) {
      if (pes[picture + 3] == kPictureStartCode)
        FindMpegTemporalReference(pes.subspan(picture), temporalReference);
    }
    return true;
  }
  return false;
}

std::optional<Mpeg2SequenceExtension> ParseMpeg2SequenceExtension(Bytes data) {
  // Unlike the other extension readers here that take one extension at the start of the data, this
  // one also checks the extension id.
  if (data.size() < 10 || !IsStartCode(kExtensionStartCode, data) ||
      data[4] >> 4 != kSequenceExtensionId)
    return std::nullopt;
  // ISO/IEC 13818-2 6.2.2.3.
  Mpeg2SequenceExtension extension;
  extension.profile = data[4] & 7;
  extension.level = data[5] >> 4;
  extension.progressive_sequence = data[5] >> 3 & 1;
  extension.chroma_format = data[5] >> 1 & 3;
  // The two bits straddle bytes 5 and 6. They are the high bits above the 12-bit width of the
  // sequence header, so a value of 1 adds 4096.
  extension.horizontal_size_extension = (data[5] & 1U) << 1 | data[6] >> 7;
  extension.vertical_size_extension = data[6] >> 5 & 3;
  // Twelve bits, five from byte 6 and seven from byte 7, whose lowest bit is a marker. They belong
  // above the 18 bits of the sequence header's bit rate.
  extension.bit_rate_extension = (data[6] & 0x1FU) << 7 | data[7] >> 1;
  extension.vbv_buffer_size_extension = data[8];
  extension.low_delay = data[9] >> 7;
  extension.frame_rate_extension_n = data[9] >> 5 & 3;
  extension.frame_rate_extension_d = data[9] & 0x1F;
  return extension;
}

}  // namespace qx
