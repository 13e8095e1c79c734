#pragma once
// The wireless back end's icon in the notification area and its hidden
// window, which takes the icon's mouse messages and relays the back end's
// status to the monitor window (monitor_dialog.h).

#include <win/types.h>
#include <win/user.h>

#include <cstdint>
#include <optional>

namespace ovxdi {

class WirelessDriver;

inline constexpr const char* kTrayClass = "OVXWMON_SHELL_NOTIFY";
inline constexpr const char* kTrayTitle = "OVX_MONITOR";
inline constexpr UINT kTrayIconId = 1000;
inline constexpr UINT kTrayCallbackMessage = 1280;
inline constexpr UINT kMonitorStatusMessage = 1281;
inline constexpr UINT kRegisterTrayMessage = 1282;
inline constexpr UINT kMonitorIconMessage = 1283;
inline constexpr UINT kHideMonitorMessage = 1538;
inline constexpr UINT kShowMonitorCommand = 1012;

// Status codes of message 1281 (wParam).
enum MonitorCode : int {
    kCodeState = 1,
    kCodeSerial = 2,
    kCodeBattery = 3,
    kCodeChannel = 5,
    kCodeErrors = 6,
    kCodeLocked = 7,
    kCodeDisabled = 8,
    kCodeSignal = 10,
};

// What one refresh tells the monitor, in the order it is told.
struct MonitorReport {
    long serial = 0;
    int battery = 0, signal = 0, channel = 0, errors = 0, state = 0;
    bool operator==(const MonitorReport&) const = default;
};

class TrayIcon {
public:
    explicit TrayIcon(WirelessDriver& owner);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Creates the hidden window when needed (registering this object with
    // it), then adds the notification icon.
    void AddTrayIcon();
    // Deletes the icon and the hidden window.
    void RemoveTrayIcon();
    // The icon for the back end's state: 1000 with an identified sensor, else 112.
    void UpdateTrayIcon();
    // Tells the monitor the back end's status (codes 2, 3, 10, 5, 6, 1),
    // then updates the icon. Every status read calls this, also in loops
    // that pump no messages: refreshes are coalesced into one pending
    // delivery that carries the newest values, and a report equal to the
    // last one delivered is dropped unless it counts a low battery.
    void RefreshMonitor();
    // Codes 7 (only for a serial number) and 8.
    void ReportLocked(std::uint32_t serial);
    void ReportDisabled(bool disabled);

    HWND Window() const { return window_; }
    WirelessDriver& Owner() const { return owner_; }

private:
    friend LRESULT CALLBACK TrayWindowProc(HWND, UINT, WPARAM, LPARAM);
    MonitorReport CurrentReport() const;
    // The pending refresh reaches the hidden window: its status messages.
    void DeliverReport();

    WirelessDriver& owner_;
    HWND window_ = nullptr;
    bool iconShown_ = false;
    int iconShownId_ = 0;
    int signalMethod_ = 0;  // SN_RATIO_METHOD, read once
    bool deliveryPending_ = false;
    std::optional<MonitorReport> delivered_;
};

}  // namespace ovxdi
