#pragma once
// The USB sensor back end's hidden window: its timer runs the initial
// set-up once, and device-change broadcasts tell it when the remote may
// have been unplugged. Also the short-lived thread that confirms the
// system's "Unsafe Removal of Device" box an unplugging may raise.

#include <ovxusb/removal_box.h>
#include <win/types.h>
#include <win/user.h>

namespace ovxdi {

// What the window calls back into (the back end).
class PlugPlayClient {
public:
    virtual ~PlugPlayClient() = default;
    // Timer 1's first tick (the timer is already stopped).
    virtual void OnInitialTimer() = 0;
    // DBT_DEVNODES_CHANGED: the bus changed; the client checks whether its
    // remote is still there.
    virtual void OnDevicesChanged() = 0;
};

inline constexpr const char* kPlugPlayClass = "OVXDI_PLUG_PLAY";
inline constexpr const char* kPlugPlayTitle = "DUMMY";
inline constexpr UINT_PTR kInitialTimer = 1;
inline constexpr UINT kInitialTimerMs = 1000;

// Registers the class (when needed) and creates the window: disabled, no
// size, no parent, the client in its user data. Null on failure.
HWND CreatePlugPlayWindow(HINSTANCE instance, PlugPlayClient* client);
// Destroys the window and unregisters its class.
void DestroyPlugPlayWindow(HWND window, HINSTANCE instance);

inline constexpr const char* kRemovalBoxClass = ovxusb::kRemovalBoxClass;
inline constexpr const char* kRemovalBoxTitle = "Unsafe Removal of Device";

// Starts the thread that confirms the top-level "Unsafe Removal of Device"
// box (ovxusb::StartRemovalBoxDismisser). Returns the thread's handle (the
// caller closes it), or null when the thread could not start.
inline HANDLE StartRemovalBoxDismisser() { return ovxusb::StartRemovalBoxDismisser(kRemovalBoxTitle); }
// Whether the system raises that box at all: Windows NT 5 or later.
bool SystemRaisesRemovalBoxes();

}  // namespace ovxdi
