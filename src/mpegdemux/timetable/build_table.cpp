// The worker's body: the file, read in blocks through a pack scanner, becomes entries of the
// host's store.
#include <array>
#include <memory>

#include "base/file_input_stream.h"
#include "base/read_buffer.h"
#include "mpegdemux/timetable/pack_scanner.h"
#include "mpegdemux/timetable/time_table_builder.h"
#include "platform/handles.h"
#include "probe/probe.h"
#include "qx/time_table_store.h"

namespace qx {
namespace {

constexpr uint32_t kBufferSize = 0x50000;
constexpr uint32_t kBlockSize = 0x10000;
constexpr uint64_t kAllKeys = ~uint64_t{0};
// What stays of an open pack that is dropped: the scanners look at no word in the last 16 bytes
// of their data, so the next pack header may begin there.
constexpr size_t kUnscannedTail = 16;

std::unique_ptr<MpegPackCheck> CreatePackScanner(uint32_t format) {
  switch (format) {
    case QXPROBEFORMAT_MPEG1_PS:
    case QXPROBEFORMAT_VCD: return std::make_unique<Mpeg1PackCheck>();
    case QXPROBEFORMAT_MPEG2_PS:
    case QXPROBEFORMAT_SVCD:
    case QXPROBEFORMAT_DVD_VIDEO:
    case QXPROBEFORMAT_DVD_VR: return std::make_unique<Mpeg2PackCheck>();
    default: return nullptr;  // MPEG-4 video in a program stream has no scanner either.
  }
}

ComPtr<ITimeTableStore> CreateStore() {
  void* object = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TimeTableStore, nullptr, CLSCTX_SERVER, IID_ITimeTableStore,
                              &object))) {
    return nullptr;
  }
  return ComPtr<ITimeTableStore>(static_cast<ITimeTableStore*>(object));
}

bool IsEntry(const PackInfo& pack) {
  return pack.m_bHasPts && pack.m_bKeyPicture && pack.m_rtVideoTime != kNoTime;
}

HRESULT WriteEntry(ITimeTableStore& store, uint32_t table, const PackInfo& pack, int64_t offset) {
  std::array<uint8_t, 8> value{};  // The offset, little-endian.
  for (size_t i = 0; i < value.size(); ++i) {
    value[i] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
  }
  return store.WriteEntry(table, kTimeTableEntryKind, static_cast<uint64_t>(pack.m_rtVideoTime),
                          static_cast<uint32_t>(value.size()), value.data());
}

}  // namespace

QXTTRESULT CTimeTableBuilder::BuildTable() {
  if (m_bDisabled) return QXTTRESULT_STORE_FAILED;
  const ComPtr<ITimeTableStore> store = CreateStore();
  if (!store) return QXTTRESULT_STORE_FAILED;
  uint32_t table = 0;
  if (FAILED(store->OpenTable(m_szPath, 0, &table, 0))) return QXTTRESULT_STORE_FAILED;
  return FillTable(*store, table);
}

QXTTRESULT CTimeTableBuilder::FillTable(ITimeTableStore& store, uint32_t table) {
  std::unique_ptr<MSFileInputStream> stream;
  std::unique_ptr<MpegPackCheck> scanner;
  try {
    stream = std::make_unique<MSFileInputStream>(m_szPath);
    scanner = CreatePackScanner(m_nFormat);
  } catch (const std::bad_alloc&) {
    scanner.reset();
  }
  if (!stream || !scanner) {
    // Nothing was written; the table is closed as it stands.
    store.CloseTable(table, 0);
    return QXTTRESULT_UNSUPPORTED;
  }
  stream->Seek(0);
  scanner->EnableVideoAnalysis(true);

  ScanEnd end = ScanEnd::kFailed;
  try {
    end = ScanFile(*stream, *scanner, store, table);
  } catch (...) {
    end = ScanEnd::kFailed;
  }
  if (end == ScanEnd::kComplete) {
    return SUCCEEDED(store.CloseTable(table, 0)) ? QXTTRESULT_DONE : QXTTRESULT_WRITE_FAILED;
  }
  // No partial table stays behind.
  store.DeleteEntries(table, kTimeTableEntryKind, 0, kAllKeys);
  store.CloseTable(table, 0);
  return QXTTRESULT_WRITE_FAILED;
}

CTimeTableBuilder::ScanEnd CTimeTableBuilder::ScanFile(InputStream& stream, MpegPackCheck& scanner,
                                                       ITimeTableStore& store, uint32_t table) {
  CReadBuffer buffer;
  if (!buffer.Allocate(kBufferSize, kBlockSize)) return ScanEnd::kFailed;
  PackList packs;
  int64_t bytesRead = 0;
  int64_t bytesDone = 0;
  m_nBytesDone = 0;
  for (;;) {
    if (m_bCancel) return ScanEnd::kCancelled;
    if (buffer.GetWritePointer().size() <= kBlockSize) {
      // Only an open pack of 256 KiB and more leaves this little room, and no pack is that long:
      // it is dropped, and the scan goes on at the next pack header.
      const size_t dropped = buffer.GetReadPointer().size() - kUnscannedTail;
      buffer.Consume(dropped);
      bytesDone += static_cast<int64_t>(dropped);
    }
    const size_t size = stream.ReadInto(buffer.GetWritePointer().first(kBlockSize)).size();
    bytesRead += static_cast<int64_t>(size);
    if (size == 0) break;
    if (m_bCancel) return ScanEnd::kCancelled;
    buffer.CommitWrite(size);

    const size_t consumed = scanner.ParsePacks(buffer.GetReadPointer(), &packs, false);
    for (const PackInfo& pack : packs) {
      if (IsEntry(pack) &&
          FAILED(WriteEntry(store, table, pack, bytesDone + int64_t{pack.m_nBufferOffset}))) {
        return ScanEnd::kFailed;
      }
    }
    packs.RemoveAll();
    buffer.Consume(consumed);
    bytesDone += static_cast<int64_t>(consumed);
    m_nBytesDone = bytesDone;
    if (size < kBlockSize) break;
  }
  if (m_bCancel) return ScanEnd::kCancelled;
  // Fewer bytes than the file had when the build started: a read failed, or the file shrank.
  if (bytesRead < m_nFileSize) return ScanEnd::kFailed;
  return ScanEnd::kComplete;
}

}  // namespace qx
