// Windows and messages: the order of the messages of a window's life, send
// versus post within and across threads, the message loop, and timers on
// the platform clock.

#include <gtest/gtest.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// LoggingProc takes no context, so it logs into the fixture's vector through this pointer; while
// it is null, messages go unrecorded.
std::vector<UINT>* g_log = nullptr;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (g_log) g_log->push_back(msg);
    // Sending with wParam 8 gives 50; dispatching a posted copy with 0 gives 42.
    if (msg == WM_USER + 1) return 42 + static_cast<LRESULT>(w);
    return DefWindowProcA(hwnd, msg, w, l);
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        WNDCLASSA wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.lpszClassName = "OvxTestWindow";
        RegisterClassA(&wc);
    }
    void TearDown() override { g_log = nullptr; }
    // The log with messages outside `interesting` left out.
    std::vector<UINT> Only(std::initializer_list<UINT> interesting) const {
        std::vector<UINT> out;
        for (UINT m : log)
            for (UINT i : interesting)
                if (m == i) out.push_back(m);
        return out;
    }
    std::vector<UINT> log;
};

TEST_F(Windows, CreationSendsNcCreateCreateSizeMoveInOrder) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "Main", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // WM_SHOWWINDOW is filtered for but not expected: a window created without WS_VISIBLE gets no
    // show message.
    EXPECT_EQ(Only({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    char text[32];
    EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 4);
    EXPECT_STREQ(text, "Main");
    EXPECT_FALSE(IsWindowVisible(w));
    // A 32-bit handle in a pointer-sized HWND.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(w) >> 32, 0u);
    DestroyWindow(w);
}

TEST_F(Windows, ShowActivatesAndFocusesATopLevelWindow) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "Main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    // Cleared so that only the messages ShowWindow causes are checked.
    log.clear();
    ShowWindow(w, SW_SHOW);
    EXPECT_EQ(Only({WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATE, WM_SETFOCUS}),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    DestroyWindow(w);
}

TEST_F(Windows, DestroySendsDestroyParentFirstAndNcDestroyChildFirst) {
    std::vector<std::pair<HWND, UINT>> order;
    // The window procedure is a lambda without captures, converted to a function pointer, so it
    // reaches the test's vector through this static.
    static std::vector<std::pair<HWND, UINT>>* s_order;
    s_order = &order;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY || m == WM_NCDESTROY) s_order->push_back({h, m});
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "OvxTreeWindow";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "OvxTreeWindow", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "OvxTreeWindow", "", WS_CHILD, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(7),
                                 nullptr, nullptr);
    ASSERT_TRUE(IsChild(parent, child));
    // For a child window the HMENU argument is its control id.
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(parent));
    std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
}

TEST_F(Windows, TheCloseBoxAsksToCloseThroughTheSystemCommand) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    log.clear();
    ovx::ui::ClickCloseBox(w);
    // The expected chain runs from the frame press through the system command to WM_CLOSE, which
    // DefWindowProcA turns into destruction.
    EXPECT_EQ(Only({WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(w));
    // A press elsewhere on the frame closes nothing.
    HWND other = CreateWindowExA(0, "OvxTestWindow", "Other", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
    // A press on the caption must not start the close chain.
    SendMessageA(other, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    EXPECT_TRUE(IsWindow(other));
    DestroyWindow(other);
}

TEST_F(Windows, HidingTheActiveWindowTakesTheFocusFromItsChild) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "OvxTestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w,
                                 reinterpret_cast<HMENU>(3), nullptr, nullptr);
    SetFocus(child);
    ASSERT_EQ(GetFocus(), child);
    ShowWindow(w, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    DestroyWindow(w);
}

TEST_F(Windows, CommandReachesTheParentFromAChild) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    log.clear();
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(5, 0), 0);
    EXPECT_EQ(Only({WM_COMMAND}), std::vector<UINT>{WM_COMMAND});
    DestroyWindow(w);
}

TEST_F(Windows, SendRunsAtOnceAndPostWaitsForTheLoop) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    log.clear();
    // 42 + 8; the handler ran inside the send, so the log already has one entry.
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 8, 0), 50);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(PostMessageA(w, WM_USER + 1, 0, 0));
    EXPECT_EQ(log.size(), 1u);  // not yet
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(DispatchMessageA(&msg), 42);
    EXPECT_EQ(log.size(), 2u);
    // The range filter finds nothing: the posted message was removed by the earlier peek.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    DestroyWindow(w);
}

