// The time table through ITimeTableInfo, built on the worker thread into the recording store.
#include <algorithm>
#include <optional>
#include <thread>

#include "qx/time_table_store.h"
#include "support/bytes_builder.h"
#include "support/detector.h"
#include "support/recording_store.h"
#include "threads/time_table_support.h"

namespace qx::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr uint32_t kOpen = 7, kClose = 8, kDelete = 33, kWrite = 42;

// The expected positions of a build: Calls({kOpen}, 2, {kClose}) gives 7, 42, 42, 8.
std::vector<uint32_t> Calls(std::initializer_list<uint32_t> head, size_t writes,
                            std::initializer_list<uint32_t> tail) {
  std::vector<uint32_t> calls(head);
  calls.insert(calls.end(), writes, kWrite);
  calls.insert(calls.end(), tail);
  return calls;
}

// Each test gets a newly registered store with a cleared journal, a closed gate and one detector.
// m_outcomes serves builds whose callback may come after the call that started them has returned.
class TimeTable : public testing::Test {
 protected:
  // Each call queries a new reference, which a caller's temporary drops at the end of its
  // statement. It is m_detector that keeps the object alive between calls.
  ComPtr<ITimeTableInfo> Table() const {
    return m_detector->Query<ITimeTableInfo>(IID_ITimeTableInfo);
  }

  HRESULT Start(const Path& path) {
    return Table()->Start(Wide(path).c_str(), &Outcomes::Record, &m_outcomes);
  }

  /// Builds the table of `path` and answers the result of its one callback.
  std::optional<QXTTRESULT> Build(const Path& path) {
    Outcomes outcomes;
    if (Table()->Start(Wide(path).c_str(), &Outcomes::Record, &outcomes) != S_OK) return {};
    const auto results = outcomes.WaitFor();
    // Nothing is also the answer when no callback came before WaitFor gave up.
    if (results.size() != 1) return {};
    return results[0];
  }

  // Starts a build of `path` and holds it at its first write, runs `host` on a thread of its own
  // meanwhile, then lets the build go on.
  template <class Host>
  void WhileTheFirstWriteWaits(const Path& path, Host host) {
    // The hook must be in the journal before Start, as the worker may reach its first write at
    // once.
    m_store.Journal().m_pfnOnWrite = &WriteGate::Hold;
    m_store.Journal().m_pOnWriteContext = &m_gate;
    ASSERT_EQ(Start(path), S_OK);
    m_gate.WaitUntilReached();
    // The host needs its own thread: its call blocks until the worker has finished, and the worker
    // waits at the gate that only this thread opens. Run here, the two would wait for each other.
    std::thread hostThread(host);
    // The host has set the cancel flag long before, and then waits for the worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_gate.Open();
    hostThread.join();
  }

  // The object goes first, and with it its worker, which calls back into the outcomes.
  RecordingStore m_store;
  // Once open, the gate stays open. A second build in the same test calls Hold at its own first
  // write and passes straight through.
  WriteGate m_gate;
  Outcomes m_outcomes;
  std::unique_ptr<Detector> m_detector = std::make_unique<Detector>();
};

// Three copies of a real file: several blocks, six key packs.
const ByteVector& LongStream() {
  static const ByteVector file = [] {
    const ByteVector one = LoadMedia("program/mpeg2.mpg");
    return Join(one, one, one);
  }();
  return file;
}

bool IsPackAt(Bytes file, int64_t offset) {
  // The sign is checked before the cast, which would turn a negative offset into a huge one. 0x1BA
  // is the start code of a pack header, 00 00 01 BA.
  return offset >= 0 && U32At(Tail(file, static_cast<size_t>(offset)), 0) == 0x1BA;
}

