// The monitor window and the tray icon of the wireless back end, driven
// headless through the window system's automation while the library runs
// against the simulated base station. Every wait is on a condition, bounded
// in real time: the status poll runs on the scaled clock and must never be
// raced.
#include "../sensor/library_support.h"

#include <ovx/platform/ui_automation.h>
#include <ovx/testing/handled_messages.h>
#include <ovx/testing/machine.h>
#include <win/commctrl.h>
#include <win/user.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace sensor_test;

constexpr const char* kStation = "station=wireless serial=70000 width=40 height=30 register-ms=1000";
constexpr const char* kQrnPath = "\\\\.\\USBOVXQRN.SYS";
constexpr int kMonitorDialog = 110;
constexpr UINT kStatus = 1281;
constexpr UINT_PTR kStatusTimer = 100;
constexpr int kStatusText = 1007, kSensorText = 1001, kBatteryBar = 1000, kSignalBar = 1003, kLockBox = 1006,
              kDisableBox = 1008;

class MonitorOnSimulator : public LibraryOnSimulator {
protected:
    void SetUp() override {
        LibraryOnSimulator::SetUp();
        for (const char* key : {"SKIP_STARTUP_LOAD", "Sensor_Locked", "Hide_Monitor", "Always_On_Top", "Mini_Monitor",
                                "Monitor_X_Factor", "Monitor_Y_Factor", "Base_Disabled"})
            settings_.Delete("OVXDI", key);
        for (int i = 0; i < 20; ++i) settings_.Delete("OVXDI\\Sensors", std::to_string(i).c_str());
        for (const char* key : {"Red_Zone_Threshold", "Red_Zone_Color"}) settings_.Delete("Monitor", key);
        // The start-up stops as soon as the sensor is identified; a long
        // bound keeps a loaded machine from ending it first.
        ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 60000));
    }
    void StartWireless(const std::string& configuration = kStation, const char* path = "\\\\.\\USBOVXW.SYS") {
        ASSERT_NO_FATAL_FAILURE(Plug(configuration));
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_TRUE(di_.initialize(path));
    }
    // Handles this thread's messages until `condition` holds, for at most a
    // minute of real time.
    static bool WaitFor(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            MSG msg;
            for (int handled = 0; handled < 64 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++handled) {
                HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
                if (top && IsDialogMessageA(top, &msg)) continue;
                DispatchMessageA(&msg);
            }
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    HWND Monitor() { return ovx::ui::FindDialogByTemplate(kMonitorDialog); }
    bool MonitorShown() { return Monitor() && ovx::ui::IsVisible(Monitor()); }
    HWND Control(int id) { return ovx::ui::FindControl(Monitor(), id); }
    std::string ControlText(int id) { return ovx::ui::Text(Control(id)); }
    int BarPosition(int id) { return static_cast<int>(SendMessageA(Control(id), PBM_GETPOS, 0, 0)); }
    // Setting a colour answers the one before: put it back at once.
    int BarColor(int id) {
        const LRESULT old = SendMessageA(Control(id), PBM_SETBARCOLOR, 0, 0);
        SendMessageA(Control(id), PBM_SETBARCOLOR, 0, old);
        return static_cast<int>(old);
    }
    int Setting(const char* key, int fallback = -1) {
        int value = fallback;
        settings_.ReadInt("OVXDI", key, value);
        return value;
    }
    std::vector<ovx::ui::TrayIconRecord> OurIcons() {
        std::vector<ovx::ui::TrayIconRecord> icons;
        for (const auto& icon : ovx::ui::TrayIcons())
            if (ovx::ui::ClassOf(icon.hwnd) == "OVXWMON_SHELL_NOTIFY") icons.push_back(icon);
        return icons;
    }
    // The back end's hidden window whose timer polls the base station.
    static HWND ListenerWindow() { return FindWindowA("OVXDI_WINDOW_LISTENER", nullptr); }
    HWND TrayWindow() {
        auto icons = OurIcons();
        return icons.empty() ? nullptr : icons[0].hwnd;
    }
    // Waits until the monitor shows the simulated sensor.
    void AwaitSensorShown() {
        ASSERT_TRUE(WaitFor([&] { return Monitor() && ControlText(kSensorText) == "Sensor: 70000"; }))
            << (Monitor() ? ControlText(kSensorText) : "no monitor");
    }
    SettingsAccessor settings_;
};

