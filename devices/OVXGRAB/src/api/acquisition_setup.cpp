// Initialisation, options, power and automatic acquisition: the exports
// that set up the library's state and the device.

#include "api/library_lifetime.h"
#include "api/library_state.h"
#include "api/named_mutex.h"
#include "pipeline/pipeline.h"

#include <ovx/platform/export_guard.h>
#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <cstring>
#include <memory>

using ovx::platform::Guarded;

namespace ovxgrab {

namespace {

constexpr const char* kCategory = "OVX";
constexpr const char* kDefaultDevice = "USBOVX.SYS";
constexpr const char* kDefaultLutFile = "SINE.LUT";
constexpr const char* kDevicePrefix = "\\\\.\\";
// The device path buffer holds the prefix and at most this many characters.
constexpr std::size_t kMaxDeviceName = 28;
constexpr int kDefaultResetDuration = 410;

NamedMutex* g_initLock = nullptr;
bool g_initLockHeld = false;

// Copies text into a path option, allocating its buffer when absent. False
// (option unchanged) when the text does not fit or no buffer can be had.
bool StorePathOption(int index, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= static_cast<std::size_t>(kOvxPathOptionBytes)) return false;
    std::unique_ptr<char[]>& option = State().poption[static_cast<std::size_t>(index)];
    if (!option) {
        option.reset(new (std::nothrow) char[kOvxPathOptionBytes]);
        if (!option) return false;
    }
    std::memcpy(option.get(), text, length + 1);
    return true;
}

}  // namespace

void AttachProcess() {
    // The init lock object is made at its first use: attach runs before the
    // program's main, where nothing may touch the machine (its named objects
    // live in the machine root) yet.
    State();
}

void DetachProcess() {
    OVX_uninit_acquire();
    delete g_initLock;  // releases the lock when this process holds it
    g_initLock = nullptr;
    g_initLockHeld = false;
}

bool TakeInitLock() {
    if (g_initLockHeld) return true;
    if (g_initLock == nullptr) g_initLock = new NamedMutex(kInitLockName);
    if (!g_initLock->Opened()) {
        // Made again at the next call: what kept it from being made (a full
        // file system, something in the way in the machine's objects
        // folder) may be gone by then.
        delete g_initLock;
        g_initLock = nullptr;
        return false;
    }
    DWORD result = g_initLock->Wait(0);
    // An abandoned lock was held by a process that ended without unloading
    // the library: this process now owns it, and nobody else can take it.
    g_initLockHeld = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return g_initLockHeld;
}

namespace {

// OVX_init_acquire's steps: 1 when the device is open and the defaults
// written, else 0.
int InitAcquire() {
    if (!TakeInitLock()) return 0;

    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    if (info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL) return 0;

    OVX_uninit_acquire();

    LibraryState& state = State();
    state.woption.fill(0);
    SettingsAccessor settings;
    int debug = 0;
    settings.ReadInt(kCategory, "debug", debug);
    state.debugLevel = debug;
    int resetDuration = kDefaultResetDuration;
    settings.ReadInt(kCategory, "reset_duration", resetDuration);
    state.woption[WOPT_RESET_DURATION] = static_cast<std::int16_t>(resetDuration);
    int throwAway = 0;
    settings.ReadInt(kCategory, "num_throwaway_frames", throwAway);
    state.throwAwayFrames = static_cast<std::uint8_t>(throwAway);

    char device[kOvxPathOptionBytes];
    std::strcpy(device, kDefaultDevice);
    // A name that does not fit even this buffer fails the read and would
    // leave the default in place: refuse it like any other name too long.
    if (!settings.ReadString(kCategory, "DEVICE", device, sizeof device) && settings.Exists(kCategory, "DEVICE"))
        return 0;
    if (std::strlen(device) > kMaxDeviceName) {
        TraceAtLeast(1, "device name too long: %s", device);
        return 0;
    }
    char path[sizeof "\\\\.\\" + kMaxDeviceName];
    std::strcpy(path, kDevicePrefix);
    std::strcat(path, device);
    if (DI_initialize(path) != 1) return 0;

    for (int i = 0; i < WOPT_COUNT; ++i)
        if (i != WOPT_RESET_DURATION) state.woption[static_cast<std::size_t>(i)] = kWordOptionDefaults[static_cast<std::size_t>(i)];
    state.poption[POPT_DIRECTORY].reset();
    state.poption[POPT_LUT_FILE].reset();
    if (!StorePathOption(POPT_LUT_FILE, kDefaultLutFile)) return 0;

    OVX_power_on();
    OVX_send_reset();
    return 1;
}

}  // namespace

}  // namespace ovxgrab

