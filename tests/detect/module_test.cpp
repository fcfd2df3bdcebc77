/*
 * Loads the built module by path, finds its four COM exports by name and drives a detector through
 * them alone. The order matters: the module reports S_FALSE from DllCanUnloadNow while the
 * detector lives and S_OK once its last reference is gone.
 */
#include "qx/module.h"
#include "qx/media_detect.h"
#include "support/files.h"

namespace qx::test {
namespace {

TEST(Module, ServesTheClassThroughItsExports) {
  const QXModule module(QX_MODULE_PATH);
  ASSERT_TRUE(module.IsLoaded());
  const auto getClassObject = module.Find<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
  const auto canUnloadNow = module.Find<HRESULT()>("DllCanUnloadNow");
  const auto registerServer = module.Find<HRESULT()>("DllRegisterServer");
  const auto unregisterServer = module.Find<HRESULT()>("DllUnregisterServer");
  ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
  EXPECT_EQ(module.Find<void()>("_ZN2qx12QXMediaDetect5ResetEv"), nullptr);

  void* object = nullptr;
  ASSERT_EQ(getClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object), S_OK);
  auto* factory = static_cast<IClassFactory*>(object);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMediaDetect5, &object), S_OK);
  // Released before the unload check, so that S_FALSE there is owed to the detector and not to the
  // factory.
  factory->Release();
  auto* detect = static_cast<IMediaDetect5*>(object);
  EXPECT_EQ(canUnloadNow(), S_FALSE);

  const TempFile file(AsBytes("no media here"));
  // Starts at a real format, so that QXFORMAT_UNKNOWN can only come from Open.
  QXFORMAT format = QXFORMAT_MPEG2_TS;
  EXPECT_EQ(detect->Open(Wide(file.path()).c_str(), &format), S_OK);
  EXPECT_EQ(format, QXFORMAT_UNKNOWN);
  EXPECT_EQ(detect->Release(), 0U);
  EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qx::test
