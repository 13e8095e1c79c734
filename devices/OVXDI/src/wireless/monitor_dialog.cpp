/*
 * A single monitor dialog, kept in a process-wide slot, shows the base station's state, the
 * sensor, battery and signal bars, and the channel in its title. It also offers to disable the
 * base station and to lock to one sensor. Status arrives as kMonitorStatusMessage with a code and
 * a value; OnStatus turns it into texts, bars and the state icon, then SetTitle rebuilds the
 * title. Commands write their choice into the OVXDI settings and reach the back end through the
 * tray owner's listener window or Reconnect. Position, always-on-top and mini size are saved as
 * settings and applied on creation or on ShowMonitor.
 */
#include "wireless/monitor_dialog.h"

#include "core/library.h"
#include "sensor/resource_ids.h"
#include "sensor/sensor_services.h"
#include "wireless/listener_window.h"
#include "wireless/monitor_ids.h"
#include "wireless/monitor_rules.h"
#include "wireless/tray_icon.h"
#include "wireless/wireless_driver.h"

#include <ovx/platform/export_guard.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <win/commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace ovxdi {

namespace {

namespace keys = SettingsKeys::OvxDi;
namespace monitorKeys = SettingsKeys::Monitor;

// Gives 21 command ids for the lock popup, so at most 21 sensors can be offered.
constexpr int kLockMenuFirst = 1792;
constexpr int kLockMenuLast = 1812;
// These are the progress bar ranges set in WM_INITDIALOG: battery 0 to 255, signal 0 to 40.
constexpr int kBatteryMaximum = 255;
constexpr int kSignalMaximum = 40;
// Values of shownIcon_, passed through kMonitorIconMessage.
constexpr int kIconNormal = 0, kIconExclamation = 1, kIconStop = 2;

std::unique_ptr<MonitorDialog>& Slot() {
    // Holds the one monitor of the process, made on the first Instance() call and destroyed with
    // the other statics at exit.
    static std::unique_ptr<MonitorDialog> monitor;
    return monitor;
}

std::string Text(int id) { return LoadSensorString(ResourceModule(), static_cast<UINT>(id)); }

void WriteOvxDi(const char* key, int value) { SettingsAccessor().WriteInt(keys::kCategory, key, value); }

// Toggle commands take their current state from the menu's check mark.
bool Checked(HMENU menu, UINT item) { return (GetMenuState(menu, item, MF_BYCOMMAND) & MF_CHECKED) != 0; }

}  // namespace

MonitorDialog::MonitorDialog() {
    // The progress control class must be registered before CreateDialogParamA builds the dialog's
    // bars.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    menu_ = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(IDM_MONITOR));
    lockMenu_ = CreatePopupMenu();
    stopIcon_ = LoadIconA(nullptr, IDI_HAND);
    exclamationIcon_ = LoadIconA(nullptr, IDI_EXCLAMATION);
    normalIcon_ = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(IDI_MONITOR_OK));
    zones_ = ReadZoneSettings();
    // The dialog is made last, once the menus, icons and zone colours it uses are ready.
    CreateWindowIfNeeded();
}

// Run by the process's exit handlers or the library's unloading, where
// nothing may leave it. A position that cannot be saved is only lost; the
// window goes all the same, as its procedure goes with the library.
MonitorDialog::~MonitorDialog() {
    // Two separate guards let a failure while saving still reach the second block that destroys
    // the window. The position is saved while the window still exists.
    ovx::platform::Guarded([this] {
        if (menu_) DestroyMenu(menu_);
        if (lockMenu_) DestroyMenu(lockMenu_);
        SaveMonitorPosition();
    });
    ovx::platform::Guarded([this] { DestroyLibraryWindow(window_); });
}

MonitorDialog& MonitorDialog::Instance() {
    // Made lazily on the first call; Existing() instead returns null until then.
    if (!Slot()) Slot() = std::make_unique<MonitorDialog>();
    return *Slot();
}

MonitorDialog* MonitorDialog::Existing() { return Slot().get(); }

