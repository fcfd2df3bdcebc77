// Registration and creation through the system's registry, as a Windows host does it.
#include "qx/media_detect.h"
#include "qx/module.h"
#include "support/files.h"

namespace qx::test {
namespace {

TEST(Registry, TheRealModuleRegistersIsCreatedAndUnregisters) {
  const QXModule module(QX_MODULE_PATH);
  const auto registerServer = module.Find<HRESULT STDAPICALLTYPE()>("DllRegisterServer");
  const auto unregisterServer = module.Find<HRESULT STDAPICALLTYPE()>("DllUnregisterServer");
  ASSERT_TRUE(registerServer && unregisterServer);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);

  ASSERT_EQ(registerServer(), S_OK);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QXMediaDetect, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDetect5,
                             &object),
            S_OK);
  auto* detect = static_cast<IMediaDetect5*>(object);
  ChannelLayout layout{};
  EXPECT_EQ(detect->GetChannelLayout(&layout), S_OK);
  void* info = nullptr;
  EXPECT_EQ(detect->QueryInterface(IID_IMediaDetectInfo, &info), S_OK);
  static_cast<IUnknown*>(info)->Release();
  detect->Release();

  ASSERT_EQ(unregisterServer(), S_OK);
  object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_QXMediaDetect, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDetect5,
                             &object),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

}  // namespace
}  // namespace qx::test
