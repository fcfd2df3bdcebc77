// A time-table store for the tests: a COM class of its own module, registered under the store's
// class id, that records every call and can be told to fail each of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/com.h"

class QXModule;

namespace qx::test {

/// One call that reached the store, by the position of its method.
struct StoreCall {
  uint32_t m_nPosition = 0;  // 7 OpenTable, 8 CloseTable, 33 DeleteEntries, 42 WriteEntry.
  uint32_t m_nTable = 0;
  uint32_t m_nKind = 0;      // 33 and 42.
  uint32_t m_nSize = 0;      // 42: the value's size.
  uint64_t m_nKey = 0;       // 42: the key; 33: the first key.
  uint64_t m_nLastKey = 0;   // 33.
  int64_t m_nValue = 0;      // 42: the value as a little-endian integer.
  uint32_t m_nReserved = 0;  // 7 and 8: the reserved arguments, or-ed together.
};

/// Shared by the store's module and the tests. The tests set the first group before a build and
/// read the rest once the build has called back.
struct StoreJournal {
  static constexpr size_t kCapacity = 4096;

  HRESULT m_createResult = S_OK;
  HRESULT m_openResult = S_OK;
  HRESULT m_closeResult = S_OK;
  HRESULT m_deleteResult = S_OK;
  uint32_t m_nFailingWrite = 0;  // That write (from 1) fails; 0 for none.
  /// Called on each write before it is recorded, on the thread that writes.
  void (*m_pfnOnWrite)(void* context, uint32_t number) = nullptr;
  void* m_pOnWriteContext = nullptr;

  uint32_t m_nCreated = 0;
  std::atomic<int32_t> m_nReferences = 0;
  uint32_t m_nCalls = 0;
  uint32_t m_nWrites = 0;
  StoreCall m_calls[kCapacity];
  WCHAR m_szPath[260] = {};
};

/// Registers the store for as long as it lives, and reads its journal.
class RecordingStore {
 public:
  RecordingStore();
  RecordingStore(const RecordingStore&) = delete;
  RecordingStore& operator=(const RecordingStore&) = delete;
  ~RecordingStore();

  /// The class is registered from construction to destruction, but for this.
  void Unregister() const;

  /// Cleared before each build.
  StoreJournal& Journal() const { return *m_pJournal; }
  void Clear() const;

  std::vector<StoreCall> Calls() const;
  /// The positions of the calls in their order: 7, 42, 42, 8...
  std::vector<uint32_t> Positions() const;

  struct Entry {
    uint64_t key;
    int64_t value;
    bool operator==(const Entry&) const = default;
  };
  /// What the table holds once closed: the writes that no later delete removed.
  std::vector<Entry> Table() const;

 private:
  std::unique_ptr<QXModule> m_module;
  StoreJournal* m_pJournal = nullptr;
};

}  // namespace qx::test
