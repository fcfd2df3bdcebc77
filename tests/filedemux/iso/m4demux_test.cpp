/*
 * Runs M4Demux over media files and over movies put together from boxes, and compares the stream
 * records it fills in with what the files are known to contain. ParseMedia opens a file, parses it
 * and returns demuxer and records together, so a test can ask for the first video or audio record
 * and query the demuxer afterwards. The handmade movies cover facts that need exact bytes: camera
 * tags, sound descriptions of version 2 and the spherical pose. Times are in units of 100 ns.
 */
#include "filedemux/iso/m4demux.h"

#include <cstring>
#include "base/file_input_stream.h"

#include "filedemux/iso/box_builder.h"
#include "support/files.h"
#include "support/memory_stream.h"

namespace qx::test {
namespace {

// Keeps the demuxer and its records alive together. The pointers from Of lead into `streams` and
// end with this object.
struct Parsed {
  M4Demux demux;
  StreamList streams;
  bool ok = false;

  // Returns the first record of the kind, or null if the file has none, which tests also use to
  // show that a stream is absent.
  const StreamInfo* Of(QXSTREAMKIND kind) const {
    for (const StreamInfo& stream : streams) {
      if (stream.m_nKind == kind) return &stream;
    }
    return nullptr;
  }
  const StreamInfo* Video() const { return Of(QXSTREAMKIND_VIDEO); }
  const StreamInfo* Audio() const { return Of(QXSTREAMKIND_AUDIO); }
};

std::unique_ptr<Parsed> ParseMedia(std::string_view name) {
  auto parsed = std::make_unique<Parsed>();
  // The stream is closed when this function returns, so calls on the returned demuxer have to
  // manage without the file.
  MSFileInputStream stream(Wide(MediaPath(name)));
  parsed->ok = parsed->demux.Parse(stream, &parsed->streams, nullptr);
  return parsed;
}

TEST(M4Demux, DescribesH264AndAac) {
  // The same content in three layouts: the movie after the media data, before it, and split into
  // fragments. The expected values are shared, so the layout must not show in the records.
  for (const char* name : {"iso/h264_aac.mp4", "iso/faststart.mp4", "iso/fragmented.mp4"}) {
    SCOPED_TRACE(name);
    const auto parsed = ParseMedia(name);
    ASSERT_TRUE(parsed->ok);
    const StreamInfo* video = parsed->Video();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->m_nCodec, QXVIDEOCODEC_H264);
    EXPECT_EQ(video->m_nWidth, 320U);
    EXPECT_EQ(video->m_nHeight, 240U);
    EXPECT_EQ(video->m_nAspectX, 4U);
    EXPECT_EQ(video->m_nAspectY, 3U);
    EXPECT_DOUBLE_EQ(video->m_fFrameRate, 25.0);
    // 400,000 units of 100 ns are 40 ms, one frame at 25 per second.
    EXPECT_EQ(video->m_rtFrameDuration, 400'000);
    EXPECT_TRUE(video->m_bProgressive);
    EXPECT_EQ(video->m_nNalLengthSize, 4U);
    EXPECT_GT(video->m_aSequenceHeader.size(), 8U);
    EXPECT_GT(video->m_aPictureHeader.size(), 4U);
    EXPECT_GT(video->m_nBitRate, 0U);

    const StreamInfo* audio = parsed->Audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->m_nCodec, QXAUDIOCODEC_AAC);
    EXPECT_EQ(audio->m_nChannels, 2U);
    EXPECT_EQ(audio->m_nSampleRate, 48000U);
    EXPECT_EQ(audio->m_nAacProfile, 2U);

    bool hasVideo = false, hasAudio = false;
    parsed->demux.GetTrackPresence(&hasVideo, &hasAudio);
    EXPECT_TRUE(hasVideo && hasAudio);
  }
  // The temporary result lives to the end of the whole expression, so calling the demuxer through
  // it is valid.
  EXPECT_FALSE(ParseMedia("iso/h264_aac.mp4")->demux.IsMoovBeforeMdat());
  EXPECT_TRUE(ParseMedia("iso/faststart.mp4")->demux.IsMoovBeforeMdat());
  // Key pictures every 25 frames at 25 frames per second, in the fragments' flags.
  EXPECT_FLOAT_EQ(ParseMedia("iso/fragmented.mp4")->demux.GetMaxKeyFrameInterval(), 1.0F);
}

TEST(M4Demux, DescribesTheOtherCodecs) {
  struct Case {
    const char* name;
    QXCODEC video;
    uint32_t width, height;
    // The shape of the picture as a reduced fraction: 352 x 288 divided by 32 gives 11:9, and the
    // cropped 328 x 276 divided by 4 gives 82:69.
    std::pair<uint32_t, uint32_t> aspect;
    // False for the files whose frames consist of two fields.
    bool progressive;
    double frameRate;
  };
  const Case cases[] = {
      {"iso/hevc_hdr10.mp4", QXVIDEOCODEC_HEVC, 352, 288, {11, 9}, true, 25},
      // All four offsets of the window crop the picture, which the sample entry does not say.
      {"iso/hevc_cropped.mp4", QXVIDEOCODEC_HEVC, 328, 276, {82, 69}, true, 25},
      {"iso/mpeg4.mp4", QXVIDEOCODEC_MPEG4, 320, 240, {4, 3}, true, 25},
      {"iso/mpeg2_tff.mp4", QXVIDEOCODEC_MPEG2, 320, 240, {4, 3}, false, 25},
      {"iso/prores.mov", QXVIDEOCODEC_PRORES, 176, 144, {11, 9}, true, 25},
      // Two fields by the "fiel" box.
      {"iso/prores_tff.mov", QXVIDEOCODEC_PRORES, 176, 144, {11, 9}, false, 25},
      {"iso/3gp.3gp", QXVIDEOCODEC_H263, 176, 144, {11, 9}, true, 15},
      {"iso/h264_tff.mp4", QXVIDEOCODEC_H264, 320, 240, {4, 3}, false, 25},
      {"iso/av1.mp4", QXVIDEOCODEC_AV1, 160, 120, {4, 3}, true, 25},
      {"iso/jpeg.mov", QXVIDEOCODEC_JPEG, 160, 120, {4, 3}, true, 25},
      {"iso/png.mov", QXVIDEOCODEC_PNG, 64, 48, {4, 3}, true, 25},
  };
  for (const auto& [name, codec, width, height, aspect, progressive, frameRate] : cases) {
    SCOPED_TRACE(name);
    const auto parsed = ParseMedia(name);
    ASSERT_TRUE(parsed->ok);
    const StreamInfo* video = parsed->Video();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->m_nCodec, codec);
    EXPECT_EQ(video->m_nWidth, width);
    EXPECT_EQ(video->m_nHeight, height);
    EXPECT_EQ(std::pair(video->m_nAspectX, video->m_nAspectY), aspect);
    EXPECT_EQ(video->m_bProgressive, progressive);
    EXPECT_DOUBLE_EQ(video->m_fFrameRate, frameRate);
  }

