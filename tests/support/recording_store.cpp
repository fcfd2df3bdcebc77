/*
 * Registers the store's module under the time-table class id, loads that same module to reach its
 * journal, and reads the journal back as calls, positions or a final table. The journal lives in
 * the module, so the constructor has to load the module and find the journal before Clear can run.
 */
#include "support/recording_store.h"

#include <stdexcept>

#include "platform/access_reg.h"
#include "platform/wide_string.h"
#include "qx/module.h"
#include "qx/time_table_store.h"
#include "support/files.h"

namespace qx::test {
namespace {

std::string ClassKey() {
  const WideString clsid = FormatGuid(CLSID_TimeTableStore);
  return "CLSID\\" + std::string(clsid.begin(), clsid.end());
}

}  // namespace

RecordingStore::RecordingStore() {
  const Path path = QX_RECORDING_STORE_PATH;
  const std::string server = ClassKey() + "\\InprocServer32";
  if (!AccessReg::CreateKey(HKEY_CLASSES_ROOT, server.c_str())) {
    throw std::runtime_error("cannot register the store");
  }
  AccessReg key(HKEY_CLASSES_ROOT, server.c_str());
  key.SetString(nullptr, path.string());
  key.SetString("ThreadingModel", "Both");

  // The module that the builder's CoCreateInstance loads, by the same path.
  m_module = std::make_unique<QXModule>(path.string().c_str());
  const auto find = m_module->Find<StoreJournal*()>("RecordingStoreJournal");
  if (!find) throw std::runtime_error("cannot load the store");
  m_pJournal = find();
  Clear();
}

RecordingStore::~RecordingStore() { Unregister(); }

void RecordingStore::Unregister() const {
  // The result is ignored, so the destructor may repeat this after a test has already called
  // Unregister.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(ClassKey()).c_str());
}

// The reference count is left alone, as it belongs to objects that may still live. Old records
// stay in m_calls too, but with m_nCalls at 0 none of them is read.
void RecordingStore::Clear() const {
  StoreJournal& journal = Journal();
  journal.m_createResult = journal.m_openResult = journal.m_closeResult = S_OK;
  journal.m_deleteResult = S_OK;
  journal.m_nFailingWrite = 0;
  journal.m_pfnOnWrite = nullptr;
  journal.m_pOnWriteContext = nullptr;
  journal.m_nCreated = 0;
  journal.m_nCalls = 0;
  journal.m_nWrites = 0;
  std::fill(std::begin(journal.m_szPath), std::end(journal.m_szPath), WCHAR{0});
}

std::vector<StoreCall> RecordingStore::Calls() const {
  const StoreJournal& journal = Journal();
  // The counter is not trusted to stay within the array: a count of 5000 would still read 4096
  // records.
  const size_t count = std::min<size_t>(journal.m_nCalls, StoreJournal::kCapacity);
  return {journal.m_calls, journal.m_calls + count};
}

std::vector<uint32_t> RecordingStore::Positions() const {
  std::vector<uint32_t> positions;
  for (const StoreCall& call : Calls()) positions.push_back(call.m_nPosition);
  return positions;
}

std::vector<RecordingStore::Entry> RecordingStore::Table() const {
  std::vector<Entry> entries;
  for (const StoreCall& call : Calls()) {
    // The calls are replayed in order, so a delete takes out only entries written before it, both
    // ends of its range included. The journal holds calls and not their results: a write or delete
    // that the store answered with a failure counts here like any other.
    if (call.m_nPosition == 42) entries.push_back({call.m_nKey, call.m_nValue});
    if (call.m_nPosition == 33) {
      std::erase_if(entries, [&](const Entry& entry) {
        return entry.key >= call.m_nKey && entry.key <= call.m_nLastKey;
      });
    }
  }
  return entries;
}

}  // namespace qx::test