void MonitorDialog::CreateWindowIfNeeded() {
    if (window_) return;
    // this travels as the init parameter. DialogProc stores it and sets window_ during
    // WM_INITDIALOG, before this call returns.
    window_ = CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(IDD_MONITOR), nullptr, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
}

// ---- Showing and placing ------------------------------------------------------

void MonitorDialog::ShowMonitor() {
    CreateWindowIfNeeded();
    if (!window_) return;
    // Zone settings are read again, so changes take effect on each show.
    zones_ = ReadZoneSettings();
    ShowWindow(window_, SW_SHOW);
    // Marks set opposite to the stored state: the commands flip them back
    // and apply it.
    const bool onTop = GetSettingInt(keys::Always_On_Top, 1, keys::kCategory) != 0;
    const bool mini = GetSettingInt(keys::Mini_Monitor, 0, keys::kCategory) != 0;
    if (menu_) {
        CheckMenuItem(menu_, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND | (onTop ? MF_UNCHECKED : MF_CHECKED));
        CheckMenuItem(menu_, IDM_MINI_MONITOR, MF_BYCOMMAND | (mini ? MF_UNCHECKED : MF_CHECKED));
    }
    SendMessageA(window_, WM_COMMAND, IDM_ALWAYS_ON_TOP, 0);
    SendMessageA(window_, WM_COMMAND, IDM_MINI_MONITOR, 0);
    SetForegroundWindow(window_);
}

void MonitorDialog::HideMonitor() {
    // The position is saved before hiding, because SaveMonitorPosition ignores an invisible
    // window.
    SaveMonitorPosition();
    if (window_) ShowWindow(window_, SW_HIDE);
}

void MonitorDialog::PlaceMonitor(double fx, double fy) {
    if (!window_) return;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HWND owner = GetWindow(window_, GW_OWNER);
    // The window is placed within the owner's frame when it has a visible, unminimised owner, and
    // within the whole screen otherwise.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
    RECT frame{};
    GetWindowRect(window_, &frame);
    const Point at = MonitorPosition(fx, fy, area.left, area.top, area.right, area.bottom, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN), frame.right - frame.left, frame.bottom - frame.top);
    // This only moves the window; its size and z-order stay.
    SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void MonitorDialog::SaveMonitorPosition() {
    // A hidden or minimised window is not saved, so the last shown position stays stored.
    if (!window_ || !IsWindowVisible(window_) || IsIconic(window_)) return;
    RECT frame{};
    GetWindowRect(window_, &frame);
    WriteOvxDi(keys::Monitor_X_Factor, PositionFactor(frame.left, GetSystemMetrics(SM_CXSCREEN)));
    // WM_INITDIALOG reads these back, divided by 100, as PlaceMonitor's factors.
    WriteOvxDi(keys::Monitor_Y_Factor, PositionFactor(frame.top, GetSystemMetrics(SM_CYSCREEN)));
}

// ---- Status ---------------------------------------------------------------

long MonitorDialog::SensorSerialShown() const {
    char text[128] = "";
    if (window_) GetDlgItemTextA(window_, IDC_MONITOR_SENSOR, text, sizeof text);
    // OnStatus writes the label as "<text>: <serial>", so the number after the last colon is the
    // serial. No colon, or no digits after it, gives 0.
    const char* colon = std::strrchr(text, ':');
    return colon ? std::strtol(colon + 1, nullptr, 10) : 0;
}

void MonitorDialog::DrawStateIcon(HDC dc) const {
    RECT square{12, 12, 44, 44};
    // The 32 x 32 square is cleared first so a previous icon does not show around the new one.
    FillRect(dc, &square, GetSysColorBrush(COLOR_BTNFACE));
    DrawIcon(dc, 12, 12,
             shownIcon_ == kIconStop ? stopIcon_ : shownIcon_ == kIconExclamation ? exclamationIcon_ : normalIcon_);
}

