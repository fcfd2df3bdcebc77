// ISO base media files (ISO/IEC 14496-12): MP4, QuickTime, 3GP and XAVC.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "detect/media_detect.h"
#include "esparse/bits/bit_fifo.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/h264_slice.h"
#include "esparse/video/nal.h"
#include "filedemux/iso/m4demux.h"
#include "filedemux/iso/sample_entry.h"
#include "filedemux/iso/sample_table.h"
#include "filedemux/iso/table_boxes.h"
#include "filedemux/iso/track_timing.h"

namespace qx {
namespace {

/// The scans read this much of a sample.
constexpr size_t kScanWindow = 4096;

/// The head of sample n of the track.
Bytes ReadSampleHead(InputStream& stream, const Mp4Box* trak, const Mp4Box* root, uint64_t n,
                     std::array<uint8_t, kScanWindow>& buffer) {
  const uint64_t offset = GetMp4SampleFileOffset(trak->m_pChild.get(), n, root);
  if (offset == 0) return {};
  return stream.ReadAt(offset, buffer);
}

void CopyHeader(VideoHeaders::Header& header, const ByteVector& bytes) {
  const size_t size = std::min(bytes.size(), sizeof header.m_aData);
  std::copy_n(bytes.begin(), size, header.m_aData);
  header.m_nLength = static_cast<int32_t>(size);
}

}  // namespace

void Mp4BoxTreeDeleter::operator()(Mp4Box* tree) const { delete tree; }

std::unique_ptr<CPDemux> QXMediaDetect::CreateIsoDemux() { return std::make_unique<M4Demux>(); }

void QXMediaDetect::TakeIsoMediaFacts(CPDemux& demux, QXFORMAT* format) {
  auto* mp4 = dynamic_cast<M4Demux*>(&demux);
  if (!mp4) return;
  // The times are read from the tree that the parse read, not from a second reading of the file.
  m_pMp4BoxTree.reset(mp4->TakeBoxTree().release());
  m_bHdr = mp4->IsHdr();
  m_bCpgdUuid = mp4->HasCpgdUuid();
  m_bCameraMetadata = mp4->HasCameraMetadata();
  m_bMoovBeforeMdat = mp4->IsMoovBeforeMdat();
  const QXROTATION rotation = mp4->GetRotation();
  m_nRotation = rotation <= QXROTATION_270 ? rotation : QXROTATION_NONE;
  mp4->GetTrackPresence(&m_bHasVideo, &m_bHasAudio);
  if (m_bCameraMetadata) {
    m_stCreationTime = mp4->GetCreationTime();
    if (!mp4->GetCameraData().empty()) m_pCameraData = mp4->GetCameraData();
  }
  if (m_bReportMvc) {
    m_pMvcMp4Headers.reset();
    if (!mp4->GetMvcSps().empty() && !mp4->GetMvcPps().empty()) {
      m_pMvcMp4Headers = std::make_unique<VideoHeaders>();
      std::memset(m_pMvcMp4Headers.get(), 0, sizeof(VideoHeaders));
      CopyHeader(m_pMvcMp4Headers->m_sequence, mp4->GetMvcSps());
      CopyHeader(m_pMvcMp4Headers->m_picture, mp4->GetMvcPps());
    }
  }
  if (mp4->IsXavc()) m_nFormat = *format = QXFORMAT_XAVC;
}

bool QXMediaDetect::ScanH264FieldOrder(InputStream& stream) {
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* trak = FindMp4Track(root, FourCC("vide"));
  if (!trak) return false;
  const auto* entry =
      dynamic_cast<const VisualSampleEntry*>(GetMp4FirstSampleEntry(trak->m_pChild.get()));
  if (!entry || entry->m_nType != FourCC("avc1") || !entry->avcC) return false;

  H264SpsInfo sps;
  H264PpsInfo pps;
  if (!entry->avcC->sps.empty()) ParseH264Sps(sps, entry->avcC->sps.front());
  if (!entry->avcC->pps.empty()) ParseH264Pps(pps, entry->avcC->pps.front());

  std::array<uint8_t, kScanWindow> buffer;
  const Bytes sample = ReadSampleHead(stream, trak, root, 1, buffer);
  // The first slice often runs past the window (the encoder's SEI comes before it), and its
  // header is all that is read.
  LengthPrefixedNalReader reader(sample, entry->avcC->lengthSizeMinusOne + 1,
                                 CutOffUnit::kGivenOut);
  while (const auto unit = reader.Next()) {
    if (unit->m_nal.empty()) continue;
    const uint8_t type = H264NalTypeOf(unit->m_nal[0]);
    if (type != kH264NalSlice && type != kH264NalIdrSlice) continue;
    // A frame whose fields the header does not order counts as top field first.
    const uint32_t order = H264SliceFieldOrder(unit->m_nal, sps, pps);
    if (m_pVideoInfo)
      m_pVideoInfo->m_nScanType =
          order == 2 ? QXSCANTYPE_INTERLACED_BFF : QXSCANTYPE_INTERLACED_TFF;
    break;
  }
  return true;
}

bool QXMediaDetect::ScanMp4Mpeg2FieldOrder(InputStream& stream) {
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* trak = FindMp4Track(root, FourCC("vide"));
  if (!trak) return false;
  std::array<uint8_t, kScanWindow> buffer;
  const Bytes data = ReadSampleHead(stream, trak, root, 1, buffer);

  // ISO/IEC 13818-2 6.2.2.3 and 6.2.3.1: the sequence extension and the picture coding extension.
  for (size_t at = FindStartCode(data); at != kNotFound && at + 5 <= data.size();
       at = FindStartCode(data, at + 4)) {
    const uint8_t code = data[at + 3];
    const size_t next = FindStartCode(data, at + 4);
    const bool extensionFollows = next != kNotFound && data[next + 3] == 0xB5;
    if (code == 0xB3 && extensionFollows && Holds(data, next, 6)) {
      if (data[next + 5] & 0x08) {  // progressive_sequence
        if (m_pVideoInfo) m_pVideoInfo->m_nScanType = QXSCANTYPE_PROGRESSIVE;
        return true;
      }
    } else if (code == 0x00 && extensionFollows && Holds(data, next, 9)) {
      const uint8_t structure = data[next + 6] & 3;
      const bool topFirst = data[next + 7] & 0x80;
      const bool repeatFirst = data[next + 7] & 0x02;
      const bool progressiveFrame = data[next + 8] & 0x80;
      uint32_t scan = 0;
      if (!progressiveFrame && !repeatFirst) {
        scan = structure == 1 ? 1 : structure == 2 ? 2 : structure == 3 ? (topFirst ? 1 : 2) : 0;
      }
      if (scan != 0 && m_pVideoInfo) m_pVideoInfo->m_nScanType = static_cast<QXSCANTYPE>(scan);
      return true;
    }
  }
  return true;
}

bool QXMediaDetect::ScanMpeg4FieldOrder(InputStream& stream) {
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* trak = FindMp4Track(root, FourCC("vide"));
  if (!trak) return false;
  const auto* entry =
      dynamic_cast<const VisualSampleEntry*>(GetMp4FirstSampleEntry(trak->m_pChild.get()));
  const uint32_t resolution = entry ? entry->vop_time_increment_resolution : 0;
  std::array<uint8_t, kScanWindow> buffer;
  const Bytes data = ReadSampleHead(stream, trak, root, 1, buffer);
  // vop_start_code (ISO/IEC 14496-2 6.2.5), then the VOP header up to top_field_first.
  const size_t vop = FindStartCodeOf(0xB6, data);
  if (vop == kNotFound || !m_pVideoInfo) return true;
  const Bytes header = data.subspan(vop + kStartCodeSize);
  CBitFifo bits(static_cast<uint32_t>(header.size() + 1));
  bits.Write(header);
  const uint32_t codingType = bits.ReadBits(2);
  for (int i = 0; i < 64 && bits.ReadFlag(); ++i) {
  }  // modulo_time_base
  bits.ReadBits(1);
  bits.ReadBits(resolution > 1 ? std::bit_width(resolution - 1) : 1);  // vop_time_increment
  bits.ReadBits(1);
  if (!bits.ReadFlag()) return true;                         // vop_coded
  if (codingType == 1 || codingType == 3) bits.ReadBits(1);  // vop_rounding_type
  bits.ReadBits(3);                                          // intra_dc_vlc_thr
  m_pVideoInfo->m_nScanType =
      bits.ReadFlag() ? QXSCANTYPE_INTERLACED_TFF : QXSCANTYPE_INTERLACED_BFF;
  return true;
}

std::optional<TimeInfo> QXMediaDetect::BuildIsoMediaTime() {
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* moov = FindMp4BoxInRun(root, FourCC("moov"));
  if (!moov || !FindMp4Child(moov, FourCC("trak"))) return std::nullopt;
  const std::optional<uint64_t> movie = GetMp4MovieDuration(moov);
  const auto capped = [&](int64_t end) {
    return movie
               ? std::min<int64_t>(end, static_cast<int64_t>(std::min<uint64_t>(*movie, INT64_MAX)))
               : end;
  };

  TimeInfo time{};
  time.m_nVideoFrameDuration = UINT32_MAX;  // None.
  const Mp4Box* video = FindMp4Track(root, FourCC("vide"));
  if (video && m_pVideoInfo) {
    const Mp4Box* track = video->m_pChild.get();
    time.m_rtVideoEnd = capped(GetMp4TrackDuration(video, root));
    const uint32_t timescale = GetMp4TrackTimescale(track);
    if (timescale > 0) {
      int64_t d = Mp4FloatUnitsToRefTime(GetMp4AverageSampleDelta(track), timescale);
      if (d <= 0) d = static_cast<int64_t>(GetMp4FrameDuration(track, root, timescale));
      if (d >= 0) {
        time.m_nVideoFrameDuration =
            m_pVideoInfo->m_fFrameRate > 0
                ? Truncate<uint32_t>(kRefTimePerSecond / m_pVideoInfo->m_fFrameRate)
                : 333'667;
      }
    }
  }
  const Mp4Box* audio = FindMp4Track(root, FourCC("soun"));
  if (audio && m_pAudioInfo) {
    const Mp4Box* track = audio->m_pChild.get();
    time.m_rtAudioEnd = capped(GetMp4TrackDuration(audio, root));
    if (const uint32_t timescale = GetMp4TrackTimescale(track)) {
      const uint64_t typical = GetMp4TypicalSampleDuration(track, root);
      int64_t d = Mp4FloatUnitsToRefTime(static_cast<float>(typical), timescale);
      if (d <= 0) d = static_cast<int64_t>(GetMp4FrameDuration(track, root, timescale));
      time.m_nAudioFrameDuration = static_cast<uint32_t>(std::clamp<int64_t>(d, 0, UINT32_MAX));
    }
  }
  return time;
}

}  // namespace qx
