// The DI_ exports: each forwards to the one device object and answers 0 or
// false when there is none. No exception leaves them: one met on the way
// (an allocation the machine cannot satisfy, a plug-in that throws) makes
// the call answer as a failed one, instead of ending the host program.
#include "core/back_ends.h"
#include "core/driver_style.h"
#include "core/library.h"

#include <ovx/platform/export_guard.h>
#include <ovxdi/ovxdi.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace ovxdi {

// Rules are tried in order and the first match wins: a path containing ".DLL" anywhere is a
// plug-in even under "\OVX". For example, "\\.\OVXA" gives STYLE_NT (no '.' after "\OVX"), while
// "C:\OVX\OVXW.SYS" gives STYLE_OVX_WIRELESS.
DriverStyle DriverStyleOf(const std::string& path) {
    const auto has = [&path](const char* text) { return path.find(text) != std::string::npos; };
    if (has(".DLL")) return STYLE_DLL;
    const auto ovx = path.find("\\OVX");
    if (ovx != std::string::npos) {
        if (has(".VXD")) return STYLE_VXD;
        // The dot is searched from "\OVX" onward, so a dot earlier in the path, such as
        // "C:\DEV.1\OVX", does not stop the NT style.
        if (path.find('.', ovx) == std::string::npos) return STYLE_NT;
        if (has("W.SYS")) return STYLE_OVX_WIRELESS;
        return STYLE_NONE;  // a board path that fits none of the board rules
    }
    // Both texts may sit anywhere in the path and in either order; a "\USB" path without ".SYS"
    // selects nothing.
    if (has("\\USB") && has(".SYS")) return STYLE_USB;
    return STYLE_NONE;
}

namespace {

// STYLE_OVX_WIRELESS and STYLE_NONE fall to the default and give null, so DI_initialize fails for
// them.
std::unique_ptr<DeviceDriver> CreateDriver(DriverStyle style, const std::string& path) {
    switch (style) {
        case STYLE_DLL: return CreateDllDriver(path);
        case STYLE_VXD: return CreateVxdDriver(path);
        case STYLE_NT: return CreateNtDriver(path);
        case STYLE_USB:
            // "W.SYS" is tested first, so a name ending "QRNW.SYS" goes to the wireless back end,
            // not the QRN one.
            if (path.find("W.SYS") != std::string::npos) return CreateWirelessDriver(path);
            if (path.find("QRN.SYS") != std::string::npos) return CreateQrnWirelessDriver(path);
            return CreateUsbSensorDriver(path);
        default: return nullptr;
    }
}

// An acquisition that threw failed for want of what it needed: the code
// says so, where the buffer holds it.
template <typename Call>
std::uint8_t GuardedAcquisition(void* image, const AcquisitionParams* params, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        // Without params there is no buffer length to bound the write, so no code is written.
        if (params != nullptr) WriteAcquireCode(image, params->bufferLength, ACQ_ERR_MEMORY);
        return 0;
    }
}

}  // namespace

}  // namespace ovxdi

using ovxdi::CurrentDevice;
using ovxdi::DebugMessage;
using ovxdi::DebugTrace;
using ovx::platform::Guarded;

// A null or empty path returns 0 before anything else runs, so a device object from an earlier
// call stays in place.
OVXDI_API std::uint8_t DI_initialize(const char* driverPath) {
    if (driverPath == nullptr || *driverPath == '\0') return 0;
    const std::uint8_t opened = Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        std::string path = driverPath;
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        DebugTrace(ovxdi::DBG_INIT, "DI_init driver %s", path.c_str());

        // The old device object is deleted before the factory runs, so old and new back ends never
        // exist together; ReplaceDevice alone would delete the old one only after the new one was
        // built.
        ovxdi::DeleteDevice();
        const ovxdi::DriverStyle style = ovxdi::DriverStyleOf(path);
        DebugTrace(ovxdi::DBG_INIT, "style %d", static_cast<int>(style));
        ovxdi::ReplaceDevice(ovxdi::CreateDriver(style, path));
        DebugMessage("After create driver", ovxdi::DBG_INIT);
        ovxdi::DeviceDriver* device = CurrentDevice();
        if (device == nullptr) {
            DebugMessage("NO driver created", ovxdi::DBG_INIT);
            return 0;
        }
        device->SetStyle(style);
        // The hardware type is asked for once here and cached on the device, even for a back end
        // that then turns out not open.
        device->SetHardwareType(device->GetHardwareType(0x300));
        if (device->IsOpen()) {
            DebugMessage("Good create driver", ovxdi::DBG_INIT);
            return 1;
        }
        DebugMessage("Bad create driver", ovxdi::DBG_INIT);
        // A back end that found no device is not kept, so DI_is_initialized afterwards answers 0.
        ovxdi::DeleteDevice();
        return 0;
    });
    // A start-up that threw once its back end was in place (a trace box
    // after it, memory short) keeps no half-made back end, nor its windows.
    if (!opened) ovxdi::DeleteDevice();
    return opened;
}

