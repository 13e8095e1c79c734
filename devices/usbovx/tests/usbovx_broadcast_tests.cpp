// The device-change broadcast of the kernel host reaches a top-level window
// of another process under the root, as WM_DEVICECHANGE with
// DBT_DEVNODES_CHANGED, for an arrival and for a removal.

#include <ovx/kernel/kernel_control.h>
#include <ovx/testing/machine.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_deviceChanges{0};

LRESULT CALLBACK ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DEVICECHANGE) {
        if (wParam == DBT_DEVNODES_CHANGED) g_deviceChanges++;
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::string Signal(const std::string& name) { return ovx::testing::RootPath() + "/" + name; }

// A program with one top-level window that counts device changes; it
// reports each one it receives as a file "changes-N".
OVX_CHILD_PROCESS(DeviceChangeListener) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ListenerProc;
    wc.lpszClassName = "DeviceChangeListener";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowExA(0, "DeviceChangeListener", "listener", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return 2;
    ovx::testing::Touch(Signal("listener-ready"));
    int reported = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reported < 2 && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        while (reported < g_deviceChanges) ovx::testing::Touch(Signal("changes-" + std::to_string(++reported)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DestroyWindow(hwnd);
    return reported == 2 ? 0 : 3;
}

TEST(DeviceChangeBroadcast, ReachesTheWindowsOfAnotherProcess) {
    auto child = ovx::testing::StartChild("DeviceChangeListener");
    ASSERT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Signal("listener-ready")); }, 30000));
    auto control = ovx::kernel::KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    int port = control->Plug("test", "");
    ASSERT_GT(port, 0);
    EXPECT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Signal("changes-1")); }, 20000))
        << "the arrival";
    ASSERT_TRUE(control->Unplug(port));
    EXPECT_TRUE(ovx::testing::WaitUntil([] { return ovx::testing::Exists(Signal("changes-2")); }, 20000))
        << "the removal";
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
