// The hidden plug-and-play window and the removal-box dismisser.
#include "sensor/plug_play.h"

#include <ovx/platform/clock.h>
#include <ovx/platform/system_version.h>
#include <ovx/platform/ui_automation.h>
#include <win/kernel.h>

#include <ovx/testing/machine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Client final : ovxdi::PlugPlayClient {
    int timers = 0;
    int changes = 0;
    void OnInitialTimer() override { ++timers; }
    void OnDevicesChanged() override { ++changes; }
};

TEST(PlugPlayWindow, FirstTimerTickRunsTheSetUpOnce) {
    // Time moves only as the message loop below advances it.
    ovx::platform::UseManualClock();
    Client client;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND window = ovxdi::CreatePlugPlayWindow(instance, &client);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA("OVXDI_PLUG_PLAY", "DUMMY"), window);
    EXPECT_FALSE(IsWindowEnabled(window));
    ASSERT_NE(SetTimer(window, ovxdi::kInitialTimer, ovxdi::kInitialTimerMs, nullptr), 0u);
    ovx::ui::RunFor(900);
    EXPECT_EQ(client.timers, 0);
    EXPECT_TRUE(ovx::ui::RunUntil([&] { return client.timers > 0; }, 300));
    ovx::ui::RunFor(3000);
    EXPECT_EQ(client.timers, 1);
    ovxdi::DestroyPlugPlayWindow(window, instance);
    EXPECT_EQ(FindWindowA("OVXDI_PLUG_PLAY", nullptr), nullptr);
    // The class went with it: registering it again works.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "OVXDI_PLUG_PLAY";
    EXPECT_NE(RegisterClassA(&wc), 0);
    UnregisterClassA("OVXDI_PLUG_PLAY", instance);
    ovx::platform::UseRealClock();
}

TEST(PlugPlayWindow, OnlyNodeChangesReachTheBackEndAndEveryEventIsAnswered) {
    Client client;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND window = ovxdi::CreatePlugPlayWindow(instance, &client);
    ASSERT_NE(window, nullptr);
    for (WPARAM event : {WPARAM{DBT_DEVICEARRIVAL}, WPARAM{DBT_DEVICEREMOVECOMPLETE}, WPARAM{DBT_DEVICEQUERYREMOVE},
                         WPARAM{0x1234}})
        EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, event, 0), TRUE);
    EXPECT_EQ(client.changes, 0);
    EXPECT_EQ(SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
    EXPECT_EQ(client.changes, 1);
    // The broadcast the kernel host sends reaches it too.
    BroadcastSystemMessageA(BSF_POSTMESSAGE, nullptr, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_TRUE(ovx::ui::RunUntil([&] { return client.changes == 2; }, 1000));
    ovxdi::DestroyPlugPlayWindow(window, instance);
}

// The dismisser's looks come on the manual clock, moved on once it waits
// for its next look: the test sees each look however slowly the machine runs
// the thread, and that it stops long before its ten seconds.
bool DismisserWaitsForItsNextLook() {
    return ovx::testing::WaitUntil([] { return ovx::platform::ManualClockWaiters() == 1; }, 60000);
}
bool Ended(HANDLE thread) {
    return ovx::testing::WaitUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 60000);
}
// A look comes within this much clock time, far less than the ten seconds
// the dismisser keeps looking.
constexpr std::uint64_t kLookWithinMs = 2000;

TEST(RemovalBoxDismisser, ConfirmsTheSystemsBoxAndStops) {
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::Wait);
    // The system's box, on a thread of its own as the system shows it.
    std::atomic<int> answer{0};
    std::thread system([&] {
        answer = MessageBoxA(nullptr, "The device was removed without warning.", "Unsafe Removal of Device",
                             MB_OKCANCEL | MB_ICONWARNING);
    });
    HWND box = nullptr;
    ASSERT_TRUE(ovx::testing::WaitUntil([&] { return (box = FindWindowA("#32770", "Unsafe Removal of Device")); }))
        << (system.detach(), "no box");
    ovx::platform::UseManualClock();
    HANDLE dismisser = ovxdi::StartRemovalBoxDismisser();
    ASSERT_NE(dismisser, nullptr);
    // The first look finds the box and confirms it.
    EXPECT_TRUE(DismisserWaitsForItsNextLook());
    ovx::platform::AdvanceManualClock(kLookWithinMs);
    bool answered = ovx::testing::WaitUntil([&] { return answer != 0; });
    if (!answered) ovx::ui::AnswerMessageBox(box, IDCANCEL);
    system.join();
    EXPECT_EQ(answer, IDOK);
    // The next look finds no box and the thread ends.
    EXPECT_TRUE(DismisserWaitsForItsNextLook());
    ovx::platform::AdvanceManualClock(kLookWithinMs);
    EXPECT_TRUE(Ended(dismisser));
    ovx::platform::UseRealClock();
    CloseHandle(dismisser);
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
}

TEST(RemovalBoxDismisser, StopsAtTheFirstLookThatFindsNoBox) {
    ovx::platform::UseManualClock();
    HANDLE dismisser = ovxdi::StartRemovalBoxDismisser();
    ASSERT_NE(dismisser, nullptr);
    EXPECT_TRUE(DismisserWaitsForItsNextLook());
    ovx::platform::AdvanceManualClock(kLookWithinMs);
    EXPECT_TRUE(Ended(dismisser));
    ovx::platform::UseRealClock();
    CloseHandle(dismisser);
}

}  // namespace

namespace {

// Only Windows NT 5 and later raise the box, so only there is it looked for.
TEST(RemovalBoxDismisser, IsNeededFromWindowsNt5On) {
    using ovx::platform::WindowsVersion;
    const struct {
        WindowsVersion version;
        bool raises;
    } cases[] = {{WindowsVersion::Win32s, false},     {WindowsVersion::Windows95, false},
                 {WindowsVersion::Windows98, false},  {WindowsVersion::WindowsMe, false},
                 {WindowsVersion::WindowsNT4, false}, {WindowsVersion::Windows2000, true},
                 {WindowsVersion::WindowsXP, true}};
    for (const auto& c : cases) {
        ovx::platform::SetWindowsVersion(c.version);
        EXPECT_EQ(ovxdi::SystemRaisesRemovalBoxes(), c.raises) << static_cast<int>(c.version);
    }
}

}  // namespace