  // The configuration record of AV1: profile 0 (Main), seq_level_idx 0 (level 2.0), 8 bits.
  const auto av1 = ParseMedia("iso/av1.mp4");
  // The record's profile 0 is reported as 23, not as the raw value.
  EXPECT_EQ(av1->Video()->m_nProfile, 23U);
  // Ten times the level, so index 0, which is level 2.0, becomes 20.
  EXPECT_EQ(av1->Video()->m_nLevel, 20U);
  EXPECT_EQ(av1->Video()->m_colour.m_nBitDepth, 8U);
  // Every JPEG picture is a key picture.
  EXPECT_FLOAT_EQ(ParseMedia("iso/jpeg.mov")->demux.GetMaxKeyFrameInterval(), 0.04F);
}

TEST(M4Demux, ReadsTheHdrFactsOfHevc) {
  const auto parsed = ParseMedia("iso/hevc_hdr10.mp4");
  ASSERT_TRUE(parsed->ok);
  EXPECT_TRUE(parsed->demux.IsHdr());
  // Refers into `parsed`, which has to outlive it. There is no null check, so a file without a
  // video record would break the test here.
  const StreamInfo& video = *parsed->Video();
  EXPECT_EQ(video.m_colour.m_nBitDepth, 10U);
  // Code points shared with the video standards: 9 is BT.2020 for the primaries, 16 is the PQ
  // curve for the transfer.
  EXPECT_EQ(video.m_colour.m_nColourPrimaries, 9U);
  EXPECT_EQ(video.m_colour.m_nTransferCharacteristics, 16U);
  EXPECT_TRUE(video.m_colour.m_hdr.m_bContentLightLevel);
  EXPECT_EQ(video.m_colour.m_hdr.m_nMaxCll, 1000U);
  EXPECT_EQ(video.m_colour.m_hdr.m_nMaxFall, 400U);
  EXPECT_TRUE(video.m_colour.m_hdr.m_bMasteringDisplay);
  // In units of 0.0001 cd/m2, so this is a display of 1000 cd/m2.
  EXPECT_EQ(video.m_colour.m_hdr.m_nMaxLuminance, 10'000'000U);
  EXPECT_GT(video.m_aVps.size(), 4U);
}

