// Hand-made transport streams: MPEG-2 transport packets and DirecTV packets.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "base/input_stream.h"

namespace qx::test {

/// One 188-byte packet: the header, an adaptation field of stuffing when the payload is short,
/// and the payload (cut at 184 bytes).
ByteVector TsPacketOf(uint32_t pid, bool unitStart, Bytes payload, uint8_t continuity = 0);

/// A PSI section with its pointer_field, as the payload of the packet that starts it. The CRC is
/// left 0, which the demultiplexer does not check.
ByteVector PsiPayload(uint8_t tableId, uint16_t tableIdExtension, Bytes body, uint8_t version = 0);

struct PatProgram {
  uint16_t m_nNumber;
  uint32_t m_nPmtPid;
};
ByteVector PatPayload(const std::vector<PatProgram>& programs, uint8_t version = 0);

struct PmtStream {
  uint8_t m_nType;
  uint32_t m_nPid;
  ByteVector m_descriptors;
};
ByteVector PmtPayload(const std::vector<PmtStream>& streams, Bytes programInfo = {});

/// A registration descriptor (ISO/IEC 13818-1 2.6.8).
ByteVector Registration(Bytes formatIdentifier, Bytes more = {});

/// A PES header with a PTS, followed by the payload.
ByteVector PesOf(uint8_t streamId, int64_t pts, Bytes payload);
/// The 5-byte PTS field.
ByteVector PtsField(int64_t pts, uint8_t prefix = 0x2);

/// Packets of 188 bytes with `extra` bytes between them: a prefix for 4 (as in 192-byte
/// streams), a suffix for 16.
ByteVector Stream(const std::vector<ByteVector>& packets, uint32_t extra = 0);

/// Builds a DirecTV stream of 130-byte packets, whose first byte's bit 7 alternates.
class DirecTvStream {
 public:
  DirecTvStream& Packet(uint32_t scid, bool start, Bytes payload, uint8_t type = 1);
  /// Packets of a SCID that nobody selects.
  DirecTvStream& Filler(int count);
  const ByteVector& View() const { return m_bytes; }

 private:
  ByteVector m_bytes;
  bool m_bToggle = true;
};

/// A stream of `size` bytes that makes each 188-byte packet when it is read, so that it may be of
/// any size.
class SyntheticStream : public InputStream {
 public:
  using Maker = std::function<ByteVector(uint64_t index)>;
  SyntheticStream(uint64_t size, Maker maker) : m_nSize(size), m_maker(std::move(maker)) {}

  uint32_t Read(void* buffer, uint32_t size) override;
  bool Seek(uint64_t position) override {
    m_nPosition = position;
    return true;
  }
  uint64_t GetSize() override { return m_nSize; }
  std::string GetName() const override { return {}; }
  uint64_t GetPosition() const override { return m_nPosition; }

 private:
  uint64_t m_nSize;
  uint64_t m_nPosition = 0;
  Maker m_maker;
};

}  // namespace qx::test
