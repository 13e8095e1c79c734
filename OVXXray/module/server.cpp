// The entry points of the acquisition control. Every export starts the
// library's application object first (at the first entry, never while the
// library is being loaded).

#include "app/xray_app.h"
#include "control/acquire_ctrl.h"
#include "pages/acquire_props.h"
#include "pages/calib_props.h"

#include <ovx/com/registration.h>
#include <ovxxray/classes.h>
#include <ovxxray/typelib.h>
#include <win/registry.h>

#include <string>

// Exports the entry points by name with C linkage.
#define OVXXRAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ovxxray::AcquireCtrl;

// The classes of the server: the control and its two property pages.
const ovx::com::ClassEntry kClasses[] = {
    {{ovxxray::CLSID_AcquireCtrl, "AcquireCtrl", ovxxray::kAcquireCtrlProgId,
      ovxxray::kAcquireCtrlVersionIndependentProgId, &ovxxray::LIBID_OVXXrayLib, "Apartment", true, true, true,
      AcquireCtrl::kMiscStatus, 9005, "1.0", nullptr},
     &ovx::com::MakeClassObject<ovx::com::ClassFactory<AcquireCtrl>>},
    {{ovxxray::CLSID_AcquireProps, "AcquireProps", ovxxray::kAcquirePropsProgId, nullptr, nullptr, "Apartment", true},
     &ovx::com::MakeClassObject<ovx::com::ClassFactory<ovxxray::AcquireProps>>},
    {{ovxxray::CLSID_CalibProps, "CalibProps", ovxxray::kCalibPropsProgId, nullptr, nullptr, "Apartment", true},
     &ovx::com::MakeClassObject<ovx::com::ClassFactory<ovxxray::CalibProps>>},
};
// The number of entries in kClasses, handed to each registration helper.
constexpr std::size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

constexpr char kAppIdName[] = "OVXXray";
constexpr char kAppIdExecutable[] = "OVXXray.EXE";

// Makes sure the library's application object exists before an export does its work.
void Start() { ovxxray::TheApp(); }

// Creates or opens the subkey and writes a REG_SZ value. The size counts the terminating NUL, and
// a null name writes the key's default value.
bool SetText(HKEY parent, const std::string& subkey, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyA(parent, subkey.c_str(), &key) != ERROR_SUCCESS) return false;
    const bool ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// AppID\{appid} = "OVXXray" and AppID\OVXXray.EXE with AppID = "{appid}".
HRESULT RegisterAppId() {
    // Both keys are written; if either write fails, registration stops with SELFREG_E_CLASS.
    const std::string appId = ovx::com::GuidText(ovxxray::APPID_OVXXray);
    const bool ok = SetText(HKEY_CLASSES_ROOT, "AppID\\" + appId, nullptr, kAppIdName) &&
                    SetText(HKEY_CLASSES_ROOT, std::string("AppID\\") + kAppIdExecutable, "AppID", appId);
    return ok ? S_OK : SELFREG_E_CLASS;
}

void UnregisterAppId() {
    // The results of the deletes are ignored, so unregistering runs through when a key is already
    // gone.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ("AppID\\" + ovx::com::GuidText(ovxxray::APPID_OVXXray)).c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("AppID\\") + kAppIdExecutable).c_str());
}

}  // namespace

OVXXRAY_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    Start();
    return ovx::com::ServerGetClassObject(kClasses, kClassCount, clsid, riid, object);
}

// The library can be unloaded only when no module locks are held; this export does not call Start.
OVXXRAY_EXPORT HRESULT DllCanUnloadNow() { return ovx::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

OVXXRAY_EXPORT HRESULT DllRegisterServer() {
    Start();
    // The library's own path is found from the address of one of its functions; if it cannot be
    // found, nothing is registered.
    const std::string path = ovx::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    HRESULT hr = RegisterAppId();
    // Each step runs only if the one before it succeeded, and the first failure is returned.
    if (SUCCEEDED(hr)) hr = ovx::com::ServerRegisterClasses(kClasses, kClassCount, path.c_str());
    if (SUCCEEDED(hr)) hr = ovx::com::RegisterTypeLibrary(ovxxray::XrayTypeLibrary(), path);
    return hr;
}

OVXXRAY_EXPORT HRESULT DllUnregisterServer() {
    Start();
    // Type library version 1.0; every result is ignored, so unregistering always reports S_OK.
    UnRegisterTypeLib(ovxxray::LIBID_OVXXrayLib, 1, 0, 0, SYS_WIN32);
    ovx::com::ServerUnregisterClasses(kClasses, kClassCount);
    UnregisterAppId();
    return S_OK;
}

OVXXRAY_EXPORT int GetAcquisitionCLSID(GUID* clsid) {
    Start();
    // A null pointer is allowed and just gets nothing; the function always returns 0.
    if (clsid) *clsid = ovxxray::CLSID_AcquireCtrl;
    return 0;
}