TEST_F(MonitorOnSimulator, ShowsTheSensorItsChannelAndItsBars) {
    StartWireless();
    auto icons = OurIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 1000u);
    EXPECT_EQ(icons[0].callbackMessage, 1280u);
    EXPECT_EQ(icons[0].tip, "OVX Wireless Monitor");
    ASSERT_TRUE(WaitFor([&] { return Monitor() && ovx::ui::Text(Monitor()) == "Sensor: 70000 / Channel: 3"; }))
        << (Monitor() ? ovx::ui::Text(Monitor()) : "no monitor");
    EXPECT_TRUE(MonitorShown());
    EXPECT_EQ(ControlText(kStatusText), "No Error");
    // Battery 200: (200 - 194) x 256 / 29 = 52. Signal 0xC0 over noise 10:
    // 20 log10(192 / 10) = 25.7.
    EXPECT_EQ(BarPosition(kBatteryBar), 52);
    EXPECT_EQ(BarPosition(kSignalBar), 25);
    EXPECT_TRUE(ovx::ui::RenderToPng(Monitor(), ::testing::TempDir() + "wireless_monitor.png"));

    // The status poll carries the base station's error bits to the window.
    ASSERT_EQ(Call("set error 0x41"), "ok");
    ASSERT_TRUE(WaitFor([&] { return ControlText(kStatusText) == "Sensor out of range"; })) << ControlText(kStatusText);
    ASSERT_EQ(Call("set error 0x20"), "ok");
    ASSERT_TRUE(WaitFor([&] { return ControlText(kStatusText) == "Antenna/receiver unit failed"; }));
    EXPECT_EQ(ovx::ui::Text(Monitor()), "No Hardware Detected");  // the channel is forgotten
    EXPECT_TRUE(ovx::ui::RenderToPng(Monitor(), ::testing::TempDir() + "wireless_monitor_failed.png"));
    ASSERT_EQ(Call("set error 0"), "ok");
    ASSERT_TRUE(WaitFor([&] { return ovx::ui::Text(Monitor()) == "Sensor: 70000 / Channel: 3"; }));
    EXPECT_EQ(ControlText(kStatusText), "No Error");

    // Switched off: the sensor text and the bars go.
    ASSERT_EQ(Call("off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return ControlText(kSensorText) == "No Sensor Detected"; }));
    EXPECT_EQ(BarPosition(kBatteryBar), 0);
    EXPECT_EQ(BarPosition(kSignalBar), 0);
    // Forgotten, the sensor leaves nothing known: state 255.
    EXPECT_EQ(ControlText(kStatusText), "No Hardware Detected");
    EXPECT_EQ(ovx::ui::Text(Monitor()), "No Hardware Detected");
}

TEST_F(MonitorOnSimulator, EveryErrorBitHasItsText) {
    StartWireless();
    ASSERT_NO_FATAL_FAILURE(AwaitSensorShown());
    struct Case { int bits; const char* text; };
    // First match in the order 0x20, 0x01, 0x02, 0x08, 0x04, 0x10, 0x40.
    const Case cases[] = {
        {0x00, "No Error"},
        {0x20, "Antenna/receiver unit failed"},
        {0x21, "Antenna/receiver unit failed"},
        {0x01, "Sensor out of range"},
        {0x41, "Sensor out of range"},
        {0x02, "Another Sensor is on same channel"},
        {0x08, "Corrupted or no ID data received"},
        {0x0C, "Corrupted or no ID data received"},
        {0x04, "Corrupted or no image received"},
        {0x10, "Corrupted or no test data received"},
        {0x40, "Battery is low!"},
        {0x80, "Unknown Error"},
    };
    HWND tray = TrayWindow();
    ASSERT_NE(tray, nullptr);
    for (const Case& c : cases) {
        SendMessageA(tray, kStatus, 5, 3);  // the channel, which 0x20 forgets
        SendMessageA(tray, kStatus, 6, c.bits);
        EXPECT_EQ(ControlText(kStatusText), c.text) << std::hex << c.bits;
    }
}

TEST_F(MonitorOnSimulator, ClosingHidesAndDoubleClickingShowsAgain) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    ovx::ui::ClickCloseBox(Monitor());
    ASSERT_TRUE(WaitFor([&] { return !ovx::ui::IsVisible(Monitor()); }));
    EXPECT_EQ(Setting("Hide_Monitor"), 1);
    HWND tray = TrayWindow();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(ovx::ui::SendTrayMouse(tray, 1000, WM_LBUTTONDBLCLK));
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    EXPECT_EQ(Setting("Hide_Monitor"), 0);
}

