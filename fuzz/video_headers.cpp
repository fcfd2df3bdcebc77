// The video header parsers: MPEG-1/2 sequence headers and their extensions, MPEG-4 Part 2 video
// object layers, H.264 and HEVC parameter sets, slices and SEI, and the codec configuration of a
// PES payload. Each parser is given the whole input and each NAL unit or start code of it.
#include "esparse/bits/start_code.h"
#include "esparse/common/codec_config.h"
#include "esparse/systems/picture_type.h"
#include "esparse/video/codec_facts.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/h264_slice.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/nal.h"
#include "esparse/video/sei.h"
#include "fuzz/input.h"

namespace {

using namespace qx;

// Bounds the work per input: each unit is parsed by every parser.
constexpr int kMaxUnits = 256;

// Takes any bytes: first the whole input, then the tail from each start code. Results are dropped,
// so no parser's answer stops the next one; only the pixel aspect ratio waits for a parsed layer.
void MpegVideo(Bytes data) {
  for (const uint32_t mode : {kMpegAspectFixed, kMpegAspectPelRatio, kMpegAspectDisplay}) {
    VideoHeaderInfo header;
    ReadMpegVideoSequenceHeader(data, header, mode);
  }
  VideoHeaderInfo vol;
  ReadMpeg4VolHeader(data, vol);
  uint8_t closed = 0, broken = 0, progressive = 0, flag = 0;
  FindMpegGopHeader(data, &closed, &broken);
  uint32_t temporalReference = 0, structure = 0, width = 0, height = 0;
  FindMpegTemporalReference(data, temporalReference);
  ReadMpeg2PictureStructure(data, &structure, &progressive);
  ReadMpeg2RepeatFirstField(data);
  ReadMpeg2ProgressiveSequence(data, progressive);
  ReadMpeg2XvYccFlag(data, flag);
  ReadMpeg2DisplaySize(data, width, height);
  uint8_t key = 0;
  ScanMpegVideoPes(data, key, closed, temporalReference);
  ParseMpeg2SequenceExtension(data);
  if (const auto layer = ParseMpeg4VideoObjectLayer(data)) Mpeg4PixelAspectRatio(*layer);
}

// Offers the unit to each parser below without looking at its type first. The three references
// carry the last accepted parameter sets from unit to unit, so a later slice or SEI is read
// against them.
void Nal(Bytes nal, H264SpsInfo& sps, H264PpsInfo& pps, HevcSpsInfo& hevcSps) {
  H264SpsInfo newSps;
  // Parsed into a local, so a unit that is no SPS leaves an earlier unit's set in place.
  if (ParseH264Sps(newSps, nal) && newSps.valid) {
    sps = newSps;
    H264FrameSize(sps);
    ColourOfVui(sps);
  }
  H264PpsInfo newPps;
  // The chroma format decides how many 8x8 scaling lists a PPS can carry: two, or six for 4:4:4.
  // Without an SPS, 1 (4:2:0) is assumed.
  if (ParseH264Pps(newPps, nal, nullptr, sps.valid ? sps.chroma_format_idc : 1)) pps = newPps;
  if (sps.valid && pps.valid) H264SliceFieldOrder(nal, sps, pps);
  H264PicTimingInfo timing;
  if (sps.valid) FindH264SeiMessage(nal, 1, sps, timing);

  HevcSpsInfo newHevcSps;
  if (ParseHevcSps(newHevcSps, nal)) {
    hevcSps = newHevcSps;
    GetHevcSpsSizeAndAspect(hevcSps);
    ColourOfVui(hevcSps);
  }
  HevcVpsInfo vps;
  ParseHevcVps(vps, nal);
  HdrSeiInfo hdr;
  ParseHevcHdrSei(nal, hdr);
  UnescapeNal(nal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = fuzz::AsBytes(data, size);
  MpegVideo(bytes);
  int units = 0;
  // Each tail runs to the end of the input, not to the next start code: with codes at 0 and 40 in
  // 100 bytes, the parsers get 100 and then 60 bytes.
  for (size_t at = FindStartCode(bytes); at != kNotFound && units < kMaxUnits;
       at = FindStartCode(bytes, at + 1), ++units) {
    MpegVideo(fuzz::ExactCopy(Tail(bytes, at)).View());
  }

  H264SpsInfo sps;
  H264PpsInfo pps;
  HevcSpsInfo hevcSps;
  Nal(bytes, sps, pps, hevcSps);
  AnnexBNalReader reader(bytes);
  units = 0;
  while (const auto unit = reader.Next()) {
    // The count rises before the test, so 256 units are parsed and the 257th ends the loop.
    if (++units > kMaxUnits) break;
    Nal(fuzz::ExactCopy(unit->m_nal).View(), sps, pps, hevcSps);
  }

  const AccessUnitInfo h264 = ScanH264AccessUnit(bytes);
  HasH264MarkerSei(h264);
  // Set by the last SPS that any call of Nal above accepted, including the one on the whole input.
  if (sps.valid) {
    H264PicTimingInfo timing;
    FindH264PicTiming(h264, sps, timing);
  }
  ScanHevcAccessUnit(bytes);
  ProbeHevcElementaryStream(bytes);

  // The bytes are read as each type in turn, whatever they hold, with fresh records for each.
  for (const int32_t type : {kStreamTypeMpeg2Video, kStreamTypeH264, kStreamTypeMvc,
                             kStreamTypeHevc, 0x27, 0x10, 0x80}) {
    HasSequenceHeader(bytes, type);
    CodecConfiguration configuration;
    ExtractCodecConfiguration(bytes, type, configuration);
    HeaderBytes vps;
    ExtractHevcVps(bytes, type, vps);
    GetTsPictureType(bytes, type);
  }
  return 0;
}