using namespace ovxgrab;

OVXGRAB_API int OVX_init_acquire() { return Guarded(0, InitAcquire); }

OVXGRAB_API void OVX_uninit_acquire() {
    Guarded([] {
        OVX_power_off();
        DI_uninitialize();
        State().poption[POPT_DIRECTORY].reset();
        State().poption[POPT_LUT_FILE].reset();
        OVX_set_woption(-1, 0);
    });
}

OVXGRAB_API int OVX_init(int threshold, int count, int exposure, const char* directory) {
    // An exception on the way answers as the option that cannot be had.
    return Guarded(-2, [&]() -> int {
        // Without a device nothing below may be stored: the library must keep
        // answering "not initialised" to takes.
        if (!DI_is_initialized() && OVX_init_acquire() == 0) return OVX_ERR_NOT_INITIALIZED;
        if (static_cast<std::int16_t>(exposure) < 0 || directory == nullptr) return -1;
        if (std::strlen(directory) >= static_cast<std::size_t>(kOvxPathOptionBytes)) return -1;
        if (!StorePathOption(POPT_DIRECTORY, directory)) return -2;
        LibraryState& state = State();
        state.triggerThreshold = static_cast<std::uint8_t>(threshold);
        state.triggerCount = static_cast<std::int16_t>(count);
        state.exposureTimeout = static_cast<std::int16_t>(exposure);
        OVX_send_reset();
        return 0;
    });
}

OVXGRAB_API std::int16_t OVX_get_woption(int index) {
    return Guarded<std::int16_t>(-1, [&]() -> std::int16_t {
        std::int16_t i = static_cast<std::int16_t>(index);
        if (i < 0 || i >= WOPT_COUNT) return -1;
        return State().woption[static_cast<std::size_t>(i)];
    });
}

OVXGRAB_API std::int16_t OVX_set_woption(int index, std::int16_t value) {
    return Guarded<std::int16_t>(-1, [&]() -> std::int16_t {
        std::int16_t i = static_cast<std::int16_t>(index);
        if (i == -1) return DropCalibration() ? 0 : -1;
        if (i < 0 || i >= WOPT_COUNT) return -1;
        std::int16_t previous = State().woption[static_cast<std::size_t>(i)];
        State().woption[static_cast<std::size_t>(i)] = value;
        if (i == WOPT_PORT && OVX_get_board_type() != kBoardNoResetOnPort) {
            OVX_power_on();
            OVX_send_reset();
        }
        return previous;
    });
}

OVXGRAB_API int OVX_get_poption(int index, char* out) {
    return Guarded(-1, [&] {
        if (index != POPT_DIRECTORY && index != POPT_LUT_FILE) return -1;
        const char* text = PathOption(index);
        if (text == nullptr || out == nullptr) return -1;
        std::memcpy(out, text, std::strlen(text) + 1);
        return 0;
    });
}

OVXGRAB_API int OVX_set_poption(int index, const char* value) {
    return Guarded(-1, [&] {
        if (index != POPT_DIRECTORY && index != POPT_LUT_FILE) return -1;
        if (value == nullptr) return -1;
        return StorePathOption(index, value) ? 0 : -1;
    });
}

OVXGRAB_API int OVX_set_auto_acquire(int exposure, int threshold, int count, int on) {
    return Guarded(0, [&] {
        if (DI_get_image_status() == IMAGE_STATUS_NO_OBJECT) return 0;
        AcquisitionParams& params = FillAutoAcquireParams(static_cast<std::int16_t>(exposure),
                                                          static_cast<std::uint8_t>(threshold),
                                                          static_cast<std::uint16_t>(count));
        int result = DI_set_auto_acquire(&params, static_cast<std::uint8_t>(on));
        if (result == 0) return 0;
        if (OVX_set_woption(WOPT_AUTO_ACQUIRE, (on & 0xFF) != 0 ? 1 : 0) < 0) {
            DI_set_auto_acquire(&params, 0);
            return 0;
        }
        return result;
    });
}

OVXGRAB_API void OVX_send_reset() {
    Guarded([] { DI_reset(static_cast<std::uint16_t>(Port() + 8)); });
}
OVXGRAB_API void OVX_power_on() {
    Guarded([] { DI_power_on(static_cast<std::uint16_t>(Port() + 14)); });
}
OVXGRAB_API void OVX_power_off() {
    Guarded([] { DI_power_off(static_cast<std::uint16_t>(Port() + 15)); });
}
