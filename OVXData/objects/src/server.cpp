// The entry points of the data server, and its start-up: the application
// object starts the server's COM module, finds the help file and switches
// the server to its language library, and the DICOM toolkit gets its JPEG
// and JPEG 2000 codecs. That reads settings and the registry,
// so it runs at the first entry into the server, never while the library is
// being loaded (a host links or loads it before it has chosen its machine).

#include "server_classes.h"

#include <codecs/PixelCodecs.h>
#include <ovx/com/object.h>
#include <ovx/settings/data_app.h>
#include <ovxdata/classes.h>
#include <ovxdata/typelibs.h>

#include <mutex>

#define OVXDATA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The server's COM module: the class table it serves from start-up to
// unload. Its registration and type libraries are made from code, so it
// loads no resources of its own; the server's strings follow the current
// resource handle that the application object sets.
class DataServerModule final : public ovx::settings::ServerComModule {
public:
    void Init(HINSTANCE) override { classes_ = ovxdata::ServerClasses(); }
    void Term() override { classes_ = {}; }
    void SetResourceInstance(HINSTANCE) override {}

    const ovxdata::ServerClassTable& Classes() const { return classes_; }

private:
    ovxdata::ServerClassTable classes_{};
};

DataServerModule g_comModule;
ovx::settings::DataApp g_app(&g_comModule);
std::once_flag g_started;
bool g_running = false;

// Runs the application object's exit when the server is unloaded.
struct ServerUnload {
    ~ServerUnload() {
        if (g_running) g_app.ExitInstance();
    }
} g_unload;

const ovxdata::ServerClassTable& StartedServer() {
    std::call_once(g_started, [] {
        RegisterPixelCodecs();
        g_app.InitInstance();
        g_running = true;
    });
    return g_comModule.Classes();
}

}  // namespace

OVXDATA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    const ovxdata::ServerClassTable& t = StartedServer();
    return ovx::com::ServerGetClassObject(t.entries, t.count, clsid, riid, object);
}

OVXDATA_EXPORT HRESULT DllCanUnloadNow() {
    StartedServer();
    return ovx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

// Registers every class, then the two type libraries; the result is that of
// the class registration.
OVXDATA_EXPORT HRESULT DllRegisterServer() {
    const ovxdata::ServerClassTable& t = StartedServer();
    const std::string path = ovx::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    const HRESULT hr = ovx::com::ServerRegisterClasses(t.entries, t.count, path.c_str());
    ovx::com::RegisterTypeLibrary(ovxdata::DataTypeLibrary(), path);
    ovx::com::RegisterTypeLibrary(ovxdata::DefaultDataTypeLibrary(), path);
    return hr;
}

OVXDATA_EXPORT HRESULT DllUnregisterServer() {
    const ovxdata::ServerClassTable& t = StartedServer();
    UnRegisterTypeLib(ovxdata::LIBID_OVXDATALib, 1, 0, 0, SYS_WIN32);
    UnRegisterTypeLib(ovxdata::LIBID_OVXDATADefLib, 1, 0, 0, SYS_WIN32);
    ovx::com::ServerUnregisterClasses(t.entries, t.count);
    return S_OK;
}
