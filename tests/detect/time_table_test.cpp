/*
 * Exercises ITimeTableInfo without ever building a table: Start gets arguments or files that it
 * must refuse, and GetProgress and Stop are called with no build running. Ignore is a callback
 * that does nothing.
 */
#include "support/detector.h"

namespace qx::test {
namespace {

void STDMETHODCALLTYPE Ignore(void*, QXTTRESULT) {}

TEST(TimeTable, StartRefusesWhatCannotHaveATable) {
  const Detector detector;
  const auto table = detector.Query<ITimeTableInfo>(IID_ITimeTableInfo);
  const WideString program = Wide(MediaPath("program/mpeg2.mpg"));
  EXPECT_EQ(table->Start(nullptr, Ignore, nullptr), E_INVALIDARG);
  EXPECT_EQ(table->Start(program.c_str(), nullptr, nullptr), E_INVALIDARG);
  // Windows' MAX_PATH of 260 counts the terminator, so 260 characters are one too many.
  const WideString tooLong(260, QX_WIDE('x'));
  EXPECT_EQ(table->Start(tooLong.c_str(), Ignore, nullptr), E_INVALIDARG);

  const TempFile unknown(AsBytes("no media here"));
  EXPECT_EQ(table->Start(Wide(unknown.path()).c_str(), Ignore, nullptr), E_FAIL);
  EXPECT_EQ(table->Start(Wide(Path(unknown.path()) += "-missing").c_str(), Ignore, nullptr),
            E_FAIL);
  // This file is valid and opens elsewhere as a transport stream; it is refused here for its
  // format.
  EXPECT_EQ(table->Start(Wide(MediaPath("transport/h264_aac.ts")).c_str(), Ignore, nullptr),
            E_FAIL);
}

TEST(TimeTable, ProgressAndStopWithoutABuild) {
  const Detector detector;
  const auto table = detector.Query<ITimeTableInfo>(IID_ITimeTableInfo);
  EXPECT_EQ(table->GetProgress(nullptr), E_INVALIDARG);
  // Starting from 77 proves that GetProgress writes the 0 itself.
  uint32_t percent = 77;
  EXPECT_EQ(table->GetProgress(&percent), S_OK);
  EXPECT_EQ(percent, 0U);
  EXPECT_EQ(table->Stop(), S_OK);
}

}  // namespace
}  // namespace qx::test
