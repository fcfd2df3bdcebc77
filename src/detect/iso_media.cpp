// ISO base media files (ISO/IEC 14496-12): MP4, QuickTime, 3GP and XAVC.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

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
  // Offset 0 is taken as "no such sample". The empty result makes the scans below find nothing, so
  // they need no error path of their own.
  if (offset == 0) return {};
  return stream.ReadAt(offset, buffer);
}

// A parameter set longer than the fixed array is cut, and m_nLength counts the bytes that were
// stored, not the original size.
void CopyHeader(VideoHeaders::Header& header, const ByteVector& bytes) {
  const size_t size = std::min(bytes.size(), sizeof header.m_aData);
  std::copy_n(bytes.begin(), size, header.m_aData);
  header.m_nLength = static_cast<int32_t>(size);
}

/// The field order that the first slice of sample n tells: 2 bottom field first, else 1 (a frame
/// whose fields the header does not order counts as top field first); none without a slice.
std::optional<uint32_t> ReadH264SliceFieldOrder(InputStream& stream, const Mp4Box* trak,
                                                const Mp4Box* root, const AvcConfigRecord& avcC,
                                                const H264SpsInfo& sps, const H264PpsInfo& pps,
                                                uint64_t n) {
  std::array<uint8_t, kScanWindow> buffer;
  const Bytes sample = ReadSampleHead(stream, trak, root, n, buffer);
  // The first slice often runs past the window (the encoder's SEI comes before it), and its
  // header is all that is read.
  LengthPrefixedNalReader reader(sample, avcC.lengthSizeMinusOne + 1, CutOffUnit::kGivenOut);
  // Units before the first slice, such as SEI or parameter sets, are passed over, and the first
  // slice settles the answer. The test for an empty unit must come before its type byte is read.
  while (const auto unit = reader.Next()) {
    if (unit->m_nal.empty()) continue;
    const uint8_t type = H264NalTypeOf(unit->m_nal[0]);
    if (type != kH264NalSlice && type != kH264NalIdrSlice) continue;
    return H264SliceFieldOrder(unit->m_nal, sps, pps) == 2 ? 2U : 1U;
  }
  return std::nullopt;
}

