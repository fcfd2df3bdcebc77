// host FILE: prints the format code that the installed module gives the file.
#include <cstdio>

#include "qx/media_detect.h"

// Exits with 2 on a wrong argument count, 1 when a COM call fails and 0 once the code is printed.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* object = nullptr;
  if (DllGetClassObject(CLSID_QXMediaDetect, IID_IClassFactory, &object) != S_OK) return 1;
  auto* factory = static_cast<IClassFactory*>(object);
  const HRESULT created = factory->CreateInstance(nullptr, IID_IMediaDetect5, &object);
  // Released before the result is checked, so the early return doesn't leak the factory; detect is
  // handled likewise below.
  factory->Release();
  if (created != S_OK) return 1;
  auto* detect = static_cast<IMediaDetect5*>(object);
  QXFORMAT format = QXFORMAT_UNKNOWN;
  const HRESULT opened = detect->OpenA(argv[1], &format);
  detect->Release();
  if (opened != S_OK) return 1;
  std::printf("%d\n", static_cast<int>(format));
  return 0;
}
