// The entry points of the data server.

#include "value_objects.h"

#include <ovxdata/typelibs.h>

#define OVXDATA_EXPORT extern "C" __attribute__((visibility("default")))

OVXDATA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    const ovxdata::ServerClassTable t = ovxdata::ServerClasses();
    return ovx::com::ServerGetClassObject(t.entries, t.count, clsid, riid, object);
}

OVXDATA_EXPORT HRESULT DllCanUnloadNow() { return ovx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

// Registers every class, then the two type libraries; the result is that of
// the class registration.
OVXDATA_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ovx::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    const ovxdata::ServerClassTable t = ovxdata::ServerClasses();
    const HRESULT hr = ovx::com::ServerRegisterClasses(t.entries, t.count, path.c_str());
    ovx::com::RegisterTypeLibrary(ovxdata::DataTypeLibrary(), path);
    ovx::com::RegisterTypeLibrary(ovxdata::DefaultDataTypeLibrary(), path);
    return hr;
}

OVXDATA_EXPORT HRESULT DllUnregisterServer() {
    UnRegisterTypeLib(ovxdata::LIBID_OVXDATALib, 1, 0, 0, SYS_WIN32);
    UnRegisterTypeLib(ovxdata::LIBID_OVXDATADefLib, 1, 0, 0, SYS_WIN32);
    const ovxdata::ServerClassTable t = ovxdata::ServerClasses();
    ovx::com::ServerUnregisterClasses(t.entries, t.count);
    return S_OK;
}
