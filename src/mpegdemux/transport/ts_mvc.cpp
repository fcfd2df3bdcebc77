/*
 * Gathers the elementary-stream bytes of one PID in a small window and searches them for the H.264
 * NAL units that give away a second view. OnChunk first completes the packet cut off by the chunk
 * before, ScanPackets strips the headers and fills the window, and ScanWindow judges the NAL units
 * and copies parameter sets into the record. The window, the carry, the counts and an open copy
 * outlive each call, so chunks must come in stream order without gaps.
 */
#include "mpegdemux/transport/ts_mvc.h"

#include <algorithm>
#include <utility>

#include "esparse/bits/exp_golomb.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/nal.h"
#include "mpegdemux/transport/ts_packet.h"

namespace qx::ts {
namespace {

constexpr int32_t kPicturesToCount = 3;
// Only WantsMore tests this limit, so it does not cut short the chunk that crosses it.
constexpr uint64_t kScanLimit = 9'437'184;

}  // namespace

bool MvcScan::WantsMore() const {
  return m_bActive && !m_bFound && m_nPictureCount < kPicturesToCount &&
         m_nScannedBytes < kScanLimit;
}

bool MvcScan::IsDone() const { return m_bFound || m_nPictureCount >= kPicturesToCount; }

void MvcScan::OnChunk(PartialRead& chunk, StreamInfo& video, uint32_t pid, uint32_t stride) {
  if (video.m_nCodec != QXVIDEOCODEC_H264_TS || video.m_bMvcInStream || video.m_bMvcSeparatePid ||
      m_bFound) {
    m_bActive = false;
    return;
  }
  m_bActive = true;
  size_t at = 0;
  if (!m_carry.empty()) {
    // The packet that the chunk before cut off is joined with the start of this chunk; the rest
    // of the chunk is scanned where it lies.
    ByteVector joined = std::exchange(m_carry, {});
    const size_t carried = joined.size();
    // Room for a packet starting on the last carried byte, one stride and a further packet: a
    // carry is left only when the chunk itself is too short.
    const size_t joinedHead = size_t{kPacketSize} + stride;
    Append(joined, Head(chunk.Hold(joinedHead), joinedHead));
    HeldBytes held{joined};
    at = ScanPackets(held, 0, carried, video, pid, stride);
    if (IsDone() || !m_carry.empty()) return;
    // With 100 carried bytes and a stride of 192, the scan stops at 192 of the joined bytes, which
    // is offset 92 of the chunk.
    at -= carried;
  }
  ScanPackets(chunk, at, chunk.Size(), video, pid, stride);
}

template <class Read>
size_t MvcScan::ScanPackets(Read& bytes, size_t at, size_t end, StreamInfo& video, uint32_t pid,
                            uint32_t stride) {
  // A packet's stride may step past the end.
  const auto remaining = [&] { return at < bytes.Size() ? bytes.Size() - at : 0; };
  const auto keepRest = [&] {
    if (remaining() < kPacketSize && at < bytes.Size())
      m_carry = ToVector(Tail(bytes.HoldAll(), at));
  };
  while (m_nPictureCount < kPicturesToCount && at < end) {
    if (remaining() < kPacketSize) {
      keepRest();
      return at;
    }
    while (m_nFill < kPacketSize && remaining() >= kPacketSize && at < end) {
      const Bytes held = bytes.Hold(at + kPacketSize);
      if (held.size() < at + kPacketSize) continue;  // The read came short: so ends the chunk.
      if (held[at] != kSyncByte) {
        ++at;
        continue;
      }
      const TsPacket packet(held.subspan(at));
      at += stride;
      if (packet.Pid() != pid) continue;
      const auto location = LocatePesPayload(packet);
      if (!location || location->m_nOffset == 0 || location->m_nOffset >= kPacketSize) continue;
      const Bytes payload = Tail(packet.View(), location->m_nOffset);
      // This fits: at most 187 bytes filled plus a payload of at most 184 make 371 of 376.
      std::ranges::copy(payload, m_window.begin() + m_nFill);
      m_nFill += payload.size();
      m_nScannedBytes += payload.size();
    }
    if (m_nFill < kPacketSize) {
      keepRest();
      return at;
    }
    // True only when MVC was found; enough pictures give false, and the loop condition then ends
    // the scan.
    if (ScanWindow(video)) {
      m_bFound = true;
      m_bActive = false;
      return at;
    }
  }
  return at;
}

void MvcScan::CloseCopy(StreamInfo& video, size_t end) {
  const Bytes piece = Slice(m_window, m_nCopyStart, end - std::min(end, m_nCopyStart));
  if (m_copy == Copy::kSubsetSps) video.m_aMvcSubsetSps.Append(piece);
  if (m_copy == Copy::kPps) video.m_aMvcPps.Append(piece);
}

bool MvcScan::ScanWindow(StreamInfo& video) {
  const Bytes window = Head(m_window, m_nFill);
  // Start codes in the last 14 bytes wait for the next window, where their NAL header and first
  // slice field can be read whole.
  const size_t end = m_nFill - kOverlap;
  // The start codes that begin before `end`, with their NAL header byte.
  const Bytes searched = Head(window, end + 3);
  for (size_t i = FindStartCode(searched); i != kNotFound; i = FindStartCode(searched, i + 1)) {
    if (m_copy != Copy::kNone) {
      CloseCopy(video, i);
      m_copy = Copy::kNone;
    }
    const uint8_t type = H264NalTypeOf(window[i + 3]);
    if (type == kH264NalSlice || type == kH264NalIdrSlice) {
      if (m_bSubsetSpsSeen) {
        video.m_bMvcInStream = true;
        return true;
      }
      uint32_t firstMb = 1;
      // Only a slice that starts at macroblock 0 counts, so a picture of several slices counts
      // once.
      if (ReadUeAtBitOffset(window.subspan(i + 4), 0, firstMb) > 0 && firstMb == 0 &&
          ++m_nPictureCount >= kPicturesToCount) {
        return false;
      }
    } else if (type == kH264NalPps && m_bSubsetSpsSeen) {
      m_copy = Copy::kPps;
      m_nCopyStart = i;
    } else if (type == kH264NalSubsetSps) {
      m_bSubsetSpsSeen = true;
      m_copy = Copy::kSubsetSps;
      m_nCopyStart = i;
    } else if (type == kH264NalSliceExtension && m_bSubsetSpsSeen) {
      video.m_bMvcInStream = true;
      return true;
    }
  }
  if (m_copy != Copy::kNone) {
    // With 200 bytes filled, `end` is 186: a copy begun at 150 takes 36 bytes now and resumes at
    // 0, where byte 186 is moved below.
    CloseCopy(video, end);
    m_nCopyStart = 0;
  }
  std::copy(m_window.begin() + end, m_window.begin() + m_nFill, m_window.begin());
  m_nFill = kOverlap;
  return false;
}

}  // namespace qx::ts