void MonitorDialog::ShowIcon(int which) {
    // Sent rather than drawn here, so DialogProc records the choice in shownIcon_ for later
    // WM_PAINT.
    if (window_) SendMessageA(window_, kMonitorIconMessage, static_cast<WPARAM>(which), 0);
}

MonitorDialog::ZoneSettings MonitorDialog::ReadZoneSettings() {
    // Each setting falls back to ZoneSettings' own initial value.
    const auto read = [](const char* key, int fallback) {
        return GetSettingInt(key, fallback, monitorKeys::kCategory);
    };
    ZoneSettings zones;
    zones.redThreshold = read(monitorKeys::Red_Zone_Threshold, zones.redThreshold);
    zones.yellowThreshold = read(monitorKeys::Yellow_Zone_Threshold, zones.yellowThreshold);
    zones.redColor = read(monitorKeys::Red_Zone_Color, zones.redColor);
    zones.yellowColor = read(monitorKeys::Yellow_Zone_Color, zones.yellowColor);
    zones.greenColor = read(monitorKeys::Green_Zone_Color, zones.greenColor);
    zones.background = read(monitorKeys::Bkg_Color, zones.background);
    return zones;
}

void MonitorDialog::SetZoneBar(HWND bar, int value, bool signalBar) {
    if (!bar) return;
    // The signal bar uses the configured thresholds; the battery bar uses fixed percentages.
    const int red = signalBar ? zones_.redThreshold : kBatteryRedPercent;
    const int yellow = signalBar ? zones_.yellowThreshold : kBatteryYellowPercent;
    SendMessageA(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(zones_.background));
    // PBM_GETRANGE returns the high limit for FALSE and the low one for TRUE. The value is clamped
    // into that range before the zone and position are chosen.
    const int maximum = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    const int minimum = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
    value = std::max(std::min(value, maximum), minimum);
    const Zone zone = ZoneOf(value, maximum, red, yellow);
    const int color = zone == Zone::Red ? zones_.redColor : zone == Zone::Yellow ? zones_.yellowColor : zones_.greenColor;
    SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color));
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void MonitorDialog::OnStatus(int code, long value) {
    if (!window_) return;
    switch (code) {
    case kCodeState:
        // An unknown state also passes the next test, so it clears the sensor label and both bars
        // too.
        if (value == kStateUnknown) {
            SetDlgItemTextA(window_, IDC_MONITOR_STATUS, Text(IDS_NO_HARDWARE).c_str());
            channel_ = 0;
            ShowIcon(kIconStop);
        }
        if (value == kStateUnknown || value == kStateOff) {
            SetDlgItemTextA(window_, IDC_MONITOR_SENSOR, Text(IDS_NO_SENSOR).c_str());
            SetZoneBar(GetDlgItem(window_, IDC_MONITOR_BATTERY), 0, false);
            SetZoneBar(GetDlgItem(window_, IDC_MONITOR_SIGNAL), 0, true);
        }
        break;
    case kCodeSerial:
        // Zero leaves the sensor label as it is, and a negative serial clears it.
        if (value > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%s: %ld", Text(IDS_SENSOR).c_str(), value);
            SetDlgItemTextA(window_, IDC_MONITOR_SENSOR, text);
        } else if (value < 0) {
            SetDlgItemTextA(window_, IDC_MONITOR_SENSOR, "");
        }
        break;
    case kCodeBattery:
        SetZoneBar(GetDlgItem(window_, IDC_MONITOR_BATTERY),
                   SensorSerialShown() > 0 ? BatteryBarValue(static_cast<int>(value)) : 0, false);
        break;
    case kCodeChannel: channel_ = static_cast<int>(value); break;
    case kCodeErrors: {
        lastErrors_ = static_cast<std::uint8_t>(value);
        const ErrorDisplay display = ErrorDisplayOf(lastErrors_);
        SetDlgItemTextA(window_, IDC_MONITOR_STATUS, Text(display.stringId).c_str());
        if (display.noChannel) channel_ = 0;
        ShowIcon(display.icon == MonitorIcon::Stop ? kIconStop
                 : display.icon == MonitorIcon::Exclamation ? kIconExclamation
                                                            : kIconNormal);
        // Low-battery reports are counted and never reset by good ones. The eighth report (count
        // 8) shows the monitor again and restarts the count at 0.
        if (display.batteryLow && ++lowBatteryCount_ > 7) {
            lowBatteryCount_ = 0;
            ShowMonitor();
        }
        break;
    }
    case kCodeLocked: {
        char text[96];
        // The IDS_ALWAYS_USED string is the format, filled with the locked serial.
        std::snprintf(text, sizeof text, Text(IDS_ALWAYS_USED).c_str(), value);
        SetDlgItemTextA(window_, IDC_MONITOR_LOCK, text);
        CheckDlgButton(window_, IDC_MONITOR_LOCK, BST_CHECKED);
        break;
    }
    case kCodeDisabled: CheckDlgButton(window_, IDC_MONITOR_DISABLE, value != 0 ? BST_CHECKED : BST_UNCHECKED); break;
    case kCodeSignal:
        SetZoneBar(GetDlgItem(window_, IDC_MONITOR_SIGNAL), SensorSerialShown() > 0 ? static_cast<int>(value) : 0, true);
        break;
    default: break;
    }
    // Every code ends here, since the sensor label or channel_ may have changed.
    SetTitle();
}

