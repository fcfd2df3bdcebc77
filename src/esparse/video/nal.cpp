/*
 * Splits H.264 and HEVC bytes into NAL units and strips their emulation-prevention bytes. Both
 * readers hold a position that Next moves forward. The units they return are views into the
 * caller's bytes, still escaped, while UnescapeNal works on a copy.
 */
#include "esparse/video/nal.h"

#include "esparse/bits/start_code.h"

namespace qx {

size_t RemoveEmulationPrevention(std::span<uint8_t> data) {
  size_t written = 0;
  uint32_t zeros = 0;
  for (const uint8_t byte : data) {
    // The zero count restarts after a removal, so 00 00 03 03 becomes 00 00 03.
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    data[written++] = byte;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return written;
}

ByteVector UnescapeNal(Bytes nal) {
  ByteVector bytes = ToVector(nal);
  bytes.resize(RemoveEmulationPrevention(bytes));
  return bytes;
}

AnnexBNalReader::AnnexBNalReader(Bytes data) : m_data(data), m_nNext(FindStartCode(data)) {}

std::optional<NalUnit> AnnexBNalReader::Next() {
  if (m_nNext == kNotFound) return std::nullopt;
  const size_t begin = m_nNext + sizeof(kStartCodePrefix);
  const size_t next = FindStartCode(m_data, begin);
  // The last unit loses its trailing zeros too.
  size_t end = next == kNotFound ? m_data.size() : next;
  while (end > begin && m_data[end - 1] == 0) --end;
  NalUnit unit{m_nNext, m_data.subspan(begin, end - begin), next != kNotFound};
  m_nNext = next;
  return unit;
}

// An unsupported length size empties the bytes, so the walk yields nothing.
LengthPrefixedNalReader::LengthPrefixedNalReader(Bytes data, uint32_t lengthSize, CutOffUnit cutOff)
    : m_data(lengthSize >= 1 && lengthSize <= 4 ? data : Bytes{}),
      m_nLengthSize(lengthSize),
      m_nCutOff(cutOff) {}

std::optional<NalUnit> LengthPrefixedNalReader::Next() {
  if (!Holds(m_data, m_nPosition, m_nLengthSize)) {
    // Leftover bytes too few for a length field count as truncation; or-ing keeps what an earlier
    // call found.
    m_bTruncated |= m_nPosition < m_data.size();
    return std::nullopt;
  }
  const uint64_t length = BigEndianAt(m_data, m_nPosition, m_nLengthSize);
  const size_t begin = m_nPosition + m_nLengthSize;
  if (length == 0 || !Holds(m_data, begin, length)) {
    m_bTruncated = length != 0;
    // Moving to the end makes later calls return nullopt.
    m_nPosition = m_data.size();
    if (!m_bTruncated || m_nCutOff == CutOffUnit::kRefused || begin >= m_data.size())
      return std::nullopt;
    return NalUnit{begin - m_nLengthSize, m_data.subspan(begin), false};
  }
  NalUnit unit{m_nPosition, m_data.subspan(begin, length)};
  m_nPosition = begin + length;
  return unit;
}

}  // namespace qx
