/*
 * Assembles synthetic MPEG-1 and MPEG-2 program stream pieces as byte vectors, which tests join
 * into whole streams. BitWriter packs the bit fields, Join puts start codes and lengths in front,
 * and both packet builders take their stamps from TimeStampField.
 */
#include "program_builder.h"

#include <cctype>

#include "support/bytes_builder.h"

namespace qx::test {

// Splits the 33-bit stamp into 3, 15 and 15 bits, each followed by a marker; higher bits are
// dropped. With prefix 2, 90'000 gives 21 00 05 BF 21. Prefix 3 marks a PTS that a DTS follows,
// and 1 that DTS.
ByteVector TimeStampField(uint64_t pts, uint8_t prefix) {
  return BitWriter()
      .Bits(prefix, 4)
      .Bits(pts >> 30 & 7, 3)
      .Flag(true)
      .Bits(pts >> 15 & 0x7FFF, 15)
      .Flag(true)
      .Bits(pts & 0x7FFF, 15)
      .Flag(true)
      .Done();
}

ByteVector Mpeg1Pack(uint64_t scr, uint32_t muxRate) {
  return Join(Hex("000001BA"), BitWriter()
                                   .Bits(2, 4)
                                   .Bits(scr >> 30 & 7, 3)
                                   .Flag(true)
                                   .Bits(scr >> 15 & 0x7FFF, 15)
                                   .Flag(true)
                                   .Bits(scr & 0x7FFF, 15)
                                   .Flag(true)
                                   .Flag(true)
                                   .Bits(muxRate, 22)
                                   .Flag(true)
                                   .Done());
}

// Ten bytes follow the start code, then the stuffing. Its count has three bits, so `stuffing` must
// not exceed 7.
ByteVector Mpeg2Pack(uint64_t scrBase, uint32_t scrExtension, uint32_t muxRate, uint8_t stuffing) {
  return Join(Hex("000001BA"),
              BitWriter()
                  .Bits(1, 2)
                  .Bits(scrBase >> 30 & 7, 3)
                  .Flag(true)
                  .Bits(scrBase >> 15 & 0x7FFF, 15)
                  .Flag(true)
                  .Bits(scrBase & 0x7FFF, 15)
                  .Flag(true)
                  .Bits(scrExtension, 9)
                  .Flag(true)
                  .Bits(muxRate, 22)
                  .Bits(3, 2)
                  .Bits(0x1F, 5)
                  .Bits(stuffing, 3)
                  .Done(),
              Fill(stuffing, 0xFF));
}

ByteVector SystemHeader(std::initializer_list<uint8_t> streams) {
  ByteVector entries;
  for (const uint8_t id : streams) Append(entries, Join(U8(id), Hex("E0 E8")));
  const ByteVector fixed = Hex("80 00 01 04 E1 FF");  // Markers, bounds and flags.
  // The length covers the six fixed bytes and three per stream: 12 for two streams.
  return Join(Hex("000001BB"), U16(fixed.size() + entries.size()), fixed, entries);
}

ByteVector Mpeg1Packet(uint8_t streamId, std::optional<uint64_t> pts, Bytes payload) {
  // A lone 0F says that no stamp follows. Presence decides, not value, so a PTS of 0 is still
  // written.
  const ByteVector header = pts ? TimeStampField(*pts) : Hex("0F");
  return Join(Hex("000001"), U8(streamId), U16(header.size() + payload.size()), header, payload);
}

ByteVector PesPacket(uint8_t streamId, std::optional<uint64_t> pts, Bytes payload) {
  const ByteVector fields = pts ? TimeStampField(*pts) : ByteVector{};
  // The third byte gives the length of the optional fields, 5 or 0, and must match what follows.
  // Header and payload together must fit the 16-bit packet length.
  const ByteVector header = Join(Hex("81"), U8(pts ? 0x80 : 0), U8(fields.size()), fields);
  return Join(Hex("000001"), U8(streamId), U16(header.size() + payload.size()), header, payload);
}

ByteVector MpegAudioFrame(uint32_t bitRateIndex, bool padding) {
  // Sync, MPEG-1, Layer II, no CRC; 44.1 kHz; stereo.
  static constexpr uint32_t kLayer2Rates[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                              128, 160, 192, 224, 256, 320, 384};
  // `bitRateIndex` must be 1 to 14: 0 gives a length shorter than the header, and the table ends
  // at 14.
  const uint32_t header = 0xFFFD0000 | bitRateIndex << 12 | uint32_t{padding} << 9;
  // Division truncates: index 8 is 128 kbit/s, 417.96 bytes, so 417, or 418 with padding.
  const size_t length = 144 * kLayer2Rates[bitRateIndex] * 1000 / 44100 + padding;
  return Join(U32(header), Fill(length - 4));
}

ByteVector PictureHeader(uint32_t temporalReference, uint32_t codingType) {
  return Join(Hex("00000100"),
              BitWriter().Bits(temporalReference, 10).Bits(codingType, 3).Bits(0xFFFF, 16).Done());
}

ByteVector GopHeader(bool closed) {
  // The closed flag follows the 25-bit time code, so it is 0x40 of the last byte.
  return Join(Hex("000001B8"), BitWriter().Bits(0, 25).Flag(closed).Bits(0, 6).Done());
}

std::string FileTestName(std::string_view file) {
  std::string name(file);
  // Turns "dvd_ac3_tff.vob" into "dvdac3tffvob". The cast matters because isalnum is undefined for
  // negative char values. Names that differ only in punctuation become equal.
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
}

}  // namespace qx::test
