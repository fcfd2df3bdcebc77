// Feeds a parser every beginning of a header, each in a buffer of its own exact size, so that the
// sanitizers see any read beyond the end.
#pragma once

#include <cstddef>

#include "base/bytes.h"

namespace qx::test {

template <class Parse>
void ForEveryPrefix(Bytes whole, Parse parse) {
  for (size_t size = 0; size <= whole.size(); ++size) {
    const ByteVector prefix(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
    parse(Bytes(prefix));
  }
}

}  // namespace qx::test