void MonitorDialog::SetTitle() {
    // With no channel, the title reads no hardware. When no error code is recorded, the status
    // text and stop icon say so too.
    if (channel_ < 1) {
        const std::string none = Text(IDS_NO_HARDWARE);
        SetWindowTextA(window_, none.c_str());
        if (lastErrors_ == 0) {
            SetDlgItemTextA(window_, IDC_MONITOR_STATUS, none.c_str());
            ShowIcon(kIconStop);
        }
        return;
    }
    char sensor[96] = "";
    GetDlgItemTextA(window_, IDC_MONITOR_SENSOR, sensor, sizeof sensor);
    char title[256];
    std::snprintf(title, sizeof title, "%s / %s: %d", sensor, Text(IDS_CHANNEL).c_str(), channel_);
    SetWindowTextA(window_, title);
}

// ---- Commands ---------------------------------------------------------------

void MonitorDialog::SendListener(UINT message, WPARAM value) {
    // Nothing is sent without the tray's owner and its listener window. SendMessageA waits until
    // the listener has handled the message.
    if (tray_ && tray_->Owner().ListenerWindow()) SendMessageA(tray_->Owner().ListenerWindow(), message, value, 0);
}

void MonitorDialog::OfferLockMenu() {
    while (GetMenuItemCount(lockMenu_) > 0) DeleteMenu(lockMenu_, 0, MF_BYPOSITION);
    int entries = 0;
    auto add = [&](long serial, int size) {
        // Sensors beyond the 21 ids are dropped.
        if (kLockMenuFirst + entries > kLockMenuLast) return;
        char text[64];
        std::snprintf(text, sizeof text, "Size %d   %ld", size, serial);
        AppendMenuA(lockMenu_, MF_STRING, static_cast<UINT_PTR>(kLockMenuFirst + entries), text);
        ++entries;
    };
    long current = 0;
    ID_DATA record{};
    // Byte 0 is set to kIdDataSize before GetIdData fills the record.
    record.bytes[0] = kIdDataSize;
    if (tray_ && tray_->Owner().Status().State() != 0 && tray_->Owner().GetIdData(&record)) {
        // The serial comes from bytes 3 to 6, low byte first, and the size from the low four bits
        // of byte 1. They are read only while the owner's state is not 0.
        current = static_cast<long>(static_cast<std::uint32_t>(record.bytes[3] | record.bytes[4] << 8 | record.bytes[5] << 16) |
                                    static_cast<std::uint32_t>(record.bytes[6]) << 24);
        add(current, record.bytes[1] & 0x0F);
    }
    for (int i = 0; i < SettingsKeys::OvxDiSensors::kCount; ++i) {
        // A text that fills the buffer was cut short: refused, not parsed.
        char value[96] = "";
        const std::string key = std::to_string(i);
        GetSettingString(key.c_str(), value, sizeof value, "", SettingsKeys::OvxDiSensors::kCategory);
        if (std::strlen(value) + 1 >= sizeof value) continue;
        const auto sensor = ParseRegisteredSensor(value);
        // The connected sensor is listed first and not repeated from the registered list; serials
        // of 0 or below are skipped.
        if (sensor && sensor->serial > 0 && sensor->serial != current) add(sensor->serial, sensor->size);
    }
    // The lock box stays unchecked while the user chooses; LockTo checks it again once a sensor is
    // taken.
    CheckDlgButton(window_, IDC_MONITOR_LOCK, BST_UNCHECKED);
    if (entries == 0) {
        MessageBoxA(window_, Text(IDS_NO_SENSORS_REGISTERED).c_str(), Text(IDS_MESSAGE_CAPTION).c_str(), MB_OK);
        return;
    }
    RECT box{};
    GetWindowRect(GetDlgItem(window_, IDC_MONITOR_LOCK), &box);
    // Without TPM_RETURNCMD, the choice arrives as WM_COMMAND with an id from 1792 to 1812, which
    // OnCommand passes to LockTo.
    TrackPopupMenu(lockMenu_, TPM_LEFTALIGN, box.left, box.bottom, 0, window_, nullptr);
}

