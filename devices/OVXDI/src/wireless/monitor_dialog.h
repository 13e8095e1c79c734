#pragma once
// The wireless monitor window: the sensor's serial number, radio channel,
// battery and signal bars and the base station's error state, with the
// sensor lock and the base station switch. One per process, made by the
// first message that reaches a tray window and kept to the end.

#include <win/types.h>
#include <win/user.h>

#include <cstdint>

namespace ovxdi {

class TrayIcon;

class MonitorDialog {
public:
    MonitorDialog();
    ~MonitorDialog();
    MonitorDialog(const MonitorDialog&) = delete;
    MonitorDialog& operator=(const MonitorDialog&) = delete;

    // The process's monitor, made on first use.
    static MonitorDialog& Instance();
    // The monitor when one was made, else null.
    static MonitorDialog* Existing();

    // The tray icon whose back end the monitor serves (null: none).
    void SetTray(TrayIcon* tray) { tray_ = tray; }
    TrayIcon* Tray() const { return tray_; }

    void ShowMonitor();
    void HideMonitor();
    void PlaceMonitor(double fx, double fy);
    void SaveMonitorPosition();
    // A status message (1281).
    void OnStatus(int code, long value);

    HWND Window() const { return window_; }
    HMENU LockMenu() const { return lockMenu_; }

    // Draws a bar with its zone colour: signal bars by the Monitor
    // settings' thresholds, battery bars by fixed ones.
    void SetZoneBar(HWND bar, int value, bool signalBar);

private:
    // The bars' thresholds and colours (category "Monitor"). Read when the
    // monitor is made and each time it is shown, not on every status
    // message: a status arrives with every poll.
    struct ZoneSettings {
        int redThreshold = 20, yellowThreshold = 40;
        int redColor = 0x8CFF, yellowColor = 0xFFFF, greenColor = 0xFF00, background = 0xC0C0C0;
    };
    static ZoneSettings ReadZoneSettings();

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnCommand(int command, int notification);
    void CreateWindowIfNeeded();
    void SetTitle();
    long SensorSerialShown() const;
    void ShowIcon(int which);
    // The state's icon in its 32 x 32 square at (12, 12).
    void DrawStateIcon(HDC dc) const;
    void OfferLockMenu();
    void LockTo(int command);
    void SendListener(UINT message, WPARAM value);

    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HMENU lockMenu_ = nullptr;
    HICON stopIcon_ = nullptr, exclamationIcon_ = nullptr, normalIcon_ = nullptr;
    int shownIcon_ = 0;  // message 1283's choice: 2 stop, 1 exclamation, else the normal icon
    int fullHeight_ = 0;
    int channel_ = 0;
    std::uint8_t lastErrors_ = 0;
    int lowBatteryCount_ = 0;
    TrayIcon* tray_ = nullptr;
    ZoneSettings zones_;
};

}  // namespace ovxdi