TEST(M4Demux, DescribesTheOtherAudio) {
  const auto ac3 = ParseMedia("iso/h264_ac3.mp4");
  ASSERT_NE(ac3->Audio(), nullptr);
  EXPECT_EQ(ac3->Audio()->m_nCodec, QXAUDIOCODEC_AC3);
  // The count includes the low-frequency channel, which has its own flag as well: five full
  // channels and one LFE.
  EXPECT_EQ(ac3->Audio()->m_nChannels, 6U);
  EXPECT_TRUE(ac3->Audio()->m_bLfe);
  // 192 kbit/s divided by 8.
  EXPECT_EQ(ac3->Audio()->m_nBytesPerSec, 24'000U);

  const auto eac3 = ParseMedia("iso/eac3.mp4");
  ASSERT_NE(eac3->Audio(), nullptr);
  EXPECT_EQ(eac3->Audio()->m_nCodec, QXAUDIOCODEC_EAC3);
  EXPECT_EQ(eac3->Audio()->m_nChannels, 6U);
  EXPECT_TRUE(eac3->Audio()->m_bLfe);
  EXPECT_EQ(eac3->Audio()->m_nBytesPerSec, 12'000U);  // The 96 kbit/s that "dec3" states.
  // A file with sound alone gives no video record, not an empty one.
  EXPECT_EQ(eac3->Video(), nullptr);

  // MPEG audio in "mp4a": the header of the first frame is read from the file.
  const auto mp3 = ParseMedia("iso/mp3.mp4");
  ASSERT_NE(mp3->Audio(), nullptr);
  EXPECT_EQ(mp3->Audio()->m_nCodec, QXAUDIOCODEC_MPEG1);
  EXPECT_EQ(mp3->Audio()->m_nChannels, 2U);
  EXPECT_EQ(mp3->Audio()->m_nSampleRate, 48000U);
  EXPECT_EQ(mp3->Audio()->m_nHeaderBitRate, 64000U);
  EXPECT_EQ(mp3->Audio()->m_nBlockAlign, 192U);  // 1152 x 64000 / 8 / 48000 bytes a frame.

  const auto pcm = ParseMedia("iso/pcm.mov");
  ASSERT_NE(pcm->Audio(), nullptr);
  EXPECT_EQ(pcm->Audio()->m_nCodec, QXAUDIOCODEC_PCM_LE);
  EXPECT_EQ(pcm->Audio()->m_nChannels, 1U);
  EXPECT_EQ(pcm->Audio()->m_nSampleRate, 8000U);
  // 8000 samples a second of one channel and two bytes each.
  EXPECT_EQ(pcm->Audio()->m_nBytesPerSec, 16'000U);
}

TEST(M4Demux, DescribesQuickTimeSoundDescriptions) {
  struct Case {
    const char* name;
    QXCODEC codec;
    // For 24-bit PCM the rate is 48,000 x 3 = 144,000 and blockAlign stays 0. For "ima4" a block
    // is one 34-byte packet for each of two channels, 68 bytes, and 48,000 / 64 = 750 blocks a
    // second make 51,000.
    uint32_t channels, bits, bytesPerSec, blockAlign;
  };
  const Case cases[] = {
      // 24-bit samples whose byte order an "enda" box in a "wave" box tells.
      {"iso/in24_le.mov", QXAUDIOCODEC_PCM_LE, 1, 24, 144'000, 0},
      {"iso/in24_be.mov", QXAUDIOCODEC_PCM_BE, 1, 24, 144'000, 0},
      // 34-byte packets of 64 samples a channel.
      {"iso/ima4.mov", QXAUDIOCODEC_IMA4, 2, 4, 51'000, 68},
  };
  for (const auto& [name, codec, channels, bits, bytesPerSec, blockAlign] : cases) {
    SCOPED_TRACE(name);
    const auto parsed = ParseMedia(name);
    ASSERT_TRUE(parsed->ok);
    const StreamInfo* audio = parsed->Audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->m_nCodec, codec);
    EXPECT_EQ(audio->m_nChannels, channels);
    EXPECT_EQ(audio->m_nSampleRate, 48000U);
    EXPECT_EQ(audio->m_nBitsPerSample, bits);
    EXPECT_EQ(audio->m_nBytesPerSec, bytesPerSec);
    EXPECT_EQ(audio->m_nBlockAlign, blockAlign);
  }
}

// The file is a single empty "mdat", well formed but without a movie. Parse must report failure
// and leave no half-filled record in the list.
TEST(M4Demux, RefusesWhatIsNoMovie) {
  const ByteVector mdat{0, 0, 0, 8, 'm', 'd', 'a', 't'};
  // Declared before the stream, so the stream on it is destroyed first.
  const TempFile file(mdat);
  M4Demux demux;
  StreamList streams;
  MSFileInputStream stream(Wide(file.path()));
  EXPECT_FALSE(demux.Parse(stream, &streams, nullptr));
  EXPECT_EQ(streams.GetCount(), 0U);
}

TEST(M4Demux, ConvertsTheCreationTime) {
  // 43,830 days after the start of 1904: 120 years of 365 days and 30 leap days.
  const SYSTEMTIME time = Mp4TimeToSystemTime(3'786'912'000);
  EXPECT_EQ(time.wYear, 2024);
  EXPECT_EQ(time.wMonth, 1);
  EXPECT_EQ(time.wDay, 1);
  // 2,678,400 seconds are the 31 days of January, which leads to the first of February. The rest
  // is 13 hours and 61 seconds, so the minute has to carry: 13:01:01.
  const SYSTEMTIME february = Mp4TimeToSystemTime(2'678'400 + 3600 * 13 + 61);
  EXPECT_EQ(february.wYear, 1904);
  EXPECT_EQ(february.wMonth, 2);
  EXPECT_EQ(february.wDay, 1);
  EXPECT_EQ(february.wHour, 13);
  EXPECT_EQ(february.wMinute, 1);
  EXPECT_EQ(february.wSecond, 1);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(M4Demux, FindsACameraMakersTagsAndKeepsTheCreationTime) {
  const ByteVector jpeg = Hex("FF D8 FF DB 00 43 00 11");
  // Layout of the tag block: the maker's mark at 28, the length of the picture in the last four
  // bytes, 314 to 317, and the picture itself from 318 on.
  ByteVector tags = Fill(318);
  std::memcpy(&tags[28], "OLYM", 4);
  const ByteVector length = U32(jpeg.size());
  // Overwrites four bytes in place, so the block keeps its 318 bytes and the picture appended next
  // lands right behind the length.
  std::copy(length.begin(), length.end(), tags.begin() + 314);
  Append(tags, jpeg);
  // Bytes that do not belong to the picture. They show that the length field, here 8, decides
  // where it ends and not the end of the box.
  Append(tags, Fill(30));
  ByteVector info = Join(U32(1), Text("OLYMPUS DIGITAL CAMERA"), Fill(30));
  // The escape stops after A9 because "i" is no hexadecimal digit, so the type has its four
  // characters.
  const ByteVector udta = Box("udta", Box("\xA9inf", info), Box("TAGS", tags));
  const ByteVector mvhd =
      Box("mvhd", FullBox(), U32(3'786'912'000U), U32(0), U32(1000), U32(1000), Fill(80));
  const ByteVector moov = Box("moov", mvhd, Track(1, "vide", 90000), udta);
  MemoryStream stream(Join(Box("ftyp", Text("mp42"), U32(0)), moov, Box("mdat")));
  M4Demux demux;
  StreamList streams;
  ASSERT_TRUE(demux.Parse(stream, &streams, nullptr));
  EXPECT_TRUE(demux.HasCameraMetadata());
  // Exactly the 8 bytes of the picture, without the header before it or the 30 zeros after it.
  EXPECT_EQ(demux.GetCameraData(), jpeg);
  // The creation time is the first field after version and flags in "mvhd", the same number that
  // the conversion test above uses for the start of 2024.
  EXPECT_EQ(demux.GetCreationTime().wYear, 2024);
  // No sample entry: no video record, but the track is there.
  EXPECT_EQ(streams.GetCount(), 0U);
  bool hasVideo = false;
  // Either result may be left out by passing null. Presence is told apart from description: a
  // track counts here although no stream record could be made for it.
  demux.GetTrackPresence(&hasVideo, nullptr);
  EXPECT_TRUE(hasVideo);
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

TEST(M4Demux, ReadsByteOrderOfPcmAndTheSphericalPoseInDegrees) {
  // "lpcm" of version 2: 48 kHz, 2 channels of 24 bits, big-endian (format flag 0x2).
  const ByteVector lpcm = Box("lpcm", Fill(6), U16(1), U16(2), Fill(6), U16(3), U16(16),
                              U16(0xFFFE), U16(0), U32(0x10000), U32(72), U64(0x40E7700000000000),
                              U32(2), U32(0x7F000000), U32(24), U32(0x2), U32(6), U32(1));
  // The angles are fixed-point numbers with 16 fraction bits, hence the shifts by 16. The second
  // one is negative, so it must be read as signed to come out as -30. The "cbmp" box beside them
  // is what makes the projection a cube map.
  const ByteVector proj =
      Box("proj", Box("prhd", FullBox(), U32(90 << 16), U32(-(30 << 16)), U32(0)),
          Box("cbmp", FullBox(), Fill(8)));
  // The fixed fields of a visual sample entry, 64 x 64 pixels, followed by its child boxes. The
  // layout byte 2 in "st3d" stands for left-right; "sv3d" carries the projection.
  const ByteVector hvc1 =
      Box("hvc1", Fill(6), U16(1), Fill(16), U16(64), U16(64), U32(0x00480000), U32(0x00480000),
          U32(0), U16(1), Fill(32), U16(24), U16(0xFFFF), Box("st3d", FullBox(), U8(2)),
          Box("sv3d", Box("svhd", FullBox(), U8(0)), proj));
  // The third kind of argument to Track puts a sample description into the track; without it, as
  // in the camera test, there is no stream record.
  const ByteVector moov = Box("moov", Track(1, "vide", 90000, Box("stsd", FullBox(), U32(1), hvc1)),
                              Track(2, "soun", 48000, Box("stsd", FullBox(), U32(1), lpcm)));
  MemoryStream stream(Join(moov, Box("mdat")));
  // Used here just to hold demuxer and records; `ok` stays false, since the result of Parse is
  // asserted directly.
  Parsed parsed;
  ASSERT_TRUE(parsed.demux.Parse(stream, &parsed.streams, nullptr));
  const StreamInfo* audio = parsed.Audio();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->m_nCodec, QXAUDIOCODEC_PCM_BE);
  // Comes from the 64-bit floating-point field, where 0x40E7700000000000 is 48000.0. The older
  // 16.16 field holds 0x10000, which would read as a rate of 1.
  EXPECT_EQ(audio->m_nSampleRate, 48000U);
  // 48,000 frames a second of two 3-byte samples, 6 bytes each.
  EXPECT_EQ(audio->m_nBytesPerSec, 288'000U);
  const StreamInfo* video = parsed.Video();
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(video->m_spherical.has_value());
  EXPECT_EQ(video->m_spherical->m_nInitialYaw, 90);
  EXPECT_EQ(video->m_spherical->m_nInitialPitch, -30);
  EXPECT_EQ(video->m_spherical->m_nProjectionType, QXPROJECTION_CUBEMAP);
  EXPECT_EQ(video->m_spherical->m_nStereoMode, QXSTEREOMODE_LEFT_RIGHT);
}

}  // namespace
}  // namespace qx::test
