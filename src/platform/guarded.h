#pragma once

#include <new>

#include "qx/com.h"

namespace qx {

/// The exception barrier of a COM method: runs `body`, and turns what it throws into a code.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace qx
