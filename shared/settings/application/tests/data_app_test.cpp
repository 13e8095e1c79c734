// The application object: start and stop of the COM module, the help
// path, and help requests as they reach the help library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <settings/settings_accessor.h>

#include "ovx/settings/data_app.h"
#include "ovx/settings/module_state.h"

#include <win/user.h>

namespace ovx::settings {
namespace {

// Appends "?" when an argument is not the handle the module state reports, so a wrong argument
// breaks the expected call list.
class RecordingComModule : public ServerComModule {
public:
    void Init(HINSTANCE instance) override { calls.push_back(instance == ModuleInstance() ? "init" : "init?"); }
    void Term() override { calls.push_back("term"); }
    void SetResourceInstance(HINSTANCE resources) override {
        calls.push_back(resources == CurrentResourceHandle() ? "resources" : "resources?");
    }
    std::vector<std::string> calls;
};

TEST(DataApp, IsTheModulesApplicationWhileItLives) {
    // Expects no other DataApp alive when the test starts.
    EXPECT_EQ(ModuleApp(), nullptr);
    {
        DataApp app;
        EXPECT_EQ(ModuleApp(), &app);
    }
    EXPECT_EQ(ModuleApp(), nullptr);
}

// Global because the window procedure is a captureless lambda and cannot hold state of its own.
std::vector<UINT> g_delivered;

TEST(DataApp, PumpsOneMessageAtATimeUntilTheQuit) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Only messages at WM_USER and above are kept, so the window's creation and destruction
        // messages stay out of the record.
        if (m >= WM_USER) g_delivered.push_back(m);
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "OvxPumpTarget";
    RegisterClassA(&wc);
    HWND target = CreateWindowExA(0, "OvxPumpTarget", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DataApp app;
    PostMessageA(target, WM_USER + 1, 0, 0);
    PostMessageA(target, WM_USER + 2, 0, 0);
    // Each call delivers exactly one queued message, in the order posted.
    EXPECT_TRUE(app.PumpMessage());
    EXPECT_EQ(g_delivered, (std::vector<UINT>{WM_USER + 1}));
    EXPECT_TRUE(app.PumpMessage());
    PostQuitMessage(3);
    // The quit message, posted after WM_USER+2 was already taken, makes the pump return false
    // without dispatching.
    EXPECT_FALSE(app.PumpMessage());
    EXPECT_EQ(g_delivered, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(app.OnIdle(0));
    DestroyWindow(target);
}

TEST(DataApp, StartsAndStopsTheComModule) {
    RecordingComModule com;
    DataApp app(&com);
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    // Init must come first, the resource handle after the language switch, and Term last.
    EXPECT_EQ(com.calls, (std::vector<std::string>{"init", "resources", "term"}));
}

TEST(DataApp, HelpPathDefaultsToTheServersFolder) {
    DataApp app;
    ASSERT_TRUE(app.InitInstance());
    const std::string module = ModuleFileName();
    // Either separator is accepted, matching both branches of FindHelpFile; relies on no OVXHelp
    // setting being stored.
    const std::size_t slash = module.find_last_of("\\/");
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(std::string(app.HelpPath()), module.substr(0, slash + 1) + "OVXHelp.chm");
}

TEST(DataApp, HelpPathComesFromTheSetting) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("Help", "OVXHelp", "C:\\Docs\\Custom.chm"));
    DataApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_STREQ(app.HelpPath(), "C:\\Docs\\Custom.chm");
}

TEST(DataApp, HelpRequestsBecomeHtmlHelpCommands) {
    SettingsAccessor settings;
    ASSERT_TRUE(settings.WriteString("Help", "OVXHelp", "C:\\OVX\\OVXHelp.chm"));
    DataApp app;
    ASSERT_TRUE(app.InitInstance());
    // The context ID must reach the help library unchanged.
    app.WinHelp(0x20000 + 102, 1);  // context help
    app.WinHelp(77, 2);             // quit: nothing
    app.WinHelp(77, 4);             // help on help
    app.WinHelp(77, 11);            // help finder
    app.WinHelp(77, 3);             // anything else: nothing
    auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    // Quit and command 3 log nothing, leaving three requests.
    ASSERT_EQ(requests.size(), 3u);
    // 15 is HH_HELP_CONTEXT.
    EXPECT_EQ(requests[0].command, 15u);
    EXPECT_EQ(requests[0].data, 0x20000u + 102);
    EXPECT_EQ(requests[0].file, "C:\\OVX\\OVXHelp.chm");
    for (int i = 1; i < 3; ++i) {
        // Help on help and the finder both become HH_DISPLAY_TOPIC (0) with data 0.
        EXPECT_EQ(requests[i].command, 0u);
        EXPECT_EQ(requests[i].data, 0u);
        EXPECT_EQ(requests[i].file, "C:\\OVX\\OVXHelp.chm");
    }
}

}  // namespace
}  // namespace ovx::settings