// No exception leaves a back end's destructor: each holds what it meets.
OVXDI_API void DI_uninitialize() { ovxdi::DeleteDevice(); }

// Only open back ends survive DI_initialize, so 1 means initialisation succeeded and
// DI_uninitialize has not run since.
OVXDI_API std::uint8_t DI_is_initialized() { return CurrentDevice() != nullptr ? 1 : 0; }

OVXDI_API std::uint8_t DI_acquire(void* image, AcquisitionParams* params) {
    // A throw here makes the call return 0 and writes ACQ_ERR_MEMORY into the image, where the
    // buffer holds it.
    return ovxdi::GuardedAcquisition(image, params, [&]() -> std::uint8_t {
        auto* device = CurrentDevice();
        return device != nullptr && device->Acquire(image, params) ? 1 : 0;
    });
}

OVXDI_API std::uint8_t DI_get_ID_data(ID_DATA* record) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        auto* device = CurrentDevice();
        return device != nullptr && device->GetIdData(record) ? 1 : 0;
    });
}

OVXDI_API int DI_get_serial_number(std::uint16_t port) {
    return Guarded(0, [&] {
        auto* device = CurrentDevice();
        return device != nullptr ? device->GetSerialNumber(port) : 0;
    });
}

OVXDI_API void DI_reset(std::uint16_t port) {
    Guarded([&] {
        if (auto* device = CurrentDevice()) device->Reset(port);
    });
}

OVXDI_API void DI_power_on(std::uint16_t port) {
    Guarded([&] {
        if (auto* device = CurrentDevice()) device->PowerOn(port);
    });
}

OVXDI_API void DI_power_off(std::uint16_t port) {
    Guarded([&] {
        if (auto* device = CurrentDevice()) device->PowerOff(port);
    });
}

// Without a device object the answer is 0.
OVXDI_API std::uint8_t DI_footpedal(std::uint16_t port) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        auto* device = CurrentDevice();
        return device != nullptr ? device->Footpedal(port) : 0;
    });
}

OVXDI_API int DI_get_hardware_type(std::uint16_t port) {
    return Guarded(0, [&] {
        auto* device = CurrentDevice();
        return device != nullptr ? device->GetHardwareType(port) : 0;
    });
}

OVXDI_API int DI_get_sensor_technology(std::uint16_t port) {
    return Guarded(0, [&] {
        auto* device = CurrentDevice();
        return device != nullptr ? device->GetSensorTechnology(port) : 0;
    });
}

// Without a device object, or when the back end keeps the base version, the answer is 0 and
// `version` is not written.
OVXDI_API std::uint8_t DI_get_hardware_version(int* version) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        auto* device = CurrentDevice();
        return device != nullptr && device->GetHardwareVersion(version) ? 1 : 0;
    });
}

// The base SetupAcquire only raises the acquiring flag; back ends may do more.
OVXDI_API void DI_setup_acquire() {
    Guarded([] {
        if (auto* device = CurrentDevice()) device->SetupAcquire();
    });
}

OVXDI_API void DI_end_acquire() {
    Guarded([] {
        if (auto* device = CurrentDevice()) device->EndAcquire();
    });
}

OVXDI_API int DI_get_image_status() {
    return Guarded(0, [] {
        auto* device = CurrentDevice();
        return device != nullptr ? device->GetImageStatus() : 0;
    });
}

OVXDI_API std::uint8_t DI_read_image(void* image, AcquisitionParams* params) {
    // Uses the same guard as DI_acquire, so a failed read-out reports its code in the image buffer
    // in the same way.
    return ovxdi::GuardedAcquisition(image, params, [&]() -> std::uint8_t {
        auto* device = CurrentDevice();
        return device != nullptr && device->ReadImage(image, params) ? 1 : 0;
    });
}

// Returns 0 without a device object, the same value the base SetAutoAcquire gives.
OVXDI_API int DI_set_auto_acquire(AcquisitionParams* params, std::uint8_t on) {
    return Guarded(0, [&] {
        auto* device = CurrentDevice();
        return device != nullptr ? device->SetAutoAcquire(params, on) : 0;
    });
}