TEST_F(MonitorOnSimulator, EighthLowBatteryReportShowsTheMonitor) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    ovx::ui::ClickCloseBox(Monitor());
    ASSERT_FALSE(ovx::ui::IsVisible(Monitor()));
    HWND tray = TrayWindow();
    for (int report = 1; report <= 7; ++report) {
        SendMessageA(tray, kStatus, 6, 0x40);
        EXPECT_EQ(ControlText(kStatusText), "Battery is low!");
        ASSERT_FALSE(ovx::ui::IsVisible(Monitor())) << report;
    }
    SendMessageA(tray, kStatus, 6, 0x41);  // out of range ranks first: not counted
    EXPECT_FALSE(ovx::ui::IsVisible(Monitor()));
    SendMessageA(tray, kStatus, 6, 0x40);
    EXPECT_TRUE(ovx::ui::IsVisible(Monitor()));
}

TEST_F(MonitorOnSimulator, ASteadyLowBatteryFromThePollShowsTheMonitor) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    ovx::ui::ClickCloseBox(Monitor());
    ASSERT_FALSE(ovx::ui::IsVisible(Monitor()));
    // Unchanged reports are not repeated, but a low battery is counted on
    // every poll.
    ASSERT_EQ(Call("set error 0x40"), "ok");
    EXPECT_TRUE(WaitFor([&] { return MonitorShown(); }));
    EXPECT_EQ(ControlText(kStatusText), "Battery is low!");
}

TEST_F(MonitorOnSimulator, BatteryAndSignalZones) {
    StartWireless();
    ASSERT_NO_FATAL_FAILURE(AwaitSensorShown());
    HWND tray = TrayWindow();
    struct Case { int code, value, bar, position, color; };
    // Battery: red below 15, yellow below 86 of 255. Signal: red below 8,
    // yellow below 16 of 40. Default colours.
    const Case cases[] = {
        {3, 223, kBatteryBar, 255, 0xFF00}, {3, 196, kBatteryBar, 17, 0xFFFF}, {3, 194, kBatteryBar, 0, 0x8CFF},
        {3, 0, kBatteryBar, 0, 0x8CFF},     {3, 255, kBatteryBar, 255, 0xFF00}, {10, 18, kSignalBar, 18, 0xFF00},
        {10, 15, kSignalBar, 15, 0xFFFF},   {10, 7, kSignalBar, 7, 0x8CFF},    {10, 400, kSignalBar, 40, 0xFF00},
        {10, -3, kSignalBar, 0, 0x8CFF},
    };
    for (const Case& c : cases) {
        SendMessageA(tray, kStatus, static_cast<WPARAM>(c.code), c.value);
        EXPECT_EQ(BarPosition(c.bar), c.position) << c.code << " " << c.value;
        EXPECT_EQ(BarColor(c.bar), c.color) << c.code << " " << c.value;
    }
    // Without a sensor shown the bars stay empty.
    SendMessageA(tray, kStatus, 2, -1);
    SendMessageA(tray, kStatus, 3, 223);
    SendMessageA(tray, kStatus, 10, 30);
    EXPECT_EQ(BarPosition(kBatteryBar), 0);
    EXPECT_EQ(BarPosition(kSignalBar), 0);
}

TEST_F(MonitorOnSimulator, ZoneSettingsColourTheSignalBar) {
    ASSERT_TRUE(settings_.WriteInt("Monitor", "Red_Zone_Threshold", 50));
    ASSERT_TRUE(settings_.WriteInt("Monitor", "Red_Zone_Color", 0x0000FF));
    StartWireless();
    ASSERT_NO_FATAL_FAILURE(AwaitSensorShown());
    // Red now below half of 40.
    SendMessageA(TrayWindow(), kStatus, 10, 19);
    EXPECT_EQ(BarColor(kSignalBar), 0x0000FF);
    SendMessageA(TrayWindow(), kStatus, 10, 20);
    EXPECT_EQ(BarColor(kSignalBar), 0xFF00);
    settings_.Delete("Monitor", "Red_Zone_Threshold");
    settings_.Delete("Monitor", "Red_Zone_Color");
}