void MonitorDialog::LockTo(int command) {
    char text[64] = "";
    GetMenuStringA(lockMenu_, static_cast<UINT>(command), text, sizeof text, MF_BYCOMMAND);
    // "Size %d   %ld": the serial number follows the size.
    int size = 0;
    long serial = 0;
    // A space in the format matches any run of white space, so the entry's three spaces parse. An
    // entry that does not parse changes nothing.
    if (std::sscanf(text, "Size %d %ld", &size, &serial) != 2) return;
    char label[96];
    std::snprintf(label, sizeof label, Text(IDS_ALWAYS_USED).c_str(), serial);
    SetDlgItemTextA(window_, IDC_MONITOR_LOCK, label);
    WriteOvxDi(keys::Sensor_Locked, static_cast<int>(serial));
    CheckDlgButton(window_, IDC_MONITOR_LOCK, BST_CHECKED);
    // The lock setting is written before the owner reconnects.
    if (tray_) tray_->Owner().Reconnect();
}

bool MonitorDialog::OnCommand(int command, int notification) {
    switch (command) {
    case IDOK:
    case IDCANCEL:
        // Writes Hide_Monitor 1 and only hides the window; it is not destroyed here.
        WriteOvxDi(keys::Hide_Monitor, 1);
        HideMonitor();
        return true;
    case IDM_ALWAYS_ON_TOP:
        if (Checked(menu_, IDM_ALWAYS_ON_TOP)) {
            // Leaving topmost also moves the window to the bottom of the z-order.
            SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            CheckMenuItem(menu_, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND | MF_UNCHECKED);
            WriteOvxDi(keys::Always_On_Top, 0);
        } else {
            SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            CheckMenuItem(menu_, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND | MF_CHECKED);
            WriteOvxDi(keys::Always_On_Top, 1);
        }
        return true;
    case IDM_MINI_MONITOR: {
        RECT frame{};
        GetWindowRect(window_, &frame);
        // The first toggle records the current height as the full height, which is used to leave
        // mini size.
        if (fullHeight_ == 0) fullHeight_ = frame.bottom - frame.top;
        if (Checked(menu_, IDM_MINI_MONITOR)) {
            CheckMenuItem(menu_, IDM_MINI_MONITOR, MF_BYCOMMAND | MF_UNCHECKED);
            SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, fullHeight_,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            WriteOvxDi(keys::Mini_Monitor, 0);
        } else {
            CheckMenuItem(menu_, IDM_MINI_MONITOR, MF_BYCOMMAND | MF_CHECKED);
            RECT box{};
            GetWindowRect(GetDlgItem(window_, IDC_MONITOR_DISABLE), &box);
            // Mini size keeps the width and ends 15 pixels below the disable box.
            SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, box.bottom + 15 - frame.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            WriteOvxDi(keys::Mini_Monitor, 1);
        }
        return true;
    }
    case IDC_MONITOR_DISABLE:
        if (notification != BN_CLICKED) return false;
        // Reacts to clicks only, and sends the box's new state as 1 or 0.
        SendListener(kMessageDisableBase, IsDlgButtonChecked(window_, IDC_MONITOR_DISABLE) == BST_CHECKED ? 1 : 0);
        return true;
    case IDC_MONITOR_LOCK:
        if (notification != BN_CLICKED) return false;
        // The click has already flipped the box: checked now means lock, unchecked means unlock.
        if (IsDlgButtonChecked(window_, IDC_MONITOR_LOCK) == BST_CHECKED) {
            OfferLockMenu();
        } else {
            SetDlgItemTextA(window_, IDC_MONITOR_LOCK, Text(IDS_SENSOR_LOCKED).c_str());
            WriteOvxDi(keys::Sensor_Locked, 0);
            SendListener(kMessageLockSensor, 0);
        }
        return true;
    default:
        if (command >= kLockMenuFirst && command <= kLockMenuLast) {
            LockTo(command);
            return true;
        }
        return false;
    }
}

