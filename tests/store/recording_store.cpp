// The recording store's own module: a COM server of one class, independent of the module under
// test. It keeps its journal in memory and stays loaded.
#include "support/recording_store.h"

#include <algorithm>
#include <new>

#include "qx/time_table_store.h"

#ifdef _WIN32
// C linkage keeps the exported names plain, so that they can be looked up by name.
#define STORE_EXPORT extern "C" __declspec(dllexport)
#else
#define STORE_EXPORT extern "C" [[gnu::visibility("default")]]
#endif

namespace qx::test {
namespace {

constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);

// Shared by every Store and the factory: the HRESULT fields steer what calls return, the rest
// records them. No code here clears it, so counts run on from one Store to the next.
StoreJournal g_journal;

// Counts each call, also those beyond kCapacity, which all land in one spare entry. m_nCalls can
// therefore exceed the number of entries kept, and a reader has to stop at kCapacity.
StoreCall& Record(uint32_t position) {
  static StoreCall overflow;
  const uint32_t index = g_journal.m_nCalls++;
  StoreCall& call = index < StoreJournal::kCapacity ? g_journal.m_calls[index] : overflow;
  // Resets the other fields as well, which the spare entry needs when it is used again; WriteEntry
  // ORs its bytes into m_nValue and counts on a fresh one.
  call = StoreCall{.m_nPosition = position};
  return call;
}

class Store final : public ITimeTableStore {
 public:
  // Matches the initial 1 in m_references, so the journal's count falls back by as much once the
  // object is released.
  Store() { ++g_journal.m_nReferences; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_ITimeTableStore) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITimeTableStore*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++g_journal.m_nReferences;
    return static_cast<ULONG>(++m_references);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --g_journal.m_nReferences;
    // The count is kept in a local because m_references is gone after delete this.
    const ULONG left = static_cast<ULONG>(--m_references);
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OpenTable(const WCHAR* mediaPath, uint32_t reserved, uint32_t* table,
                                      uint32_t reserved2) override {
    StoreCall& call = Record(7);
    // Nonzero as soon as either reserved argument is.
    call.m_nReserved = reserved | reserved2;
    std::fill(std::begin(g_journal.m_szPath), std::end(g_journal.m_szPath), WCHAR{0});
    // Stopping one short of the array keeps a final zero, so a long path is cut but still
    // terminated. A null path leaves the field empty.
    for (size_t i = 0; mediaPath && mediaPath[i] && i + 1 < std::size(g_journal.m_szPath); ++i) {
      g_journal.m_szPath[i] = mediaPath[i];
    }
    // The call is already recorded here; on failure *table stays untouched and the entry names no
    // table.
    if (FAILED(g_journal.m_openResult)) return g_journal.m_openResult;
    *table = kTable;
    call.m_nTable = kTable;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CloseTable(uint32_t table, uint32_t reserved) override {
    StoreCall& call = Record(8);
    call.m_nTable = table;
    call.m_nReserved = reserved;
    return g_journal.m_closeResult;
  }

  HRESULT STDMETHODCALLTYPE DeleteEntries(uint32_t table, uint32_t kind, uint64_t firstKey,
                                          uint64_t lastKey) override {
    StoreCall& call = Record(33);
    call.m_nTable = table;
    call.m_nKind = kind;
    call.m_nKey = firstKey;
    call.m_nLastKey = lastKey;
    return g_journal.m_deleteResult;
  }

  HRESULT STDMETHODCALLTYPE WriteEntry(uint32_t table, uint32_t kind, uint64_t key,
                                       uint32_t valueSize, const void* value) override {
    // Writes are numbered from 1. The callback runs before Record, so it sees the raised m_nWrites
    // but no entry for this write yet, and a failing number it sets still applies to this write.
    const uint32_t number = ++g_journal.m_nWrites;
    if (g_journal.m_pfnOnWrite) g_journal.m_pfnOnWrite(g_journal.m_pOnWriteContext, number);
    StoreCall& call = Record(42);
    call.m_nTable = table;
    call.m_nKind = kind;
    call.m_nKey = key;
    call.m_nSize = valueSize;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Puts the first eight bytes together with the lowest first: 34 12 becomes 0x1234. Longer
    // values are cut, though m_nSize keeps the full size, and a size of 0 never reads value.
    for (uint32_t i = 0; i < std::min(valueSize, 8U); ++i) {
      call.m_nValue |= static_cast<int64_t>(uint64_t{bytes[i]} << (8 * i));
    }
    // The failing write is in the journal like any other.
    return number == g_journal.m_nFailingWrite ? E_FAIL : S_OK;
  }

 private:
  static constexpr uint32_t kTable = 0x7AB1E;
  std::atomic<int32_t> m_references = 1;
};

// Exists once as a static object, so its reference counts are constant and nothing deletes it.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return kNoAggregation;
    if (FAILED(g_journal.m_createResult)) return g_journal.m_createResult;
    // A new Store starts with one reference. QueryInterface adds the caller's, and Release drops
    // the first: on success the caller holds the only one, and on an unknown iid the object
    // deletes itself. m_nCreated counts it in both cases.
    auto* store = new (std::nothrow) Store;
    if (!store) return E_OUTOFMEMORY;
    ++g_journal.m_nCreated;
    const HRESULT result = store->QueryInterface(iid, object);
    store->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace
}  // namespace qx::test

STORE_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                         void** object) {
  if (clsid != CLSID_TimeTableStore) {
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return qx::test::g_factory.QueryInterface(iid, object);
}

// S_FALSE tells COM to keep the module loaded, so the journal pointer handed out below stays
// valid.
STORE_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

STORE_EXPORT qx::test::StoreJournal* RecordingStoreJournal() { return &qx::test::g_journal; }