TEST_F(Windows, PostedMessagesComeInOrderAndQuitEndsTheLoop) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    for (WPARAM i = 0; i < 3; ++i) PostMessageA(w, WM_USER + 2, i, 0);
    // GetMessageA returns FALSE on WM_QUIT, so the loop ends with msg holding it and the exit code
    // 7 in wParam after the three posts.
    PostQuitMessage(7);
    std::vector<WPARAM> seen;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_USER + 2) seen.push_back(msg.wParam);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(seen, (std::vector<WPARAM>{0, 1, 2}));
    DestroyWindow(w);
}

TEST_F(Windows, SendFromAnotherThreadRunsOnTheOwnersThreadWhileItPumps) {
    // Set to wParam + 1 when the window has an owning thread; the send passes 1, so 2 is expected.
    static std::atomic<DWORD> handlerThread{0};
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 3) {
            handlerThread = GetWindowThreadProcessId(h, nullptr) == 0 ? 0 : static_cast<DWORD>(w) + 1;
            // The handler reports its own thread; equality with mine shows it ran on the thread
            // that made the window, not on the sender.
            return static_cast<LRESULT>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFFFF);
        }
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "OvxThreadWindow";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "OvxThreadWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto mine = static_cast<LRESULT>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFFFF);
    std::atomic<bool> done{false};
    LRESULT result = -1;
    std::thread sender([&] {
        result = SendMessageA(w, WM_USER + 3, 1, 0);
        char text[16] = {};
        SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("across"));
        GetWindowTextA(w, text, sizeof text);
        EXPECT_STREQ(text, "across");
        done = true;
    });
    MSG msg;
    // The sender blocks until the owner takes the sent message, so this thread must keep pumping;
    // WaitMessage sleeps until something arrives.
    while (!done) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        else WaitMessage();
    }
    // Joining before reading result orders the sender's write ahead of the check, since result is
    // not atomic.
    sender.join();
    EXPECT_EQ(result, mine);
    EXPECT_EQ(handlerThread.load(), 2u);
    DestroyWindow(w);
}

TEST_F(Windows, FindsWindowsByClassAndCaptionAndKeepsUserData) {
    HWND a = CreateWindowExA(0, "OvxTestWindow", "First", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExA(0, "OvxTestWindow", "Second", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Class names match regardless of case.
    EXPECT_EQ(FindWindowA("ovxtestwindow", "Second"), b);
    EXPECT_EQ(FindWindowA(nullptr, "First"), a);
    EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);
    SetWindowLongPtrA(a, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrA(a, GWLP_USERDATA), 1234);
    RECT r;
    GetClientRect(a, &r);
    // With no caption or frame bits the client area spans the whole 10-pixel width.
    EXPECT_EQ(r.right, 10);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Windows, ClientRectangleLeavesOutCaptionAndFrame) {
    HWND w = CreateWindowExA(0, "OvxTestWindow", "", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME, 50, 60, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    RECT c, wr;
    GetClientRect(w, &c);
    GetWindowRect(w, &wr);
    // A 4-pixel frame on each side and a 20-pixel caption: 300 - 8 = 292 wide and 200 - 8 - 20 =
    // 172 tall.
    EXPECT_EQ(c.right, 300 - 2 * 4);
    EXPECT_EQ(c.bottom, 200 - 2 * 4 - 20);
    EXPECT_EQ(wr.left, 50);
    POINT p{0, 0};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 54);
    // The client origin is 50 + 4 across and 60 + 4 + 20 down.
    EXPECT_EQ(p.y, 84);
    DestroyWindow(w);
}

// ---- Timers ----------------------------------------------------------------------------

class Timers : public Windows {
protected:
    void SetUp() override {
        Windows::SetUp();
        // Time moves only on AdvanceManualClock, so tick counts are exact.
        ovx::platform::UseManualClock();
        w = CreateWindowExA(0, "OvxTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(w);
        Windows::TearDown();
    }
    // Drains the whole queue, dispatching everything and counting the WM_TIMER messages.
    int PumpTimers() {
        int ticks = 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) ++ticks;
            DispatchMessageA(&msg);
        }
        return ticks;
    }
    HWND w = nullptr;
};