INT_PTR CALLBACK MonitorDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null for messages that arrive before WM_INITDIALOG stores the pointer, so each
    // handler checks self.
    auto* self = reinterpret_cast<MonitorDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        self = reinterpret_cast<MonitorDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        // window_ is set here so PlaceMonitor and later calls work before CreateDialogParamA
        // returns.
        self->window_ = window;
        SetWindowTextA(window, Text(IDS_MONITOR_TITLE).c_str());
        self->PlaceMonitor(GetSettingInt(keys::Monitor_X_Factor, 0, keys::kCategory) / 100.0,
                           GetSettingInt(keys::Monitor_Y_Factor, 0, keys::kCategory) / 100.0);
        // The window is topmost at creation; ShowMonitor later applies the stored always-on-top
        // choice.
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendDlgItemMessageA(window, IDC_MONITOR_BATTERY, PBM_SETRANGE32, 0, kBatteryMaximum);
        SendDlgItemMessageA(window, IDC_MONITOR_SIGNAL, PBM_SETRANGE32, 0, kSignalMaximum);
        return TRUE;
    }
    // Returns TRUE only for commands OnCommand handled.
    case WM_COMMAND: return self && self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_CLOSE:
        // Closing goes through IDCANCEL, so the dialog hides instead of being destroyed.
        if (self) self->OnCommand(IDCANCEL, 0);
        return TRUE;
    case WM_CONTEXTMENU:
        if (self && self->menu_) {
            POINT at{};
            GetCursorPos(&at);
            // The monitor menu's first submenu opens at the cursor, and its choices come back as
            // WM_COMMAND.
            TrackPopupMenu(GetSubMenu(self->menu_, 0), TPM_LEFTALIGN, at.x, at.y, 0, window, nullptr);
        }
        return TRUE;
    case kMonitorStatusMessage:
        // wParam carries the status code and lParam its value.
        if (self) self->OnStatus(static_cast<int>(wParam), static_cast<long>(lParam));
        return TRUE;
    case kMonitorIconMessage:
        if (self) {
            // The choice is recorded for WM_PAINT and drawn at once through a window DC.
            self->shownIcon_ = static_cast<int>(wParam);
            HDC dc = GetDC(window);
            self->DrawStateIcon(dc);
            ReleaseDC(window, dc);
        }
        return TRUE;
    case WM_PAINT:
        // The icon is drawn on the dialog itself: drawn again with it.
        if (self) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            self->DrawStateIcon(dc);
            EndPaint(window, &paint);
            return TRUE;
        }
        // Returning FALSE leaves painting to the dialog manager when there is no object.
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace ovxdi
