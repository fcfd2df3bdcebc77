// The store that receives time tables: an outside COM class that the host registers. The module
// ships none; it creates the class below when ITimeTableInfo::Start runs.
#pragma once

#include <cstdint>

#include "qx/com.h"

// clang-format off
inline constexpr CLSID CLSID_TimeTableStore{0x889CA1C3, 0xE115, 0x47E1, {0x88, 0xEC, 0x20, 0xDF, 0x64, 0x4E, 0x98, 0x2A}};
inline constexpr IID IID_ITimeTableStore  {0x38DF9356, 0x47C1, 0x40EF, {0x89, 0xCE, 0xAF, 0x1D, 0x01, 0x9B, 0x0B, 0xAA}};
// clang-format on

/// The kind of entry that a time table holds: key = presentation time of a pack that starts a key
/// picture, in 100 ns from the first video time stamp; value = the pack's byte offset in the file
/// (8 bytes, little-endian).
inline constexpr uint32_t kTimeTableEntryKind = 31;

/// The module calls four methods, by their positions in the method table (7, 8, 33 and 42); the
/// other positions belong to the store's own use and answer E_NOTIMPL here. A store is created as
/// an in-process, local or remote server, and is used from the worker thread only.
struct ITimeTableStore : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused6() { return E_NOTIMPL; }

  /// Position 7. Opens the table of a media file; `reserved` arguments are 0.
  virtual HRESULT STDMETHODCALLTYPE OpenTable(const WCHAR* mediaPath, uint32_t reserved,
                                              uint32_t* table, uint32_t reserved2) = 0;

  /// Position 8. Commits and closes the table. The module treats a failure after a complete build
  /// as a failed build.
  virtual HRESULT STDMETHODCALLTYPE CloseTable(uint32_t table, uint32_t reserved) = 0;

  // Positions 9 to 32.
  virtual HRESULT STDMETHODCALLTYPE Unused9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused11() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused12() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused16() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused17() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused18() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused20() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused21() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused22() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused23() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused24() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused25() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused26() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused27() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused28() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused29() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused30() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused31() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused32() { return E_NOTIMPL; }

  /// Position 33. Removes the entries of `kind` whose keys lie from `firstKey` to `lastKey`; the
  /// module removes all of them (0 to all ones) when a build is cancelled or fails.
  virtual HRESULT STDMETHODCALLTYPE DeleteEntries(uint32_t table, uint32_t kind, uint64_t firstKey,
                                                  uint64_t lastKey) = 0;

  // Positions 34 to 41.
  virtual HRESULT STDMETHODCALLTYPE Unused34() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused35() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused36() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused37() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused38() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused39() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused40() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused41() { return E_NOTIMPL; }

  /// Position 42. Writes one entry; a failure ends the build.
  virtual HRESULT STDMETHODCALLTYPE WriteEntry(uint32_t table, uint32_t kind, uint64_t key,
                                               uint32_t valueSize, const void* value) = 0;
};
