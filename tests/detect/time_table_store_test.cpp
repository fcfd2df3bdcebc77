/*
 * Pins the methods of ITimeTableStore to their slots in the virtual table. Each table method of
 * Store answers with its own slot number, and CallAt calls a slot directly, so a method added or
 * moved in the interface shows up as a wrong number.
 */
#include "qx/time_table_store.h"

namespace qx::test {
namespace {

// A store that tells which method a call reached.
struct Store final : ITimeTableStore {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OpenTable(const WCHAR*, uint32_t, uint32_t*, uint32_t) override {
    return 7;
  }
  HRESULT STDMETHODCALLTYPE CloseTable(uint32_t, uint32_t) override { return 8; }
  HRESULT STDMETHODCALLTYPE DeleteEntries(uint32_t, uint32_t, uint64_t, uint64_t) override {
    return 33;
  }
  HRESULT STDMETHODCALLTYPE WriteEntry(uint32_t, uint32_t, uint64_t, uint32_t,
                                       const void*) override {
    return 42;
  }
};

// The position of a method is all that the store's other side knows of it.
template <class... Args>
HRESULT CallAt(ITimeTableStore& store, int position, Args... args) {
  // Relies on the table pointer being the first word of the object, as COM lays it out.
  void** table = *reinterpret_cast<void***>(&store);
  using Method = HRESULT(STDMETHODCALLTYPE*)(ITimeTableStore*, Args...);
  return reinterpret_cast<Method>(table[position])(&store, args...);
}

TEST(TimeTableStore, MethodsStandAtTheirPositions) {
  Store store;
  uint32_t table = 0;
  const uint64_t value = 0;
  EXPECT_EQ(CallAt(store, 7, static_cast<const WCHAR*>(nullptr), 0U, &table, 0U), 7);
  EXPECT_EQ(CallAt(store, 8, 0U, 0U), 8);
  EXPECT_EQ(CallAt(store, 33, 0U, kTimeTableEntryKind, uint64_t{0}, ~uint64_t{0}), 33);
  EXPECT_EQ(
      CallAt(store, 42, 0U, kTimeTableEntryKind, uint64_t{0}, 8U, static_cast<const void*>(&value)),
      42);
  // Store does not override slot 6, so the interface's own default body has to answer.
  EXPECT_EQ(CallAt(store, 6), E_NOTIMPL);
}

}  // namespace
}  // namespace qx::test
