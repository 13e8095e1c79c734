#pragma once
// The wireless back end's hidden listener window: its timer polls the base
// station's status once a second, device-change broadcasts tell it when the
// base station came or went, and the monitor (or the back end itself)
// sends it the base station's disable and sensor-lock settings.

#include <win/types.h>
#include <win/user.h>

namespace ovxdi {

class ListenerClient {
public:
    virtual ~ListenerClient() = default;
    // Timer 100 fired (the client stops and restarts it).
    virtual void OnStatusTimer() = 0;
    // DBT_DEVNODES_CHANGED.
    virtual void OnDevicesChanged() = 0;
    // Message 0x601: the base station disabled (non-zero) or enabled.
    virtual void OnDisable(bool disabled) = 0;
    // Message 0x600: the serial number to lock to, 0 to unlock.
    virtual void OnLock(std::uint32_t serial) = 0;
};

inline constexpr const char* kListenerClass = "OVXDI_WINDOW_LISTENER";
inline constexpr const char* kListenerTitle = "DUMMY";
inline constexpr UINT kMessageLockSensor = 0x600;
inline constexpr UINT kMessageDisableBase = 0x601;
inline constexpr UINT_PTR kStatusTimer = 100;
inline constexpr UINT kStatusTimerMs = 1000;

// Registers the class (when needed) and creates the window: disabled, no
// size, no parent, the client in its user data. Null on failure.
HWND CreateListenerWindow(HINSTANCE instance, ListenerClient* client);
// Stops the timer, destroys the window (sends WM_CLOSE when that fails) and
// unregisters the class.
void DestroyListenerWindow(HWND window, HINSTANCE instance);

}  // namespace ovxdi
