/*
 * Runs the hidden window that turns timer and device-change messages into calls on a
 * PlugPlayClient. The creation parameter carries the client into the window's user data, and each
 * message looks the client up there, so the client must outlive the window. Other device events
 * leave only a trace line. The version check tells whether removal boxes need dismissing.
 */
#include "sensor/plug_play.h"

#include "core/library.h"
#include "sensor/sensor_services.h"

#include <win/kernel.h>
#include <win/sysinfo.h>

namespace ovxdi {

namespace {

// These names are used only for the trace; other events give null and leave no trace.
const char* DeviceEventName(WPARAM event) {
    switch (event) {
    case DBT_DEVICEARRIVAL: return "DEVICEARRIVAL";
    case DBT_DEVICEQUERYREMOVE: return "DEVICEQUERYREMOVE";
    case DBT_DEVICEQUERYREMOVEFAILED: return "DEVICEQUERYREMOVEFAILED";
    case DBT_DEVICEREMOVEPENDING: return "DEVICEREMOVEPENDING";
    case DBT_DEVICEREMOVECOMPLETE: return "DEVICEREMOVECOMPLETE";
    case DBT_DEVICETYPESPECIFIC: return "DEVICETYPESPECIFIC";
    default: return nullptr;
    }
}

PlugPlayClient* ClientOf(HWND window) {
    return reinterpret_cast<PlugPlayClient*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK PlugPlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        // Messages arriving before WM_CREATE find no client, and the handlers below skip them.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_TIMER:
        if (wParam == kInitialTimer) {
            // The timer is killed before the call, so the set-up runs once even if it waits in a
            // message loop that delivers further ticks.
            KillTimer(window, kInitialTimer);
            if (PlugPlayClient* client = ClientOf(window)) client->OnInitialTimer();
        }
        return 0;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVNODES_CHANGED) {
            if (PlugPlayClient* client = ClientOf(window)) client->OnDevicesChanged();
        } else if (const char* name = DeviceEventName(wParam)) {
            DebugTrace(1, "%s", name);
        }
        // TRUE answers every device-change broadcast, which grants query-remove requests.
        return TRUE;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

HWND CreatePlugPlayWindow(HINSTANCE instance, PlugPlayClient* client) {
    return CreateHiddenLibraryWindow(instance, kPlugPlayClass, kPlugPlayTitle, PlugPlayProc, client);
}

void DestroyPlugPlayWindow(HWND window, HINSTANCE instance) {
    if (window) DestroyWindow(window);
    // The class is unregistered even when no window was created.
    UnregisterClassA(kPlugPlayClass, instance);
}

bool SystemRaisesRemovalBoxes() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

}  // namespace ovxdi