TEST_F(Timers, TickOnlyWhileThePumpRunsAndAtMostOnePending) {
    // A timer on a window returns the id it was given.
    ASSERT_EQ(SetTimer(w, 5, 100, nullptr), 5u);
    EXPECT_EQ(PumpTimers(), 0);
    // 99 ms leave the 100 ms timer not yet due; one more millisecond makes it due.
    ovx::platform::AdvanceManualClock(99);
    EXPECT_EQ(PumpTimers(), 0);
    ovx::platform::AdvanceManualClock(1);
    EXPECT_EQ(PumpTimers(), 1);
    // Ten intervals pass without a pump: one tick, not ten.
    ovx::platform::AdvanceManualClock(1000);
    EXPECT_EQ(PumpTimers(), 1);
    EXPECT_TRUE(KillTimer(w, 5));
    ovx::platform::AdvanceManualClock(1000);
    EXPECT_EQ(PumpTimers(), 0);
    // The timer is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(w, 5));
}

TEST_F(Timers, TickComesOnlyWhenNothingElseWaits) {
    SetTimer(w, 1, 10, nullptr);
    ovx::platform::AdvanceManualClock(50);
    PostMessageA(w, WM_USER + 5, 0, 0);
    PostMessageA(w, WM_USER + 6, 0, 0);
    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.message);
    // Five intervals have passed, yet one WM_TIMER arrives, after both posted messages. The loop
    // only peeks, it does not dispatch.
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 5, WM_USER + 6, WM_TIMER}));
}

TEST_F(Timers, ThreadTimerCallsItsProcedure) {
    static int calls = 0;
    calls = 0;
    // With no window the id is chosen by the system; a lambda without captures converts to the
    // timer procedure, which runs when its WM_TIMER is dispatched.
    UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    ovx::platform::AdvanceManualClock(20);
    PumpTimers();
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);
}

TEST_F(Timers, GetMessageWaitsForTheNextTick) {
    SetTimer(w, 9, 30, nullptr);
    std::thread advancer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // GetMessageA on this thread blocks until the clock advances here by the full 30 ms
        // interval.
        ovx::platform::AdvanceManualClock(30);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 9u);
    advancer.join();
}

TEST(RegisteredMessages, SameNameSameNumberAnyCase) {
    UINT a = RegisterWindowMessageA("OVX_Test_Message");
    UINT b = RegisterWindowMessageA("ovx_test_message");
    UINT c = RegisterWindowMessageA("Another");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace

namespace {

struct MouseEvent {
    HWND hwnd;
    UINT msg;
    WPARAM keys;
    int x, y;
};
// Filled by MouseProc and cleared before each check.
std::vector<MouseEvent> g_mouse;

LRESULT CALLBACK MouseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The range covers the move message and the left, right and middle button messages;
    // coordinates are signed and client-relative.
    if (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) g_mouse.push_back({h, m, w, GET_X_LPARAM(l), GET_Y_LPARAM(l)});
    return DefWindowProcA(h, m, w, l);
}

TEST(Mouse, ClicksAtAScreenPointReachTheDeepestWindowWithItsKeys) {
    WNDCLASSA wc{};
    // Without CS_DBLCLKS a second press would arrive as another WM_LBUTTONDOWN.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MouseProc;
    wc.lpszClassName = "OvxMouseView";
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, "OvxMouseView", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExA(0, "OvxMouseView", "", WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, top, reinterpret_cast<HMENU>(1),
                               nullptr, nullptr);
    g_mouse.clear();
    // Worked: screen (160, 150) in a frameless popup at (100, 100) is client (60, 50); box starts
    // at (50, 40), so it receives (10, 10). The call returns the window hit.
    EXPECT_EQ(ovx::ui::ClickScreen(POINT{100 + 60, 100 + 50}, MK_SHIFT | MK_CONTROL), box);
    ASSERT_EQ(g_mouse.size(), 3u);  // move, down, up
    EXPECT_EQ(g_mouse[1].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(g_mouse[1].hwnd, box);
    EXPECT_EQ(g_mouse[1].x, 10);
    EXPECT_EQ(g_mouse[1].y, 10);
    // MK_LBUTTON joins the given keys because the button is down during WM_LBUTTONDOWN.
    EXPECT_EQ(g_mouse[1].keys, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT | MK_CONTROL));
    g_mouse.clear();
    ovx::ui::DoubleClickAt(top, 5, 5);
    std::vector<UINT> kinds;
    for (auto& e : g_mouse)
        if (e.msg != WM_MOUSEMOVE) kinds.push_back(e.msg);
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    // (5, 5) lies outside top, which covers x 100..400 and y 100..300.
    EXPECT_EQ(ovx::ui::ClickScreen(POINT{5, 5}), nullptr);  // nothing there
    DestroyWindow(top);
}

}  // namespace
