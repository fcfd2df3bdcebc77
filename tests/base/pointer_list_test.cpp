#include "base/pointer_list.h"

#include <string>

namespace qx::test {
namespace {

TEST(PointerList, IndexesCountFromTheOldest) {
  CPointerList<std::string> list;
  for (const char* name : {"A", "B", "C"}) list.AddHead(name);
  ASSERT_EQ(list.GetCount(), 3U);
  EXPECT_EQ(*list.GetAt(0), "A");
  EXPECT_EQ(*list.GetAt(2), "C");
  EXPECT_EQ(list.GetAt(3), nullptr);

  // Consumed in insertion order, as the time-table worker does.
  std::string taken;
  while (list.GetCount() > 0) {
    taken += *list.GetAt(0);
    list.RemoveTail();
  }
  EXPECT_EQ(taken, "ABC");
  EXPECT_EQ(list.GetAt(0), nullptr);
  list.RemoveTail();  // Nothing to remove.
  EXPECT_EQ(list.GetCount(), 0U);

  // After a removal the list goes on as before.
  list.AddHead("D");
  list.AddHead("E");
  list.RemoveTail();
  list.AddHead("F");
  EXPECT_EQ(*list.GetAt(0), "E");
  EXPECT_EQ(*list.GetAt(1), "F");
  EXPECT_EQ(list.end() - list.begin(), 2);
}

}  // namespace
}  // namespace qx::test