TEST_F(MonitorOnSimulator, LockMenuOfTwentyOneSensorsLocksTheLastOneAndReconnects) {
    for (int i = 0; i < 20; ++i)
        settings_.WriteString("OVXDI\\Sensors", std::to_string(i).c_str(),
                              (std::to_string(80000 + i) + "_" + std::to_string(i % 3)).c_str());
    StartWireless();
    ASSERT_NO_FATAL_FAILURE(AwaitSensorShown());
    ovx::ui::QueuePopupMenuChoice(1812);
    ovx::ui::Check(Control(kLockBox), true);
    // The menu's choice arrives as a posted command; the reconnect restarts
    // the base station and waits for the sensor again.
    ASSERT_TRUE(WaitFor([&] { return Setting("Sensor_Locked") == 80019; }));
    auto popups = ovx::ui::PopupMenus();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(GetMenuItemCount(popups.back().menu), 21);
    char first[64] = "", last[64] = "";
    GetMenuStringA(popups.back().menu, 1792, first, sizeof first, MF_BYCOMMAND);
    GetMenuStringA(popups.back().menu, 1812, last, sizeof last, MF_BYCOMMAND);
    EXPECT_STREQ(first, "Size 0   70000");  // the current sensor leads
    EXPECT_STREQ(last, "Size 1   80019");
    EXPECT_EQ(ControlText(kLockBox), "80019 is always used");
    EXPECT_TRUE(ovx::ui::IsChecked(Control(kLockBox)));
    // The restarted base station got the lock: 80019 = 1 x 65536 + 14483.
    ASSERT_TRUE(WaitFor([&] { return Call("register 0x978") == "14483"; }));
    EXPECT_EQ(Call("register 0x3D8"), "1");
    EXPECT_EQ(Call("register 0x97A"), "1");
    // Unlocking clears it again.
    ovx::ui::Check(Control(kLockBox), false);
    EXPECT_EQ(Setting("Sensor_Locked"), 0);
    EXPECT_EQ(ControlText(kLockBox), "Sensor locked");
    EXPECT_EQ(Call("register 0x3D8"), "0");
}

TEST_F(MonitorOnSimulator, LockMenuListsOnlyWellFormedRegisteredSensors) {
    const std::string overLong = "1_" + std::string(300, '0');
    const std::string values[] = {"81000_2", "81001", "x_1", "81002_-1", "99999999999_1", "0_1", "81003_1 ", "-4_1",
                                  "81004_1", overLong};
    for (std::size_t i = 0; i < std::size(values); ++i)
        settings_.WriteString("OVXDI\\Sensors", std::to_string(i).c_str(), values[i].c_str());
    settings_.WriteString("OVXDI\\Sensors", "19", "81006_0");
    settings_.WriteString("OVXDI\\Sensors", "20", "81005_1");  // only keys 0 to 19 count
    StartWireless();
    ASSERT_NO_FATAL_FAILURE(AwaitSensorShown());
    ovx::ui::QueuePopupMenuChoice(0);
    ovx::ui::Check(Control(kLockBox), true);
    ovx::ui::PumpPending();
    auto popups = ovx::ui::PopupMenus();
    ASSERT_FALSE(popups.empty());
    std::vector<std::string> entries;
    for (int i = 0; i < GetMenuItemCount(popups.back().menu); ++i) {
        char text[64] = "";
        GetMenuStringA(popups.back().menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        entries.push_back(text);
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"Size 0   70000", "Size 2   81000", "Size 1   81004", "Size 0   81006"}));
    EXPECT_FALSE(ovx::ui::IsChecked(Control(kLockBox)));  // dismissed: not locked
    EXPECT_EQ(Setting("Sensor_Locked", 0), 0);
    settings_.Delete("OVXDI\\Sensors", "20");
}

TEST_F(MonitorOnSimulator, WithoutRegisteredSensorsTheLockBoxSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Plug("station=wireless serial=70000 width=40 height=30 sensor=off"));
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Status_Interval", 100));
    ASSERT_TRUE(di_.initialize("\\\\.\\USBOVXW.SYS"));
    ASSERT_TRUE(WaitFor([&] { return Monitor() != nullptr; }));
    ovx::ui::ClearMessageBoxes();
    ovx::ui::Check(Control(kLockBox), true);
    auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Sensors registered with this system");
    EXPECT_EQ(boxes[0].caption, "OVXDI.DLL Message");
    EXPECT_FALSE(ovx::ui::IsChecked(Control(kLockBox)));
}

