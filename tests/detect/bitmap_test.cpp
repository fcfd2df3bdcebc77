/*
 * Saves bitmaps through the detector and reads the files back, and asks for the protection answers
 * about a file on disk. The pixel tests load the saved file whole and pick header fields at fixed
 * offsets with the little-endian readers. The refusal test starts from a file that holds "keep",
 * so a target opened for writing before the arguments are checked would show as lost text. The
 * protection test depends on whether the path exists, not on what the file holds.
 */
#include "base/bytes.h"
#include "support/detector.h"

namespace qx::test {
namespace {

// The top byte is cast before its shift because a promoted int of 0x80 or more, moved up by 24,
// would reach the sign bit. The caller makes sure that four bytes follow the offset.
uint32_t U32Le(Bytes data, size_t offset) {
  return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
         static_cast<uint32_t>(data[offset + 3]) << 24;
}

uint16_t U16Le(Bytes data, size_t offset) {
  return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

TEST(SaveBitmap, WritesHeadersAndPixelsAsTheyAre) {
  struct Case {
    uint32_t pixelFormat;
    int32_t width, height;
    uint16_t bitCount;
    uint32_t imageSize;
  };
  // Format 1 takes 4 bytes per pixel, so 2 x 2 gives 16; format 0 takes 3, so 4 x 3 gives 36. A
  // row of four 24-bit pixels is 12 bytes, already a multiple of four, so BMP row padding plays no
  // part.
  const Case kCases[] = {
      {1, 2, 2, 32, 16},
      {0, 4, 3, 24, 36},
      // Top row first: the size comes from the height without its sign.
      {0, 4, -3, 24, 36},
  };
  const Detector detector;
  for (const Case& c : kCases) {
    ByteVector pixels(c.imageSize);
    // Counting up from 1 gives each byte its own value, so swapped colour channels or reversed
    // rows would fail the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
    const TempFile file;
    ASSERT_EQ(detector->SaveBitmapEx(pixels.data(), c.pixelFormat, c.width, c.height,
                                     Wide(file.path()).c_str()),
              S_OK);
    const ByteVector written = LoadFile(file.path());
    // A 14-byte file header and a 40-byte info header make 54. This has to stop the test on
    // failure, since the reads below use fixed offsets.
    ASSERT_EQ(written.size(), 54 + c.imageSize);
    EXPECT_EQ(AsText(Head(written, 2)), "BM");
    EXPECT_EQ(U32Le(written, 2), written.size());
    EXPECT_EQ(U32Le(written, 10), 54U);
    EXPECT_EQ(U32Le(written, 14), 40U);
    EXPECT_EQ(static_cast<int32_t>(U32Le(written, 18)), c.width);
    // The height keeps its sign: -3 is stored as -3, which tells a BMP reader that the top row
    // comes first, so the pixels need no reordering.
    EXPECT_EQ(static_cast<int32_t>(U32Le(written, 22)), c.height);
    EXPECT_EQ(U16Le(written, 26), 1);
    EXPECT_EQ(U16Le(written, 28), c.bitCount);
    EXPECT_EQ(U32Le(written, 30), 0U);
    EXPECT_EQ(U32Le(written, 34), c.imageSize);
    EXPECT_EQ(U32Le(written, 38), 100U);
    EXPECT_EQ(U32Le(written, 42), 100U);
    EXPECT_EQ(ToVector(Tail(written, 54)), pixels);
  }
}

// This form takes no pixel format. Four pixels of 3 bytes make 12, and with the 54 header bytes
// the file is 66 long.
TEST(SaveBitmap, AnsiFormIs24Bits) {
  const Detector detector;
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const TempFile file;
  ASSERT_EQ(detector->SaveBitmapA(pixels, 4, 1, file.path().string().c_str()), S_OK);
  const ByteVector written = LoadFile(file.path());
  ASSERT_EQ(written.size(), 66U);
  EXPECT_EQ(U16Le(written, 28), 24);
}

TEST(SaveBitmap, BadArgumentsTouchNoFile) {
  const Detector detector;
  const uint8_t pixels[64]{};
  const TempFile file(AsBytes("keep"));
  const WideString path = Wide(file.path());
  struct Case {
    const char* name;
    const void* pixels;
    uint32_t pixelFormat;
    int32_t width, height;
  };
  // 0x10000 x 0x4000 pixels of 4 bytes are exactly 2^32, one more than a 32-bit size field can
  // hold. INT32_MIN has no positive counterpart in 32 bits. The buffer has just 64 bytes, so these
  // sizes must be refused before pixels are read.
  const Case kCases[] = {
      {"no pixels", nullptr, 0, 2, 2},
      {"unknown pixel format", pixels, 2, 2, 2},
      {"no width", pixels, 0, 0, 2},
      {"negative width", pixels, 0, -2, 2},
      {"no height", pixels, 0, 2, 0},
      {"beyond 4 GiB", pixels, 1, 0x10000, 0x4000},
      {"beyond 4 GiB, top row first", pixels, 0, INT32_MAX, INT32_MIN},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(detector->SaveBitmapEx(c.pixels, c.pixelFormat, c.width, c.height, path.c_str()),
              E_INVALIDARG)
        << c.name;
    EXPECT_EQ(AsText(LoadFile(file.path())), "keep") << c.name;
  }
  EXPECT_EQ(detector->SaveBitmapEx(pixels, 0, 2, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(detector->SaveBitmapA(pixels, 0x80000000, 1, file.path().string().c_str()),
            E_INVALIDARG);
  EXPECT_EQ(detector->SaveBitmapA(pixels, 1, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(AsText(LoadFile(file.path())), "keep");
}

// The 12 bytes fit a 4 x 1 image at 24 bits, which leaves the path as the reason for the refusal.
TEST(SaveBitmap, AFolderThatIsNotThereFails) {
  const Detector detector;
  const uint8_t pixels[12]{};
  const auto path = std::filesystem::temp_directory_path() / "qx-no-such-folder" / "a.bmp";
  EXPECT_EQ(detector->SaveBitmapA(pixels, 4, 1, path.string().c_str()), E_INVALIDARG);
  EXPECT_EQ(detector->SaveBitmapEx(pixels, 0, 4, 1, Wide(path).c_str()), E_INVALIDARG);
}

TEST(ProtectInfo, FixedAnswersForAFileThatExists) {
  const Detector detector;
  const auto protect = detector.Query<IGetProtectInfo>(IID_IGetProtectInfo);
  const TempFile file(AsBytes("anything"));
  const WideString wide = Wide(file.path());
  const std::string ansi = file.path().string();
  // 9 is not among the expected answers, so a result that was left unwritten shows up.
  uint32_t a = 9, b = 9;
  ASSERT_EQ(protect->GetProtectInfo(wide.c_str(), &a, &b), S_OK);
  EXPECT_EQ(std::pair(a, b), std::pair(0U, 1U));
  ASSERT_EQ(protect->GetProtectInfo2(wide.c_str(), &a, &b), S_OK);
  EXPECT_EQ(std::pair(a, b), std::pair(0U, 0U));
  // Both were written by the wide calls; resetting them proves that the ANSI call writes its own
  // results.
  a = b = 9;
  ASSERT_EQ(protect->GetProtectInfoA(ansi.c_str(), &a, &b), S_OK);
  EXPECT_EQ(std::pair(a, b), std::pair(0U, 1U));
  ASSERT_EQ(protect->GetProtectInfo2A(ansi.c_str(), &a, &b), S_OK);
  EXPECT_EQ(std::pair(a, b), std::pair(0U, 0U));

  const WideString missing = wide + QX_WIDE("-missing");
  EXPECT_EQ(protect->GetProtectInfo(missing.c_str(), &a, &b), E_INVALIDARG);
  EXPECT_EQ(protect->GetProtectInfo2A((ansi + "-missing").c_str(), &a, &b), E_INVALIDARG);
  EXPECT_EQ(protect->GetProtectInfo(wide.c_str(), nullptr, &b), E_INVALIDARG);
  EXPECT_EQ(protect->GetProtectInfo2(wide.c_str(), &a, nullptr), E_INVALIDARG);
  EXPECT_EQ(protect->GetProtectInfoA(nullptr, &a, &b), E_INVALIDARG);
  EXPECT_EQ(protect->GetProtectInfoA(std::string(300, 'x').c_str(), &a, &b), E_INVALIDARG);
}

}  // namespace
}  // namespace qx::test
