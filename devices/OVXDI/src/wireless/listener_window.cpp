/*
 * Hidden window that turns its status timer, device-change broadcasts and two private messages
 * into calls on a ListenerClient kept in its user data. WM_CREATE stores the client, and each
 * later message fetches it again. Messages that find no client are passed to DefWindowProcA,
 * ignored, or, for device changes, only logged.
 */
#include "wireless/listener_window.h"

#include "core/library.h"

#include <win/kernel.h>

#include <cstdio>

namespace ovxdi {

namespace {

// Zero until WM_CREATE stores the pointer, so each handler checks for null.
ListenerClient* ClientOf(HWND window) {
    return reinterpret_cast<ListenerClient*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

const char* DeviceEventName(WPARAM event) {
    switch (event) {
    case DBT_DEVICEARRIVAL: return "DBT_DEVICEARRIVAL\n";
    case DBT_DEVICEQUERYREMOVE: return "DBT_DEVICEQUERYREMOVE\n";
    case DBT_DEVICEQUERYREMOVEFAILED: return "DBT_DEVICEQUERYREMOVEFAILED\n";
    case DBT_DEVICEREMOVEPENDING: return "DBT_DEVICEREMOVEPENDING\n";
    case DBT_DEVICEREMOVECOMPLETE: return "DBT_DEVICEREMOVECOMPLETE\n";
    default: return nullptr;
    }
}

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_TIMER:
        // Other timer ids go on to DefWindowProcA.
        if (wParam != kStatusTimer) break;
        if (ListenerClient* client = ClientOf(window)) client->OnStatusTimer();
        return 0;
    case WM_DEVICECHANGE: {
        ListenerClient* client = ClientOf(window);
        // The status timer stops while the change is handled and starts again afterwards, which
        // also restarts its one-second period.
        if (client) KillTimer(window, kStatusTimer);
        char text[64];
        std::snprintf(text, sizeof text, "WM_DEVICECHANGE event: %lx\n", static_cast<unsigned long>(wParam));
        OutputDebugStringA(text);
        if (const char* name = DeviceEventName(wParam)) OutputDebugStringA(name);
        // Only DBT_DEVNODES_CHANGED reaches the client; the other events are only logged as debug
        // output.
        if (client && wParam == DBT_DEVNODES_CHANGED) client->OnDevicesChanged();
        if (client) SetTimer(window, kStatusTimer, kStatusTimerMs, nullptr);
        // Returns TRUE for every event, which for DBT_DEVICEQUERYREMOVE grants the removal.
        return TRUE;
    }
    case kMessageDisableBase:
        if (ListenerClient* client = ClientOf(window)) client->OnDisable(wParam != 0);
        return 0;
    case kMessageLockSensor:
        if (ListenerClient* client = ClientOf(window)) client->OnLock(static_cast<std::uint32_t>(wParam));
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND CreateListenerWindow(HINSTANCE instance, ListenerClient* client) {
    return CreateHiddenLibraryWindow(instance, kListenerClass, kListenerTitle, ListenerProc, client);
}

void DestroyListenerWindow(HWND window, HINSTANCE instance) {
    if (window && IsWindow(window)) {
        // The timer stops before the window goes, so no further WM_TIMER reaches the client.
        KillTimer(window, kStatusTimer);
        DestroyLibraryWindow(window);
    }
    // The class is unregistered even when there was no window.
    UnregisterClassA(kListenerClass, instance);
}

}  // namespace ovxdi
