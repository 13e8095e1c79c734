// The control's life cycle: what creating and releasing it does, its
// initialise / uninitialise / re-initialise methods, the calibration gate,
// image status and automatic acquisition.

#include "control/acquire_ctrl.h"

#include <settings/settings_keys.h>
#include <win/user.h>

namespace ovxxray {

namespace {
// The control's own image status for a sensor without a calibration file.
constexpr LONG kStatusNoCalibration = 11;
}  // namespace

AcquireCtrl::AcquireCtrl() : settings_(Settings()), library_(TheDeviceLibrary()) {
    points_.Add(this, IPropertyNotifySink::iid);
    points_.Add(this, IOVXAcquireEvents::iid);
    // A library that cannot be bound is no error: the control works on
    // without hardware and says so through IsDriverLoaded.
    InitialiseStep();
    reinitWindow_.Create(this);
}

AcquireCtrl::~AcquireCtrl() {
    UninitialiseStep();
    reinitWindow_.Destroy();
    autoAcquire_ = 0;
}

STDMETHODIMP AcquireCtrl::QueryInterface(REFIID riid, void** object) {
    if (object && riid == IOVXAcquire::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return Object::QueryInterface(riid, object);
}

// ---- Holds on the device library -------------------------------------------------
// Each control holds the library at most once, so that releasing one
// control, one whose load failed, or uninitialising twice never drops a
// hold that another control took.
bool AcquireCtrl::TakeHold() {
    if (holdsLibrary_) return library_.IsBound();
    const int before = library_.LoadCount();
    const bool loaded = library_.EnsureLoaded();
    holdsLibrary_ = library_.LoadCount() > before;
    return loaded;
}

void AcquireCtrl::DropHold() {
    if (!holdsLibrary_) return;
    holdsLibrary_ = false;
    library_.Unload();
}

void AcquireCtrl::InitialiseStep() {
    if (!TakeHold()) return;
    settings_.Load();
    ApplyAcquisitionOptions(library_, settings_);
}

void AcquireCtrl::UninitialiseStep() {
    settings_.Save();
    DropHold();
}

void AcquireCtrl::Reinitialise() {
    if (library_.IsBound()) library_.UninitAcquire();
    // Freed and loaded again (with OVX_init_acquire) only when this control
    // was the library's only holder.
    DropHold();
    if (TakeHold()) settings_.Load();
    ApplyAcquisitionOptions(library_, settings_);
    VARIANT_BOOL armed = 0;
    get_AutoAcquire(&armed);
    library_.SetAutoAcquire(settings_.ExposureTime, settings_.AutoThresh, settings_.AutoCount, armed != 0);
}

HWND AcquireCtrl::OwnerWindow() const { return parentWindow_ ? parentWindow_ : GetActiveWindow(); }

STDMETHODIMP AcquireCtrl::Initialize(VARIANT_BOOL* bSuccess) {
    if (!bSuccess) return E_POINTER;
    InitialiseStep();
    return IsDriverLoaded(bSuccess);
}

STDMETHODIMP AcquireCtrl::Uninitialize(VARIANT_BOOL* bSuccess) {
    if (!bSuccess) return E_POINTER;
    UninitialiseStep();
    *bSuccess = library_.IsBound() ? 0 : 1;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::Reinitialize(VARIANT_BOOL* bSuccess) {
    if (!bSuccess) return E_POINTER;
    if (reinitWindow_.Handle()) SendMessageA(reinitWindow_.Handle(), ReinitWindow::kReinitialize, 0, 0);
    return IsDriverLoaded(bSuccess);
}

STDMETHODIMP AcquireCtrl::IsDriverLoaded(VARIANT_BOOL* bLoaded) {
    if (!bLoaded) return E_POINTER;
    *bLoaded = library_.IsBound() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::get_ParentWindow(OLE_HANDLE* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<OLE_HANDLE>(reinterpret_cast<UINT_PTR>(parentWindow_));
    return S_OK;
}

STDMETHODIMP AcquireCtrl::put_ParentWindow(OLE_HANDLE newVal) {
    parentWindow_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(newVal));
    return S_OK;
}

// ---- Calibration gate, image status, automatic acquisition ------------------------------
bool AcquireCtrl::CalibrationOverridden() const {
    SettingsAccessor store;
    store.SetRoot("Software\\Tamvik Technologies, Inc.\\OVX\\");
    bool overridden = false;
    store.ReadBool(SettingsKeys::Ovx::kCategory, SettingsKeys::Ovx::CALIB_OVERRIDE, overridden);
    return overridden;
}

bool AcquireCtrl::IsCalibrationAvailable() {
    const bool overridden = CalibrationOverridden();
    const int serial = library_.GetSerialNum();
    if (!IsValidSerialNumber(serial)) return true;
    if (overridden) return true;
    char path[MAX_PATH] = {};
    if (library_.GetCalibrationFile(serial, path, MAX_PATH - 1) && path[0]) return true;
    // The sensor emulator needs no calibration.
    return library_.GetSensorTechnology() == 9;
}

STDMETHODIMP AcquireCtrl::GetImageStatus(LONG* pStatus) {
    if (!pStatus) return E_POINTER;
    LONG status = library_.GetImageStatus();
    // Statuses that lead to a take (armed, exposing, reading) need a
    // calibration file.
    if ((status == 2 || status == 6 || status == 7 || status == 8 || status == 9) && !IsCalibrationAvailable())
        status = kStatusNoCalibration;
    *pStatus = status;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::get_AutoAcquire(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = autoAcquire_ != 0 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::put_AutoAcquire(VARIANT_BOOL newVal) {
    if ((newVal & 0xFFFF) != 0 && !IsCalibrationAvailable()) return S_OK;
    library_.SetAutoAcquire(settings_.ExposureTime, settings_.AutoThresh, settings_.AutoCount, newVal != 0);
    autoAcquire_ = newVal;
    return S_OK;
}

}  // namespace ovxxray
