// The module's four exports. Everything else of it is reached through the class factory.
#include <iterator>

#include "detect/media_detect.h"
#include "platform/com_server.h"

namespace {

const qx::CFactoryTemplate g_Templates[] = {
    {qx::QXMediaDetect::kName, &CLSID_QXMediaDetect, &qx::QXMediaDetect::CreateInstance},
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return qx::GetClassObject(g_Templates, clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return qx::CanUnloadNow(); }

STDAPI DllRegisterServer() { return qx::RegisterServer(g_Templates); }

STDAPI DllUnregisterServer() { return qx::UnregisterServer(g_Templates); }