/// The scan of MPEG-2 video by the headers in the head of sample n (ISO/IEC 13818-2 6.2.2.3 and
/// 6.2.3.1): progressive by the sequence extension, or the order of the fields by the picture
/// coding extension; none when they do not tell.
std::optional<QXSCANTYPE> ReadMp4Mpeg2PictureInfo(InputStream& stream, const Mp4Box* trak,
                                                  const Mp4Box* root, uint64_t n) {
  std::array<uint8_t, kScanWindow> buffer;
  const Bytes data = ReadSampleHead(stream, trak, root, n, buffer);
  // A header counts only if the very next start code is an extension (0xB5), because the wanted
  // bits are in the extension, not in the header itself. Other start codes are stepped over.
  for (size_t at = FindStartCode(data); at != kNotFound && at + 5 <= data.size();
       at = FindStartCode(data, at + 4)) {
    const uint8_t code = data[at + 3];
    const size_t next = FindStartCode(data, at + 4);
    const bool extensionFollows = next != kNotFound && data[next + 3] == 0xB5;
    if (code == 0xB3 && extensionFollows && Holds(data, next, 6)) {
      if (data[next + 5] & 0x08) return QXSCANTYPE_PROGRESSIVE;  // progressive_sequence
    } else if (code == 0x00 && extensionFollows && Holds(data, next, 9)) {
      // Counted from the extension's start code, byte 6 ends with picture_structure, byte 7 has
      // top_field_first in its top bit and repeat_first_field in bit 1, and byte 8 begins with
      // progressive_frame.
      const uint8_t structure = data[next + 6] & 3;
      const bool topFirst = data[next + 7] & 0x80;
      const bool repeatFirst = data[next + 7] & 0x02;
      const bool progressiveFrame = data[next + 8] & 0x80;
      // A progressive frame or a repeated field, as in pulldown, says nothing about an interlaced
      // order, so the scan type found earlier is left to stand.
      if (progressiveFrame || repeatFirst) return std::nullopt;
      // Structures 1 and 2 are single top and bottom fields, so the field that comes first gives
      // the order by itself. A whole frame (3) needs top_field_first.
      switch (structure) {
        case 1: return QXSCANTYPE_INTERLACED_TFF;
        case 2: return QXSCANTYPE_INTERLACED_BFF;
        case 3: return topFirst ? QXSCANTYPE_INTERLACED_TFF : QXSCANTYPE_INTERLACED_BFF;
        default: return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

void Mp4BoxTreeDeleter::operator()(Mp4Box* tree) const { delete tree; }

std::unique_ptr<CPDemux> QXMediaDetect::CreateIsoDemux() { return std::make_unique<M4Demux>(); }

void QXMediaDetect::TakeIsoMediaFacts(CPDemux& demux, QXFORMAT* format) {
  // With a demuxer of another kind nothing is changed, neither the members nor the caller's
  // format.
  auto* mp4 = dynamic_cast<M4Demux*>(&demux);
  if (!mp4) return;
  // The times are read from the tree that the parse read, not from a second reading of the file.
  m_pMp4BoxTree.reset(mp4->TakeBoxTree().release());
  m_nIsoVideoDuration = mp4->GetTrackDurations().video;
  m_nIsoAudioDuration = mp4->GetTrackDurations().audio;
  m_bHdr = mp4->IsHdr();
  m_bCpgdUuid = mp4->HasCpgdUuid();
  m_bCameraMetadata = mp4->HasCameraMetadata();
  m_bMoovBeforeMdat = mp4->IsMoovBeforeMdat();
  const QXROTATION rotation = mp4->GetRotation();
  // A value past the last known rotation is stored as none, so GetInfo does not hand it to a host.
  m_nRotation = rotation <= QXROTATION_270 ? rotation : QXROTATION_NONE;
  mp4->GetTrackPresence(&m_bHasVideo, &m_bHasAudio);
  if (m_bCameraMetadata) {
    m_stCreationTime = mp4->GetCreationTime();
    // Empty camera data does not replace what m_pCameraData already holds.
    if (!mp4->GetCameraData().empty()) m_pCameraData = mp4->GetCameraData();
  }
  if (m_bReportMvc) {
    m_pMvcMp4Headers.reset();
    const M4Demux::MvcParameterSets& mvc = mp4->GetMvcParameterSets();
    // Both parameter sets are needed. With one missing the record stays null, and GetInfo answers
    // E_FAIL for it.
    if (!mvc.sps.empty() && !mvc.pps.empty()) {
      m_pMvcMp4Headers = std::make_unique<VideoHeaders>();
      // GetInfo copies the whole structure to the host, so the bytes behind each header's length
      // have to be defined too.
      std::memset(m_pMvcMp4Headers.get(), 0, sizeof(VideoHeaders));
      CopyHeader(m_pMvcMp4Headers->m_sequence, mvc.sps);
      CopyHeader(m_pMvcMp4Headers->m_picture, mvc.pps);
    }
  }
  // The member and the caller's value must change together. CheckLimits reads m_nFormat, and its
  // container rules do not list XAVC.
  if (mp4->IsXavc()) m_nFormat = *format = QXFORMAT_XAVC;
}

// False means that there is no video track or that its first sample entry is not "avc1" with a
// configuration record. True means that the sample was looked at, even if no slice was found and
// the scan type was left as it was.
bool QXMediaDetect::ScanH264FieldOrder(InputStream& stream) {
  // The tree is read from the path when the parse left none, and is then kept, so that later scans
  // and BuildIsoMediaTime use the same one.
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* trak = FindMp4Track(root, FourCC("vide"));
  if (!trak) return false;
  const auto* entry =
      dynamic_cast<const VisualSampleEntry*>(GetMp4FirstSampleEntry(trak->m_pChild.get()));
  if (!entry || entry->m_nType != FourCC("avc1") || !entry->avcC) return false;

  H264SpsInfo sps;
  H264PpsInfo pps;
  // The slice header can be read only with the field widths and flags of its parameter sets. The
  // first of each list is used, and an empty list leaves the defaults.
  if (!entry->avcC->sps.empty()) ParseH264Sps(sps, entry->avcC->sps.front());
  if (!entry->avcC->pps.empty()) ParseH264Pps(pps, entry->avcC->pps.front());
  const auto order = ReadH264SliceFieldOrder(stream, trak, root, *entry->avcC, sps, pps, 1);
  if (order && m_pVideoInfo)
    m_pVideoInfo->m_nScanType = *order == 2 ? QXSCANTYPE_INTERLACED_BFF : QXSCANTYPE_INTERLACED_TFF;
  return true;
}

// Unlike the H.264 scan, this one does not look at the sample entry, so the caller must already
// know that the track is MPEG-2 video.
bool QXMediaDetect::ScanMp4Mpeg2FieldOrder(InputStream& stream) {
  if (!m_pMp4BoxTree) m_pMp4BoxTree.reset(ReadMp4BoxTree(m_wszPath, nullptr).release());
  const Mp4Box* root = m_pMp4BoxTree.get();
  const Mp4Box* trak = FindMp4Track(root, FourCC("vide"));
  if (!trak) return false;
  const auto scan = ReadMp4Mpeg2PictureInfo(stream, trak, root, 1);
  // Without an answer the scan type keeps its earlier value.
  if (scan && m_pVideoInfo) m_pVideoInfo->m_nScanType = *scan;
  return true;
}

// The bit read last is top_field_first only in an interlaced video object layer, and this method
// does not check that. Call it only for video already known to be interlaced.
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
  // modulo_time_base is a run of 1 bits closed by a 0, and the loop condition consumes that 0 as
  // well. The bound of 64 ends the loop on damaged data.
  for (int i = 0; i < 64 && bits.ReadFlag(); ++i) {
  }  // modulo_time_base
  // This bit and the one after vop_time_increment are markers. They carry nothing but must be
  // consumed to stay aligned with the fields.
  bits.ReadBits(1);
  // The field is as wide as the largest increment, resolution - 1, requires, and at least one bit:
  // a resolution of 25 gives 5 bits, and 30000 gives 15. A wrong width would shift all the fields
  // after it.
  bits.ReadBits(resolution > 1 ? std::bit_width(resolution - 1) : 1);  // vop_time_increment
  bits.ReadBits(1);
  // A VOP that is not coded ends here and has no field order to read.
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
    // The movie's duration is limited to INT64_MAX before the cast. Otherwise a huge unsigned
    // value would turn negative and win the comparison.
    return movie
               ? std::min<int64_t>(end, static_cast<int64_t>(std::min<uint64_t>(*movie, INT64_MAX)))
               : end;
  };

  TimeInfo time{};
  time.m_nVideoFrameDuration = UINT32_MAX;  // None.
  const Mp4Box* video = FindMp4Track(root, FourCC("vide"));
  if (video && m_pVideoInfo) {
    const Mp4Box* track = video->m_pChild.get();
    time.m_rtVideoEnd =
        capped(m_nIsoVideoDuration ? *m_nIsoVideoDuration : GetMp4TrackDuration(video, root));
    const uint32_t timescale = GetMp4TrackTimescale(track);
    if (timescale > 0) {
      int64_t d = Mp4FloatUnitsToRefTime(GetMp4AverageSampleDelta(track), timescale);
      if (d <= 0) d = static_cast<int64_t>(GetMp4FrameDuration(track, root, timescale));
      // Here d only decides whether a duration is given at all. The value comes from the frame
      // rate, or is the fixed 333'667 when the rate is not known. With a timescale of 0 or a
      // negative d the field stays UINT32_MAX.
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
    time.m_rtAudioEnd =
        capped(m_nIsoAudioDuration ? *m_nIsoAudioDuration : GetMp4TrackDuration(audio, root));
    if (const uint32_t timescale = GetMp4TrackTimescale(track)) {
      const uint64_t typical = GetMp4TypicalSampleDuration(track, root);
      int64_t d = Mp4FloatUnitsToRefTime(static_cast<float>(typical), timescale);
      if (d <= 0) d = static_cast<int64_t>(GetMp4FrameDuration(track, root, timescale));
      // For audio d itself is the result. The clamp before the cast keeps an oversized value from
      // wrapping into a small one. A timescale of 0 leaves the field 0.
      time.m_nAudioFrameDuration = static_cast<uint32_t>(std::clamp<int64_t>(d, 0, UINT32_MAX));
    }
  }
  return time;
}

}  // namespace qx
