#include "wireless/tray_icon.h"

#include "core/library.h"
#include "sensor/sensor_services.h"
#include "wireless/monitor_dialog.h"
#include "wireless/monitor_ids.h"
#include "wireless/monitor_rules.h"
#include "wireless/wireless_driver.h"

#include <ovx/platform/export_guard.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <win/shellapi.h>

#include <cstring>
#include <string>

namespace ovxdi {

namespace {

// Private to the hidden window: a refresh waits to be delivered.
constexpr UINT kDeliverReportMessage = WM_APP + 0x51;

TrayIcon* RegisteredTray(HWND window) { return reinterpret_cast<TrayIcon*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

NOTIFYICONDATAA IconData(HWND window) {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    return data;
}

}  // namespace

LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        // Known to its icon before anything of the creation can throw: a
        // creation that throws still leaves the icon's removal a window to
        // destroy and a class to unregister, whose procedure goes with the
        // library.
        if (auto* tray = static_cast<TrayIcon*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams))
            tray->window_ = window;
        break;
    case WM_CREATE: DebugMessage("Creating Shell Notification Window", DBG_INIT); return 0;
    case WM_DESTROY:
        // A destruction cannot fail: a box that throws out of here would
        // leave the window half destroyed, its class registered and the
        // monitor serving an icon that is gone. Such a box only goes unseen.
        ovx::platform::Guarded([] { DebugMessage("Destroying Shell Notification Window", DBG_INIT); });
        if (MonitorDialog* monitor = MonitorDialog::Existing(); monitor && monitor->Tray() == RegisteredTray(window))
            monitor->SetTray(nullptr);
        return 0;
    case kRegisterTrayMessage: {
        auto* tray = reinterpret_cast<TrayIcon*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
        MonitorDialog::Instance().SetTray(tray);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) != kShowMonitorCommand) break;
        MonitorDialog::Instance().ShowMonitor();
        if (TrayIcon* tray = RegisteredTray(window)) tray->RefreshMonitor();
        return 0;
    case kTrayCallbackMessage:
        if (wParam == kTrayIconId && lParam == WM_LBUTTONDBLCLK) {
            SendMessageA(window, WM_COMMAND, kShowMonitorCommand, 0);
            namespace keys = SettingsKeys::OvxDi;
            SettingsAccessor().WriteInt(keys::kCategory, keys::Hide_Monitor, 0);
        }
        return 0;
    case kMonitorStatusMessage: {
        TrayIcon* tray = RegisteredTray(window);
        if (!tray) return 0;
        MonitorDialog& monitor = MonitorDialog::Instance();
        monitor.SetTray(tray);
        if (monitor.Window()) return SendMessageA(monitor.Window(), message, wParam, lParam);
        monitor.OnStatus(static_cast<int>(wParam), static_cast<long>(lParam));
        return 0;
    }
    case kDeliverReportMessage:
        if (TrayIcon* tray = RegisteredTray(window)) tray->DeliverReport();
        return 0;
    case kHideMonitorMessage:
        MonitorDialog::Instance().HideMonitor();
        if (TrayIcon* tray = RegisteredTray(window)) tray->RefreshMonitor();
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TrayIcon::TrayIcon(WirelessDriver& owner)
    : owner_(owner),
      signalMethod_(GetSettingInt(SettingsKeys::Monitor::SN_RATIO_METHOD, 0, SettingsKeys::Monitor::kCategory)) {}

// Also run as a failed start-up unwinds: nothing may leave it.
TrayIcon::~TrayIcon() {
    ovx::platform::Guarded([this] { RemoveTrayIcon(); });
}

void TrayIcon::AddTrayIcon() {
    if (!window_) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TrayWindowProc;
        wc.hInstance = ModuleHandle();
        wc.lpszClassName = kTrayClass;
        RegisterClassA(&wc);  // an earlier tray icon may have left it registered
        window_ = CreateWindowExA(0, kTrayClass, kTrayTitle, WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr, ModuleHandle(),
                                  this);
        if (!window_) return;
        SendMessageA(window_, kRegisterTrayMessage, 0, reinterpret_cast<LPARAM>(this));
    }
    if (iconShown_) return;  // shown already: a second add would fail and lose it
    NOTIFYICONDATAA data = IconData(window_);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(IDI_TRAY_IDLE));
    std::string tip = LoadSensorString(ResourceModule(), IDS_MONITOR_TITLE);
    if (tip.empty()) tip = "OVX Wireless Monitor";
    std::strncpy(data.szTip, tip.c_str(), sizeof data.szTip - 1);
    iconShown_ = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    iconShownId_ = IDI_TRAY_IDLE;
    UpdateTrayIcon();
}

void TrayIcon::RemoveTrayIcon() {
    if (!window_) return;
    NOTIFYICONDATAA data = IconData(window_);
    Shell_NotifyIconA(NIM_DELETE, &data);
    iconShown_ = false;
    DestroyLibraryWindow(window_);
    window_ = nullptr;
    deliveryPending_ = false;
    delivered_.reset();
    UnregisterClassA(kTrayClass, ModuleHandle());
}

void TrayIcon::UpdateTrayIcon() {
    if (!window_ || !iconShown_) return;
    const int wanted = owner_.Status().State() != 0 && owner_.IdentificationKnown() ? IDI_TRAY_ACTIVE : IDI_TRAY_IDLE;
    if (wanted == iconShownId_) return;
    NOTIFYICONDATAA data = IconData(window_);
    data.uFlags = NIF_ICON;
    data.hIcon = LoadIconA(ResourceModule(), MAKEINTRESOURCEA(wanted));
    if (Shell_NotifyIconA(NIM_MODIFY, &data)) iconShownId_ = wanted;
}

MonitorReport TrayIcon::CurrentReport() const {
    const WirelessStatus& status = owner_.Status();
    MonitorReport report;
    report.serial = owner_.GetSerialNumber(0x300);
    report.battery = status.Battery();
    report.signal = SignalQuality(status.Signal(), status.Noise(), signalMethod_);
    report.channel = status.Channel();
    report.errors = status.ErrorBits();
    report.state = status.State();
    return report;
}

void TrayIcon::RefreshMonitor() {
    if (!window_) return;
    UpdateTrayIcon();
    if (deliveryPending_) return;  // the pending delivery reads the newest values
    if (PostMessageA(window_, kDeliverReportMessage, 0, 0)) deliveryPending_ = true;
}

void TrayIcon::DeliverReport() {
    deliveryPending_ = false;
    const MonitorReport report = CurrentReport();
    // A steady low battery is reported on every refresh: the monitor shows
    // itself after eight reports in a row.
    if (delivered_ == report && (report.errors & kErrorBatteryLow) == 0) return;
    delivered_ = report;
    const std::pair<int, long> messages[] = {
        {kCodeSerial, report.serial},   {kCodeBattery, report.battery}, {kCodeSignal, report.signal},
        {kCodeChannel, report.channel}, {kCodeErrors, report.errors},   {kCodeState, report.state},
    };
    for (const auto& [code, value] : messages)
        SendMessageA(window_, kMonitorStatusMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

void TrayIcon::ReportLocked(std::uint32_t serial) {
    if (window_ && serial != 0) SendMessageA(window_, kMonitorStatusMessage, kCodeLocked, static_cast<LPARAM>(serial));
}

void TrayIcon::ReportDisabled(bool disabled) {
    if (window_) SendMessageA(window_, kMonitorStatusMessage, kCodeDisabled, disabled ? 1 : 0);
}

}  // namespace ovxdi
