// Every header of the real streams, cut off at every length: each prefix is copied into a buffer of
// its own size, so that the sanitizers see any read beyond it.
#include <memory>

#include "esparse/bits/exp_golomb.h"
#include "esparse/bits/start_code.h"
#include "esparse/video/h264_parameter_sets.h"
#include "esparse/video/hevc_parameter_sets.h"
#include "esparse/video/mpeg_video.h"
#include "esparse/video/sei.h"
#include "nal_builders.h"

namespace qx {
namespace {

// The head of each stream holds its sequence-level headers and first pictures.
constexpr size_t kHeadSize = 2500;

// An empty part passes wherever it points, since a scan that found nothing may leave a default
// view. For the others both ends are checked, because a view can start inside the data and still
// run past its end.
bool Within(Bytes part, Bytes whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Calls `parse` with every prefix of `bytes`, each in an allocation of exactly its size.
template <class Parse>
void ForEachPrefix(Bytes bytes, Parse parse) {
  // Both the empty prefix and the full input are included, so 2500 bytes mean 2501 calls and about
  // 3 MB of copying. The buffer is freed after each call, so `parse` must not keep a view of it.
  for (size_t size = 0; size <= bytes.size(); ++size) {
    const auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));
    std::copy_n(bytes.data(), size, copy.get());
    parse(Bytes(copy.get(), size));
  }
}

std::vector<ByteVector> NalUnits(Bytes stream) {
  std::vector<ByteVector> units;
  // The reader sees the first kHeadSize bytes, so a unit that crosses that limit is cut there.
  // Each unit is copied into a vector of its own.
  for (AnnexBNalReader reader(Head(stream, kHeadSize)); const auto unit = reader.Next();)
    units.push_back(ToVector(unit->m_nal));
  return units;
}

// Runs on units of every type, not just on parameter sets, so the parsers also meet data that was
// never meant for them. On success the consumed count must stay within the unit; a failure is a
// valid outcome and is not reported.
void ParseAsH264(Bytes nal) {
  H264SpsInfo sps;
  size_t consumed = 0;
  if (ParseH264Sps(sps, nal, &consumed)) {
    EXPECT_LE(consumed, nal.size());
  }
  H264PpsInfo pps;
  if (ParseH264Pps(pps, nal, &consumed)) {
    EXPECT_LE(consumed, nal.size());
  }
  H264PicTimingInfo timing;
  // Setting these flags by hand lets the picture timing parser go on to pic_struct and the clock
  // fields even when the SPS did not parse or lacks them.
  sps.vui_parameters_present_flag = sps.pic_struct_present_flag = 1;
  FindH264SeiMessage(nal, kSeiPicTiming, sps, timing);
  FindH264SeiMessage(nal, kSeiUserDataUnregistered, sps, timing);
  ParseH264PicTiming(nal, sps, timing);
  uint32_t value = 0;
  // Bit offset 8 is the first bit after the one-byte H.264 NAL header, where first_mb_in_slice
  // stands in a slice.
  ReadUeAtBitOffset(nal, 8, value);
}

void ParseAsHevc(Bytes nal) {
  HevcSpsInfo sps;
  size_t consumed = 0;
  if (ParseHevcSps(sps, nal, &consumed)) {
    EXPECT_LE(consumed, nal.size());
    // The size is computed after a successful parse, from fields that may come from a shortened
    // unit, so the arithmetic has to cope with odd values.
    GetHevcSpsSizeAndAspect(sps);
  }
  HevcVpsInfo vps;
  if (ParseHevcVps(vps, nal, &consumed)) {
    EXPECT_LE(consumed, nal.size());
  }
  HdrSeiInfo hdr;
  ParseHevcHdrSei(nal, hdr);
}

void ScanAccessUnits(Bytes head) {
  // Both scanners get the same bytes, and so each codec's data also goes through the other's
  // scanner. The units hold views and not copies, which is why each view must lie inside `head`.
  for (const AccessUnitInfo& unit : {ScanH264AccessUnit(head), ScanHevcAccessUnit(head)}) {
    EXPECT_TRUE(Within(unit.m_sps, head));
    for (uint32_t i = 0; i < unit.m_nSeiSlots; ++i) EXPECT_TRUE(Within(unit.m_aSei[i], head));
    H264SpsInfo sps;
    sps.vui_parameters_present_flag = sps.pic_struct_present_flag = 1;
    H264PicTimingInfo timing;
    FindH264PicTiming(unit, sps, timing);
    HasH264MarkerSei(unit);
  }
  ProbeHevcElementaryStream(head);
}

void ParseAsMpegVideo(Bytes head) {
  for (uint32_t mode = 0; mode < 3; ++mode) {
    VideoHeaderInfo header;
    ReadMpegVideoSequenceHeader(head, header, mode);
  }
  VideoHeaderInfo vol;
  // The comparison is strict: a VOL header is accepted when at least one byte follows it.
  if (ReadMpeg4VolHeader(head, vol)) {
    EXPECT_LT(vol.m_nHeaderLength, static_cast<int32_t>(head.size()));
  }
  ParseMpeg2SequenceExtension(head);
  uint8_t flag = 0, other = 0;
  uint32_t value = 0, second = 0;
  ReadMpeg2PictureStructure(head, &value, &flag);
  ReadMpeg2RepeatFirstField(head);
  ReadMpeg2ProgressiveSequence(head, flag);
  ReadMpeg2XvYccFlag(head, flag);
  ReadMpeg2DisplaySize(head, value, second);
  FindMpegGopHeader(head, &flag, &other);
  FindMpegTemporalReference(head, value);
  ScanMpegVideoPes(head, flag, other, value);
}

TEST(CutOffHeaders, H264AndHevcNalUnits) {
  for (const char* file : {"es/h264_high.h264", "es/h264_interlaced.h264", "es/hevc_hdr10.hevc"}) {
    const ByteVector stream = test::LoadMedia(file);
    const std::vector<ByteVector> units = NalUnits(stream);
    // Without this check a stream that yielded no units would let the loop below pass with nothing
    // tested.
    ASSERT_GE(units.size(), 4U) << file;
    for (const ByteVector& unit : units) {
      // The limit of 400 bytes keeps the work down, as the cost grows with the square of the
      // length.
      ForEachPrefix(Head(unit, 400), [](Bytes nal) {
        ParseAsH264(nal);
        ParseAsHevc(nal);
      });
    }
    // This pass keeps the start codes, since the scanners have to find the units themselves.
    ForEachPrefix(Head(stream, kHeadSize), ScanAccessUnits);
  }
}

// Each stream is tried in three forms: from its beginning, from each start code in its head, and
// wrapped in a PES packet. The search goes on at `at + 1`, as starting again at `at` would find
// the same code for ever.
TEST(CutOffHeaders, MpegVideoHeaders) {
  for (const char* file : {"es/mpeg1.m1v", "es/mpeg2_interlaced.m2v", "es/mpeg4.m4v"}) {
    const ByteVector stream = test::LoadMedia(file);
    ForEachPrefix(Head(stream, kHeadSize), ParseAsMpegVideo);
    // The same headers after every start code, and inside a video PES packet.
    for (size_t at = FindStartCode(Head(stream, kHeadSize)); at != kNotFound;
         at = FindStartCode(Head(stream, kHeadSize), at + 1))
      ForEachPrefix(Slice(stream, at, 200), ParseAsMpegVideo);
    const Bytes payload = Head(stream, 1000);
    // The length counts the three header bytes as well, so a payload of 1000 bytes gives 1003. In
    // 81 00 00 the flags announce no time stamps and the header data length is 0, so the video
    // data starts at offset 9.
    const ByteVector pes = test::Join(test::Hex("00 00 01 E0"), test::U16(payload.size() + 3),
                                      test::Hex("81 00 00"), payload);
    ForEachPrefix(pes, ParseAsMpegVideo);
  }
}

}  // namespace
}  // namespace qx
