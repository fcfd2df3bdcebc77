/*
 * Calls the module's COM entry points directly, linked into the test program, and checks
 * registration, the class factory, the unload count and aggregation. Registration writes to the
 * real HKEY_CLASSES_ROOT, so that test needs the right to do so and removes the class again. The
 * unload checks depend on a count shared by the whole process: an object or lock left over by
 * another test would make them fail.
 */
#include <atomic>

#include "platform/handles.h"
#include "platform/wide_string.h"
#include "platform/win32.h"
#include "support/detector.h"

namespace qx::test {
namespace {

const WideString kClassKey = QX_WIDE("CLSID\\{815E109B-319E-4FCE-AF62-11F226D2B8AF}");

// Reads a string value, the key's default one when valueName is null. A missing key, a missing
// value and one too long for the buffer all give nullopt.
std::optional<WideString> ReadString(const WideString& keyName, const WCHAR* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Closes the key on each way out below.
  const UniqueKey owner(key);
  WCHAR text[1024]{};
  // Holds back one character of the zeroed buffer, because the registry may return a string
  // without its terminating null.
  DWORD size = sizeof(text) - sizeof(WCHAR);
  if (RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return text;
}

TEST(Registration, WritesTheClassAndRemovesIt) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(ReadString(kClassKey, nullptr), QX_WIDE("Vornhaven Mpeg Detect Library"));
  const auto server = ReadString(kClassKey + QX_WIDE("\\InprocServer32"), nullptr);
  ASSERT_TRUE(server.has_value());
  // The module that holds the class: here the test program itself.
  EXPECT_NE(server->find(QX_WIDE("detect_tests")), WideString::npos);
  EXPECT_EQ(ReadString(kClassKey + QX_WIDE("\\InprocServer32"), QX_WIDE("ThreadingModel")),
            QX_WIDE("Both"));

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(ReadString(kClassKey, nullptr).has_value());
  // Unregistering a class that is already gone still succeeds.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(ClassFactory, ServesOnlyItsClass) {
  // Not null, so that the check below shows the output being cleared on failure.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(IID_IMediaDetect5, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object), S_OK);
  const ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITimeTableInfo, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

TEST(ClassFactory, ModuleStaysWhileAnObjectOrALockLives) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  {
    const Detector detector;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  const auto factory = [] {
    void* object = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object), S_OK);
    return ComPtr<IClassFactory>(static_cast<IClassFactory*>(object));
  };
  // The temporary factory is released at the end of this statement, so S_FALSE on the next line is
  // owed to the lock alone. The lock belongs to the module: another factory() call can undo it.
  factory()->LockServer(TRUE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory()->LockServer(FALSE);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// An object that aggregates the detector, as COM aggregation has it.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    // Other interfaces come from the inner object's own IUnknown, which counts their references on
    // this object.
    return inner->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Does not delete at zero: the object lives on the test's stack and the count is only there to
  // be read.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  IUnknown* inner = nullptr;
  // Starts with the test's own reference.
  std::atomic<ULONG> references = 1;
};

TEST(ClassFactory, TheObjectCanBeAggregated) {
  void* object = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object), S_OK);
  const ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(object));
  Outer outer;
  // The outer object can only hold the inner one by its own IUnknown.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IMediaDetect5, &object), E_NOINTERFACE);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
  outer.inner = static_cast<IUnknown*>(object);

  void* detect = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IMediaDetect5, &detect), S_OK);
  EXPECT_EQ(outer.references, 2U);  // The interface's reference is the outer object's.
  auto* media = static_cast<IMediaDetect5*>(detect);
  void* identity = nullptr;
  ASSERT_EQ(media->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, &outer);
  // Gives back the reference behind identity. The count went from 1 to 2 with detect and to 3 with
  // identity; this makes it 2, and media's release makes it 1.
  outer.Release();
  media->Release();
  EXPECT_EQ(outer.references, 1U);
  // The inner object's own count is separate from the outer one, and this drops its last
  // reference.
  EXPECT_EQ(outer.inner->Release(), 0U);
}

}  // namespace
}  // namespace qx::test