TEST_F(TimeTable, WritesTheKeyPacksOfProgramStreams) {
  struct Case {
    const char* file;
    // In units of 100 ns: the 40 ms between pictures below are 400'000, and the 25th key is 24 *
    // 400'000 = 9'600'000.
    std::vector<uint64_t> keys;  // Empty: only checked to begin at 0.
  };
  const Case kCases[] = {
      // Groups of 12 pictures at 29.97 fps; the second begins behind a B picture in its packet.
      {"program/mpeg2.mpg", {0, 8'008'000}},
      // A picture every 40 ms, each a key picture: one sequence header begins in the packet
      // before the pack of its picture.
      {"program/key_split.vob",
       {0,         400'000,   800'000,   1'200'000, 1'600'000, 2'000'000, 2'400'000,
        2'800'000, 3'200'000, 3'600'000, 4'000'000, 4'400'000, 4'800'000, 5'200'000,
        5'600'000, 6'000'000, 6'400'000, 6'800'000, 7'200'000, 7'600'000, 8'000'000,
        8'400'000, 8'800'000, 9'200'000, 9'600'000}},
      {"program/mpeg1.mpg", {}},
      {"program/vcd.mpg", {}},
      {"program/svcd.mpg", {}},
      {"program/dvd_ac3_tff.vob", {}},
      {"program/dvd_lpcm_bff.vob", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // Without this the calls of the file before would count towards this one.
    m_store.Clear();
    m_detector = std::make_unique<Detector>();
    Outcomes outcomes;
    const WideString path = Wide(MediaPath(c.file));
    ASSERT_EQ(Table()->Start(path.c_str(), &Outcomes::Record, &outcomes), S_OK);
    EXPECT_THAT(outcomes.WaitFor(), ElementsAre(QXTTRESULT_DONE));

    // The journal's records have no lock of their own. They can be read here because the callback
    // has come, and the builder calls back only after it has closed the table.
    const auto table = m_store.Table();
    ASSERT_FALSE(table.empty());
    // The number of writes is taken from the table itself, so this checks their place: one open,
    // then nothing but writes, then one close, and no delete.
    EXPECT_THAT(m_store.Positions(), ElementsAreArray(Calls({kOpen}, table.size(), {kClose})));
    EXPECT_EQ(WideString(m_store.Journal().m_szPath), path);
    const ByteVector file = LoadMedia(c.file);
    std::vector<uint64_t> keys;
    for (const auto& entry : table) {
      // The value of an entry is the byte offset of its pack in the file.
      EXPECT_TRUE(IsPackAt(file, entry.value)) << entry.value;
      keys.push_back(entry.key);
    }
    if (!c.keys.empty()) {
      EXPECT_EQ(keys, c.keys);
    }
    EXPECT_EQ(keys[0], 0U);
    for (const StoreCall& call : m_store.Calls()) {
      // One table id must serve the whole build, from the open to the close.
      EXPECT_EQ(call.m_nTable, m_store.Calls()[0].m_nTable);
      EXPECT_EQ(call.m_nReserved, 0U);
      if (call.m_nPosition == kWrite) {
        EXPECT_EQ(call.m_nKind, kTimeTableEntryKind);
        EXPECT_EQ(call.m_nSize, 8U);
      }
    }
    // The builder must have released the store before it called back.
    EXPECT_EQ(m_store.Journal().m_nReferences, 0);
    // The last pack gives no entry and is never let go of.
    uint32_t percent = 100;
    EXPECT_EQ(Table()->GetProgress(&percent), S_OK);
    EXPECT_GE(percent, 80U);
    EXPECT_LT(percent, 100U);
  }
}

// The table is opened and closed again even though the format yields no entries. With nothing
// written there is nothing to delete, so no delete may appear. All three files go through the same
// detector, which also shows that an object can build again after such a result.
TEST_F(TimeTable, ClosesTheEmptyTableOfAFormatWithoutPacks) {
  for (const char* file : {"matroska/mpeg2_mp3.mkv", "program/mpeg4.mpg", "iso/h264_aac.mp4"}) {
    SCOPED_TRACE(file);
    m_store.Clear();
    Outcomes outcomes;
    ASSERT_EQ(Table()->Start(Wide(MediaPath(file)).c_str(), &Outcomes::Record, &outcomes), S_OK);
    EXPECT_THAT(outcomes.WaitFor(), ElementsAre(QXTTRESULT_UNSUPPORTED));
    EXPECT_THAT(m_store.Positions(), ElementsAre(kOpen, kClose));
    EXPECT_EQ(m_store.Journal().m_nReferences, 0);
  }
}

// Each case makes one or two of the store's methods fail and names the calls that must still come.
// Once a write has failed, the builder writes no more, deletes the whole key range and closes the
// table. Before the table is open there is nothing to undo, so a failed creation or open ends the
// build there.
TEST_F(TimeTable, EachFailureOfTheStoreLeavesNoPartialTable) {
  struct Case {
    const char* name;
    void (*fail)(StoreJournal&);
    QXTTRESULT result;
    std::vector<uint32_t> calls;
  };
  const Case kCases[] = {
      {"no store",
       [](StoreJournal& j) { j.m_createResult = E_OUTOFMEMORY; },
       QXTTRESULT_STORE_FAILED,
       {}},
      {"no table",
       [](StoreJournal& j) { j.m_openResult = E_FAIL; },
       QXTTRESULT_STORE_FAILED,
       {kOpen}},
      {"first write",
       [](StoreJournal& j) { j.m_nFailingWrite = 1; },
       QXTTRESULT_WRITE_FAILED,
       {kOpen, kWrite, kDelete, kClose}},
      {"later write",
       [](StoreJournal& j) { j.m_nFailingWrite = 2; },
       QXTTRESULT_WRITE_FAILED,
       {kOpen, kWrite, kWrite, kDelete, kClose}},
      {"write and delete",
       [](StoreJournal& j) {
         j.m_nFailingWrite = 1;
         // The close must follow even when the clean-up itself fails.
         j.m_deleteResult = E_FAIL;
       },
       QXTTRESULT_WRITE_FAILED,
       {kOpen, kWrite, kDelete, kClose}},
      {"close",
       [](StoreJournal& j) { j.m_closeResult = E_FAIL; },
       QXTTRESULT_WRITE_FAILED,
       {kOpen, kWrite, kWrite, kClose}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_store.Clear();
    // After Clear, which would reset the failure to S_OK again.
    c.fail(m_store.Journal());
    Outcomes outcomes;
    ASSERT_EQ(
        Table()->Start(Wide(MediaPath("program/mpeg2.mpg")).c_str(), &Outcomes::Record, &outcomes),
        S_OK);
    EXPECT_THAT(outcomes.WaitFor(), ElementsAre(c.result));
    EXPECT_THAT(m_store.Positions(), ElementsAreArray(c.calls));
    // A failing close comes after the last write and gets no delete, so its writes remain in the
    // journal; Table() is therefore checked only where a delete is expected.
    if (std::ranges::count(c.calls, kDelete) != 0) {
      EXPECT_THAT(m_store.Table(), IsEmpty());
      // The delete stands just before the close, which is the last call. The record is copied, as
      // the vector that Calls() answers is a temporary.
      const StoreCall remove = m_store.Calls().end()[-2];
      EXPECT_EQ(remove.m_nKind, kTimeTableEntryKind);
      EXPECT_EQ(remove.m_nKey, 0U);
      // From 0 to the largest key, so that the delete covers every entry without the builder
      // having to remember which keys it wrote.
      EXPECT_EQ(remove.m_nLastKey, ~uint64_t{0});
    }
    EXPECT_EQ(m_store.Journal().m_nReferences, 0);
  }
}

TEST_F(TimeTable, WithoutARegisteredStoreOrWhenDisabledTheStoreFails) {
  // The store is still registered here, so a count of 0 created objects shows that the parameter
  // alone keeps the builder from asking for it.
  m_detector->Set(QXMDPARAM_DISABLE_TIME_TABLE, uint8_t{1});
  EXPECT_EQ(Build(MediaPath("program/mpeg2.mpg")), QXTTRESULT_STORE_FAILED);
  EXPECT_EQ(m_store.Journal().m_nCreated, 0U);

  // A new object, without the parameter. With the old one, the second half would pass for the
  // reason of the first.
  m_detector = std::make_unique<Detector>();
  m_store.Unregister();
  EXPECT_EQ(Build(MediaPath("program/mpeg2.mpg")), QXTTRESULT_STORE_FAILED);
  EXPECT_EQ(m_store.Journal().m_nCreated, 0U);
}

TEST_F(TimeTable, AFileThatCannotBeReadWholeLeavesNoTable) {
#ifdef _WIN32
  GTEST_SKIP() << "the file is open without write sharing";
#else
  const TempFile file(LongStream());
  struct Cut {
    const Path* path;
    static void Shorten(void* context, uint32_t number) {
      // Runs on the thread that writes, in the middle of the build: the file shrinks to 100'000
      // bytes after the builder has begun to read it. Later writes leave it alone.
      if (number == 1) std::filesystem::resize_file(*static_cast<Cut*>(context)->path, 100'000);
    }
  } cut{&file.path()};
  m_store.Journal().m_pfnOnWrite = &Cut::Shorten;
  m_store.Journal().m_pOnWriteContext = &cut;
  EXPECT_EQ(Build(file.path()), QXTTRESULT_WRITE_FAILED);
  EXPECT_EQ(m_store.Positions().end()[-2], kDelete);
  EXPECT_THAT(m_store.Table(), IsEmpty());
#endif
}

TEST_F(TimeTable, GoesOnAfterAPackThatTheBufferCannotHold) {
  // A pack header, then 300 KB without one: no pack is that long.
  const ByteVector one = LoadMedia("program/mpeg2.mpg");
  // The header takes 14 bytes, so the false pack is 300'014 bytes long.
  const ByteVector overlong = Join(Hex("000001BA 440004000401 0189C3 F8"), Fill(300'000, 0x55));
  const TempFile file(Join(one, overlong, one));
  EXPECT_EQ(Build(file.path()), QXTTRESULT_DONE);
  const auto table = m_store.Table();
  // Two entries from each copy of the file; the false pack adds none.
  ASSERT_EQ(table.size(), 4U);
  const ByteVector content = LoadFile(file.path());
  for (const auto& entry : table) EXPECT_TRUE(IsPackAt(content, entry.value)) << entry.value;
  // The third entry must lie in the second copy, which shows that the build found its way back to
  // real packs behind the gap.
  EXPECT_GE(table[2].value, static_cast<int64_t>(one.size() + overlong.size()));
}

TEST_F(TimeTable, StopDuringABuildLeavesNoTable) {
  const TempFile file(LongStream());
  WhileTheFirstWriteWaits(file.path(), [&] { EXPECT_EQ(Table()->Stop(), S_OK); });
  // Stop has waited for the callback.
  EXPECT_THAT(m_outcomes.SoFar(), ElementsAre(QXTTRESULT_WRITE_FAILED));
  // The delete comes just before the final close.
  EXPECT_EQ(m_store.Positions().end()[-2], kDelete);
  EXPECT_THAT(m_store.Table(), IsEmpty());
  EXPECT_EQ(m_store.Journal().m_nReferences, 0);
}

TEST_F(TimeTable, ReleaseDuringABuildWaitsForItAndLeavesNoTable) {
  const TempFile file(LongStream());
  // This drops the last reference while the worker is held at its write, so the release has to
  // stop the build and wait for it. The result is read below without waiting, which holds only if
  // the callback came before reset() returned.
  WhileTheFirstWriteWaits(file.path(), [&] { m_detector.reset(); });
  EXPECT_THAT(m_outcomes.SoFar(), ElementsAre(QXTTRESULT_WRITE_FAILED));
  EXPECT_THAT(m_store.Table(), IsEmpty());
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(TimeTable, StartWhileABuildRunsStopsItFirst) {
  const TempFile file(LongStream());
  // Separate outcomes for the second build, so that each result can be matched to its own Start.
  Outcomes second;
  WhileTheFirstWriteWaits(file.path(), [&] {
    EXPECT_EQ(
        Table()->Start(Wide(MediaPath("program/mpeg2.mpg")).c_str(), &Outcomes::Record, &second),
        S_OK);
  });
  EXPECT_THAT(m_outcomes.SoFar(), ElementsAre(QXTTRESULT_WRITE_FAILED));
  // The first result needs no wait, as Start returned only after that build had ended. The second
  // build may still be running and has to be waited for before the journal is read.
  EXPECT_THAT(second.WaitFor(), ElementsAre(QXTTRESULT_DONE));
  // The first build writes what the block that it was in holds, and then deletes it.
  const auto calls = m_store.Positions();
  // Both builds record into one journal; the first close marks where the calls of the first build
  // end.
  const auto firstEnd = std::ranges::find(calls, kClose) + 1;
  // At least an open, a write, the delete and the close.
  ASSERT_GE(firstEnd - calls.begin(), 4);
  EXPECT_THAT(std::vector(firstEnd - 2, firstEnd), ElementsAre(kDelete, kClose));
  EXPECT_THAT(std::vector(firstEnd, calls.end()), ElementsAre(kOpen, kWrite, kWrite, kClose));
  // The delete of the first build comes before the writes of the second, so only the latter's two
  // entries remain.
  EXPECT_EQ(m_store.Table().size(), 2U);
}

// A host that calls back into the object from inside its callback.
struct Reentrant {
  enum Action { kStop, kStart, kRelease } action;
  ITimeTableInfo* table = nullptr;
  const WideString* path = nullptr;
  Outcomes outcomes;
  // Starts as a failure, so that a call that was never made cannot pass for S_OK.
  HRESULT answer = E_NOTIMPL;
  HRESULT unloadWhileRunning = E_NOTIMPL;

  // Runs on the worker's thread. Stop, Start and Release otherwise wait for the running callback
  // to return; called from here, they would wait for themselves, so the object has to notice this
  // and go on.
  static void STDMETHODCALLTYPE Call(void* context, QXTTRESULT result) {
    auto& self = *static_cast<Reentrant*>(context);
    switch (self.action) {
      case kStop: self.answer = self.table->Stop(); break;
      case kStart:
        // The next build calls back the plain way.
        self.answer = self.table->Start(self.path->c_str(), &Outcomes::Record, &self.outcomes);
        break;
      case kRelease:
        self.table->Release();
        self.table = nullptr;
        // The worker still runs: it is inside this call.
        self.unloadWhileRunning = DllCanUnloadNow();
        break;
    }
    // Comes last: it wakes the test, which then reads `answer` and `unloadWhileRunning`. The lock
    // inside Add makes sure that it sees them as set above.
    self.outcomes.Add(result);
  }
};

TEST_F(TimeTable, StopStartAndReleaseFromInsideTheCallback) {
  const WideString path = Wide(MediaPath("program/mpeg2.mpg"));
  {
    // release() hands the reference over to the raw pointer, so each block has to give it back by
    // hand, or leave that to the callback.
    Reentrant host{Reentrant::kStop, Table().release()};
    ASSERT_EQ(host.table->Start(path.c_str(), &Reentrant::Call, &host), S_OK);
    EXPECT_THAT(host.outcomes.WaitFor(), ElementsAre(QXTTRESULT_DONE));
    EXPECT_EQ(host.answer, S_OK);
    EXPECT_EQ(host.table->Stop(), S_OK);
    host.table->Release();
  }
  {
    Reentrant host{Reentrant::kStart, Table().release(), &path};
    ASSERT_EQ(host.table->Start(path.c_str(), &Reentrant::Call, &host), S_OK);
    // Two results: one added by Call itself, the other by Outcomes::Record for the build that was
    // started inside it.
    EXPECT_THAT(host.outcomes.WaitFor(2), ElementsAre(QXTTRESULT_DONE, QXTTRESULT_DONE));
    EXPECT_EQ(host.answer, S_OK);
    host.table->Release();
  }
  {
    Reentrant host{Reentrant::kRelease, Table().release()};
    m_detector.reset();  // The callback holds the last reference.
    ASSERT_EQ(host.table->Start(path.c_str(), &Reentrant::Call, &host), S_OK);
    EXPECT_THAT(host.outcomes.WaitFor(), ElementsAre(QXTTRESULT_DONE));
    // The object has lost its last reference by then, but its worker is still running code of the
    // module, which must not be unloaded under it.
    EXPECT_EQ(host.unloadWhileRunning, S_FALSE);
  }
  // The worker ends after its callback has returned.
  for (int i = 0; i < 500 && DllCanUnloadNow() != S_OK; ++i) {
    // At most 500 rounds of 10 ms, so five seconds. Polling is needed as no object is left whose
    // Stop or Release could wait for the worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qx::test