TEST_F(MonitorOnSimulator, DisablingTheBaseStationGoesToItsRegister) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return Monitor() != nullptr; }));
    ovx::ui::Check(Control(kDisableBox), true);
    EXPECT_EQ(Call("register 0x3DA"), "1");
    ovx::ui::Check(Control(kDisableBox), false);
    EXPECT_EQ(Call("register 0x3DA"), "0");
    EXPECT_EQ(Setting("Base_Disabled", 0), 0);  // the setting is left alone
}

TEST_F(MonitorOnSimulator, StoredDisabledAndLockedStatesAreShown) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Base_Disabled", 1));
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Sensor_Locked", 70000));
    StartWireless("station=wireless serial=70000 width=40 height=30 register-ms=1000");
    ASSERT_TRUE(WaitFor([&] { return Monitor() != nullptr; }));
    EXPECT_TRUE(ovx::ui::IsChecked(Control(kDisableBox)));
    EXPECT_TRUE(ovx::ui::IsChecked(Control(kLockBox)));
    EXPECT_EQ(ControlText(kLockBox), "70000 is always used");
    EXPECT_EQ(Call("register 0x3DA"), "1");
}

TEST_F(MonitorOnSimulator, MenuSwitchesAreStoredAndComeBack) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    EXPECT_EQ(Setting("Always_On_Top"), 1);
    EXPECT_EQ(Setting("Mini_Monitor"), 0);
    EXPECT_TRUE(GetWindowLongA(Monitor(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT full{};
    GetWindowRect(Monitor(), &full);
    SendMessageA(Monitor(), WM_COMMAND, 116, 0);
    EXPECT_EQ(Setting("Mini_Monitor"), 1);
    RECT mini{};
    GetWindowRect(Monitor(), &mini);
    RECT box{};
    GetWindowRect(Control(kDisableBox), &box);
    EXPECT_EQ(mini.bottom, box.bottom + 15);  // cut below the last check box
    EXPECT_TRUE(ovx::ui::RenderToPng(Monitor(), ::testing::TempDir() + "wireless_mini_monitor.png"));
    SendMessageA(Monitor(), WM_COMMAND, 118, 0);
    EXPECT_EQ(Setting("Always_On_Top"), 0);
    EXPECT_FALSE(GetWindowLongA(Monitor(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Hidden and shown again: the stored switches are applied.
    HWND tray = TrayWindow();
    SendMessageA(tray, 1538, 0, 0);
    ASSERT_FALSE(ovx::ui::IsVisible(Monitor()));
    SendMessageA(tray, WM_COMMAND, 1012, 0);
    ASSERT_TRUE(ovx::ui::IsVisible(Monitor()));
    GetWindowRect(Monitor(), &mini);
    EXPECT_EQ(mini.bottom, box.bottom + 15);
    EXPECT_FALSE(GetWindowLongA(Monitor(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    SendMessageA(Monitor(), WM_COMMAND, 116, 0);
    GetWindowRect(Monitor(), &mini);
    EXPECT_EQ(mini.bottom - mini.top, full.bottom - full.top);
}

TEST_F(MonitorOnSimulator, ContextMenuSwitchesTheMiniMonitor) {
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    ovx::ui::QueuePopupMenuChoice(116);
    SendMessageA(Monitor(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Monitor()), 0);
    ASSERT_TRUE(WaitFor([&] { return Setting("Mini_Monitor") == 1; }));
    auto popups = ovx::ui::PopupMenus();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(GetMenuItemCount(popups.back().menu), 2);  // Always On Top, Mini Monitor
}

TEST_F(MonitorOnSimulator, PowerOffRemovesTheIconAndPowerOnBringsItBack) {
    StartWireless();
    ASSERT_EQ(OurIcons().size(), 1u);
    const HICON identified = OurIcons()[0].icon;  // the sensor is identified
    auto powerOff = reinterpret_cast<decltype(&DI_power_off)>(GetProcAddress(library_, "DI_power_off"));
    auto powerOn = reinterpret_cast<decltype(&DI_power_on)>(GetProcAddress(library_, "DI_power_on"));
    ASSERT_TRUE(powerOff && powerOn);
    powerOff(0);
    EXPECT_TRUE(OurIcons().empty());
    powerOn(0);
    powerOn(0);
    ASSERT_EQ(OurIcons().size(), 1u);
    EXPECT_EQ(OurIcons()[0].icon, identified);
    // The new icon's window feeds the same monitor.
    SendMessageA(TrayWindow(), kStatus, 6, 0x02);
    EXPECT_EQ(ControlText(kStatusText), "Another Sensor is on same channel");
    // And the icon still follows the sensor: switched off, it goes idle.
    ASSERT_EQ(Call("off"), "ok");
    EXPECT_TRUE(WaitFor([&] { return OurIcons().size() == 1 && OurIcons()[0].icon != identified; }));
}

TEST_F(MonitorOnSimulator, PositionIsSavedAsScreenPercentages) {
    ovx::ui::SetScreenSize(1000, 800);
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Monitor_X_Factor", 25));
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Monitor_Y_Factor", 50));
    StartWireless();
    ASSERT_TRUE(WaitFor([&] { return MonitorShown(); }));
    // The screen's left + right is 1000: x = 250; top + bottom 800: y = 400.
    RECT frame{};
    GetWindowRect(Monitor(), &frame);
    EXPECT_EQ(frame.left, 250);
    EXPECT_EQ(frame.top, 400);
    SetWindowPos(Monitor(), nullptr, 333, 101, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageA(TrayWindow(), 1538, 0, 0);
    EXPECT_EQ(Setting("Monitor_X_Factor"), 33);  // 33.3 %
    EXPECT_EQ(Setting("Monitor_Y_Factor"), 13);  // 12.6 %
    ovx::ui::SetScreenSize(1024, 768);
}

TEST_F(MonitorOnSimulator, SecondKindShowsNoMonitorForModelTwenty) {
    StartWireless("station=qrn serial=71055 width=40 height=30 register-ms=1000 model=20", kQrnPath);
    // The status that identified the sensor carried model code 20; the
    // status timer has looked at it since.
    ASSERT_NE(ListenerWindow(), nullptr);
    ovx::testing::HandledMessages statusPolls(ListenerWindow(), WM_TIMER, kStatusTimer);
    ASSERT_TRUE(WaitFor([&] { return di_.serialNumber(0) == 71055 && statusPolls.Count() >= 1; }));
    EXPECT_TRUE(OurIcons().empty());
    EXPECT_FALSE(MonitorShown());
}

TEST_F(MonitorOnSimulator, SecondKindShowsTheMonitorForOtherModelsUnlessHidden) {
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Hide_Monitor", 1));
    StartWireless("station=qrn serial=71055 width=40 height=30 register-ms=1000 model=3", kQrnPath);
    // The status timer's first look at the identified sensor brings the icon.
    ASSERT_TRUE(WaitFor([&] { return di_.serialNumber(0) == 71055 && !OurIcons().empty(); }));
    ASSERT_EQ(OurIcons().size(), 1u);
    EXPECT_FALSE(MonitorShown());

    // A model 20 sensor takes its place: the monitor goes; another model
    // brings it back, shown now that it is not hidden.
    ASSERT_TRUE(settings_.WriteInt("OVXDI", "Hide_Monitor", 0));
    ASSERT_EQ(Call("set model 20"), "ok");
    ASSERT_TRUE(WaitFor([&] { return OurIcons().empty(); }));
    ASSERT_EQ(Call("set model 4"), "ok");
    ASSERT_TRUE(WaitFor([&] { return OurIcons().size() == 1 && MonitorShown(); }));
}

// A program that ends with the wireless back end still open and its monitor
// shown: the library goes with the process's exit handlers, after the main
// thread's windows are gone with the thread.
OVX_CHILD_PROCESS(EndsWithTheMonitorShown) {
    HMODULE library = LoadLibraryA("C:\\OVX\\bin\\OVXDI.dll");
    if (!library) return 10;
    auto initialize = reinterpret_cast<decltype(&DI_initialize)>(GetProcAddress(library, "DI_initialize"));
    if (!initialize || initialize("\\\\.\\USBOVXW.SYS") != 1) return 11;
    if (!ovx::ui::FindDialogByTemplate(kMonitorDialog)) return 12;
    ovx::ui::PumpPending();
    std::exit(0);
}

TEST_F(MonitorOnSimulator, AProgramMayEndWithTheMonitorShown) {
    ASSERT_NO_FATAL_FAILURE(Plug(kStation));
    EXPECT_EQ(ovx::testing::StartChild("EndsWithTheMonitorShown").Wait(), 0);
}

}  // namespace
