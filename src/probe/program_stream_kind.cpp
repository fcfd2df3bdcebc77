// Which kind of MPEG program stream a file is: the VCD, SVCD, DVD-Video and DVD-VR variants and
// MPEG-4 Part 2 video carried in a program stream.
#include <array>
#include <memory>
#include <new>

#include "base/read_buffer.h"
#include "esparse/bits/start_code.h"
#include "esparse/systems/pack_header.h"
#include "esparse/systems/start_codes.h"
#include "probe/signatures.h"

namespace qx {
namespace {

constexpr uint32_t kVcdMuxRateField = 0x801B91;  // As in the CDXA test.

// SVCD packs are 2324 bytes: the user data of a Mode 2 Form 2 sector.
constexpr size_t kSvcdPackSize = 2324;
constexpr size_t kSvcdPacksPerBlock = 8;
constexpr size_t kSvcdBlockSize = kSvcdPackSize * kSvcdPacksPerBlock;
constexpr size_t kPackHeaderSize = 14;  // An MPEG-2 pack header without stuffing.

constexpr uint8_t kFirstVideoStream = 0xE0;

// MPEG-4 Part 2 (ISO/IEC 14496-2 6.2.1) start codes.

constexpr uint32_t kScanCapacity = 512'000;
constexpr uint32_t kScanChunk = 10'240;
constexpr size_t kScanSlack = 20;  // A packet is examined only with this much data behind it.

enum class SvcdVerdict { kSvcd, kNotSvcd, kUndecided };

// Stage 1: whether the video of a block of 2324-byte packs has an SVCD picture size and rate.
SvcdVerdict JudgeSvcdBlock(Bytes block) {
  for (size_t pack = 0; pack < block.size(); pack += kSvcdPackSize) {
    if (!IsStartCode(kPackStartCode, block, pack)) return SvcdVerdict::kNotSvcd;
  }
  for (size_t pack = 0; pack < block.size(); pack += kSvcdPackSize) {
    if (!IsStartCode(kFirstVideoStream, block, pack + kPackHeaderSize)) continue;
    const Bytes searched = Slice(block, pack + 18, kSvcdPackSize - 18 + 3);
    const size_t found = FindStartCodeOf(kSequenceHeaderCode, searched);
    if (found == kNotFound) continue;
    // ISO/IEC 13818-2 6.2.2.1: 12 bits of width, 12 of height, then aspect and frame rate codes.
    const size_t header = pack + 18 + found;
    const uint32_t size = U24At(block, header + 4);
    const uint32_t width = size >> 12;
    const uint32_t height = size & 0xFFF;
    const uint32_t frameRateCode = U8At(block, header + 7) & 0x0F;
    const bool svcdWidth = width == 480 || width == 704;
    const bool ntsc = frameRateCode == 4 && height == 480;
    const bool pal = frameRateCode == 3 && height == 576;
    return svcdWidth && (ntsc || pal) ? SvcdVerdict::kSvcd : SvcdVerdict::kNotSvcd;
  }
  return SvcdVerdict::kUndecided;
}

// What one video packet tells: MPEG-4 Part 2, MPEG-1/2 video (a sequence header), or nothing.
enum class VideoVerdict { kMpeg4, kMpegVideo, kUndecided };

VideoVerdict JudgeVideoPacket(Bytes packet, int32_t length) {
  for (int32_t j = int32_t{U8At(packet, 8)} + 3; j < length - 4; ++j) {
    const uint32_t code = U32At(packet, 6 + j);
    if (code == (0x100U | kVopStartCode)) return VideoVerdict::kMpeg4;
    if (code == (0x100U | kVisualObjectSequenceCode)) {
      // A visual object (B2 user data or 00-1F video object) after the 1-byte profile level.
      const uint32_t next = U32At(packet, 11 + j);
      if (next == 0x1B2 || (next >= 0x100 && next <= 0x11F)) return VideoVerdict::kMpeg4;
    }
    if (code == (0x100U | kSequenceHeaderCode)) {
      // A 7-byte MPEG-4 group-of-VOP header (code B3 too) is followed by the next start code.
      return U24At(packet, 13 + j) == 1 ? VideoVerdict::kMpeg4 : VideoVerdict::kMpegVideo;
    }
  }
  return VideoVerdict::kUndecided;
}

// Stage 2: the packets from the file's beginning.
QXPROBEFORMAT ScanProgramStreamPackets(InputStream& stream) {
  CReadBuffer buffer;
  if (!buffer.Allocate(kScanCapacity, kScanChunk)) return QXPROBEFORMAT_MPEG2_PS;
  QXPROBEFORMAT result = QXPROBEFORMAT_MPEG2_PS;
  uint64_t bytesRead = 0;
  for (;;) {
    const std::span<uint8_t> room = buffer.GetWritePointer();
    const size_t read =
        stream.ReadAt(bytesRead, room.first(std::min<size_t>(room.size(), kScanChunk))).size();
    if (read <= 4 || !buffer.CommitWrite(read)) return result;
    bytesRead += read;

    const Bytes data = buffer.GetReadPointer();
    size_t offset = 0;
    while (data.size() - offset > kScanSlack) {
      const size_t candidate = FindStartCode(data.first(data.size() - kScanSlack + 3), offset);
      if (candidate == kNotFound) {
        offset = data.size() - kScanSlack;
        break;
      }
      offset = candidate;
      const uint8_t id = data[offset + 3];
      if (id < 0xBB) {
        ++offset;
        continue;
      }
      const int32_t length = U16At(data, offset + 4);
      if (data.size() - offset < size_t(length) + kScanSlack) break;  // Read more first.
      const Bytes packet = data.subspan(offset);
      if (id >= kFirstVideoStream && id <= 0xEF) {
        switch (JudgeVideoPacket(packet, length)) {
          case VideoVerdict::kMpeg4: return QXPROBEFORMAT_MPEG2_PS_MPEG4;
          case VideoVerdict::kMpegVideo: return result;
          case VideoVerdict::kUndecided: break;
        }
      } else if (id == kPrivateStream2) {
        // DVD-VR real-time data information, and DVD-Video presentation control information.
        if (length == 0x07D4 && packet[6] == 0x50) result = QXPROBEFORMAT_DVD_VR;
        if (length == 0x03D4 && packet[6] == 0x00) result = QXPROBEFORMAT_DVD_VIDEO;
      }
      offset += 6 + size_t(length);
    }
    buffer.Consume(offset);
  }
}

}  // namespace

QXPROBEFORMAT ClassifyMpeg1ProgramStream(InputStream& stream, uint64_t position) {
  std::array<uint8_t, 34> head{};
  const Bytes pack = stream.ReadAt(position, head);
  // An MPEG-1 pack whose system clock reference is below 2^22, as a VCD's first pack has.
  const bool vcdStart =
      pack.size() >= 12 && IsStartCode(kPackStartCode, pack) && pack[4] == 0x21 && pack[5] == 0x00;
  return vcdStart && U24At(pack, 9) <= kVcdMuxRateField ? QXPROBEFORMAT_VCD
                                                        : QXPROBEFORMAT_MPEG1_PS;
}

QXPROBEFORMAT ClassifyMpeg2ProgramStream(InputStream& stream, uint64_t position) {
  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[kSvcdBlockSize]);
  if (storage && stream.Seek(position) && stream.GetPosition() == position) {
    const std::span<uint8_t> room(storage.get(), kSvcdBlockSize);
    for (;;) {
      const Bytes block = stream.ReadInto(room);
      // The file up to its end consisted of whole blocks of 2324-byte packs.
      if (block.empty()) return QXPROBEFORMAT_SVCD;
      if (block.size() < kSvcdBlockSize) break;
      const SvcdVerdict verdict = JudgeSvcdBlock(block);
      if (verdict == SvcdVerdict::kSvcd) return QXPROBEFORMAT_SVCD;
      if (verdict == SvcdVerdict::kNotSvcd) break;
    }
  }
  return ScanProgramStreamPackets(stream);
}

}  // namespace qx
