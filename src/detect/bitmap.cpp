// BMP files from a host's pixel buffer: a BITMAPFILEHEADER, a BITMAPINFOHEADER and the pixels.
#include <array>
#include <cstdlib>

#include "detect/media_detect.h"
#include "platform/guarded.h"
#include "platform/handles.h"
#include "platform/wide_api.h"

namespace qx {
namespace {

constexpr uint32_t kFileHeaderSize = 14, kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr uint32_t kPixelsPerMeter = 100;

using Headers = std::array<uint8_t, kHeadersSize>;

// Stores the lowest byte first: 310 in 4 bytes becomes 0x36, 0x01, 0, 0.
void PutLittleEndian(Headers& headers, size_t offset, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) headers[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The initializer zeroes everything after the two letters, so fields that are not put below are 0.
// The caller has made sure that the sum of headers and image size fits 32 bits.
Headers MakeHeaders(int32_t width, int32_t height, uint16_t bitCount, uint32_t imageSize) {
  Headers headers{'B', 'M'};
  PutLittleEndian(headers, 2, kHeadersSize + imageSize, 4);  // bfSize
  PutLittleEndian(headers, 10, kHeadersSize, 4);             // bfOffBits
  PutLittleEndian(headers, 14, kInfoHeaderSize, 4);          // biSize
  PutLittleEndian(headers, 18, static_cast<uint32_t>(width), 4);
  // The sign of biHeight tells the row order: negative is top row first.
  PutLittleEndian(headers, 22, static_cast<uint32_t>(height), 4);
  PutLittleEndian(headers, 26, 1, 2);  // biPlanes
  PutLittleEndian(headers, 28, bitCount, 2);
  PutLittleEndian(headers, 34, imageSize, 4);  // biSizeImage; biCompression stays BI_RGB
  PutLittleEndian(headers, 38, kPixelsPerMeter, 4);
  PutLittleEndian(headers, 42, kPixelsPerMeter, 4);
  return headers;
}

// A write that succeeds but stores fewer bytes than asked counts as a failure too.
bool WriteAll(HANDLE file, const void* data, uint32_t size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Checks everything before `create` makes the file, so that a bad call touches nothing.
template <class Create>
HRESULT WriteBitmap(const void* pixels, uint16_t bitCount, int32_t width, int32_t height,
                    Create create) {
  if (!pixels || width < 1 || height == 0) return E_INVALIDARG;
  // Worked out in 64 bits: 1920 x 1080 at 24 bits gives 6220800. Widening the height before taking
  // its absolute value keeps INT32_MIN valid, and even the largest width and height at 4 bytes per
  // pixel stay below 2^64.
  const uint64_t imageSize = uint64_t{static_cast<uint32_t>(width)} *
                             static_cast<uint64_t>(std::llabs(height)) * (bitCount / 8U);
  // Keeps bfSize within its 32-bit field and makes the narrowing casts of imageSize below
  // lossless.
  if (imageSize > UINT32_MAX - kHeadersSize) return E_INVALIDARG;
  const Headers headers = MakeHeaders(width, height, bitCount, static_cast<uint32_t>(imageSize));

  // The owner closes the handle on the early returns below.
  UniqueHandle file = OwnHandle(create());
  if (!file) return E_INVALIDARG;
  if (!WriteAll(file.get(), headers.data(), kFileHeaderSize) ||
      !WriteAll(file.get(), headers.data() + kFileHeaderSize, kInfoHeaderSize) ||
      !WriteAll(file.get(), pixels, static_cast<uint32_t>(imageSize))) {
    return E_INVALIDARG;
  }
  // Closed by hand so that a failing close is reported; release() gives up ownership first, or the
  // handle would be closed twice.
  return CloseHandle(file.release()) ? S_OK : E_INVALIDARG;
}

constexpr DWORD kWriteAccess = GENERIC_READ | GENERIC_WRITE;

}  // namespace

HRESULT QXMediaDetect::SaveBitmapEx(const void* pixels, uint32_t pixelFormat, int32_t width,
                                    int32_t height, const WCHAR* path) {
  return Guarded([&] {
    if (!path || pixelFormat > 1) return E_INVALIDARG;
    // Format 0 is 3 bytes per pixel and format 1 is 4; larger values were refused above.
    const uint16_t bitCount = pixelFormat == 0 ? 24 : 32;
    return WriteBitmap(pixels, bitCount, width, height, [&] {
      // CREATE_ALWAYS replaces an existing file, and the share mode of 0 keeps others from opening
      // it until the handle is closed.
      return WideCreateFile(path, kWriteAccess, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    });
  });
}

// Through the signed casts, a width of 0x80000000 or more turns negative and is refused, while
// such a height means top row first: 0xFFFFFE20 is taken as -480.
HRESULT QXMediaDetect::SaveBitmapA(const void* pixels, uint32_t width, uint32_t height,
                                   const char* path) {
  return Guarded([&] {
    if (!path) return E_INVALIDARG;
    // The file holds both as signed numbers.
    return WriteBitmap(pixels, 24, static_cast<int32_t>(width), static_cast<int32_t>(height), [&] {
      return CreateFileA(path, kWriteAccess, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    });
  });
}

}  // namespace qx
