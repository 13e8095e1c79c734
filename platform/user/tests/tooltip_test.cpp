// The tooltip control: a rest on its one tool (relayed by the owner) shows
// the tool's text after the initial delay, below the mouse; leaving the
// tool, a click or the autopop delay takes it away; a callback tool's text
// is asked of its window; without the always-tip style a tip shows only
// while the tool's window is active; a deactivated tooltip shows nothing.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <win/commctrl.h>
#include <win/user.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the tool's window answers when asked for a callback tool's text.
std::string g_callbackText;
// g_asked counts the TTN_GETDISPINFOA requests and g_notifications records every WM_NOTIFY code in
// arrival order; SetUp clears both, and the callback text, before each test.
int g_asked = 0;
std::vector<UINT> g_notifications;

// Window procedure of the host, the tool and any other TipTool window; the tooltip's notifications
// reach it as WM_NOTIFY, and everything else goes to the default procedure.
LRESULT CALLBACK ToolProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        g_notifications.push_back(hdr->code);
        if (hdr->code == TTN_GETDISPINFOA) {
            ++g_asked;
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(l);
            // Copies at most one byte less than szText's size, so a long answer is cut to fit the
            // fixed buffer.
            std::strncpy(info->szText, g_callbackText.c_str(), sizeof info->szText - 1);
        }
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class ToolTip : public testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        g_callbackText.clear();
        g_asked = 0;
        g_notifications.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = ToolProc;
        wc.lpszClassName = "TipTool";
        RegisterClassA(&wc);
        // The host's client area starts at screen (100, 100) and the tool sits at (20, 30) inside
        // it, so the tool's client origin is (120, 130); the position checks depend on these
        // numbers.
        host = CreateWindowExA(0, "TipTool", "Host", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
        tool = CreateWindowExA(0, "TipTool", "", WS_CHILD | WS_VISIBLE, 20, 30, 80, 40, host, nullptr, nullptr, nullptr);
        // The tests without TTS_ALWAYSTIP need the host active to show anything.
        SetActiveWindow(host);
    }
    void TearDown() override {
        // The tip goes first; destroying the host also destroys its child, the tool.
        if (tip) DestroyWindow(tip);
        DestroyWindow(host);
    }
    void MakeTip(DWORD style, const char* text) {
        // The tool window is the tip's owner; the zero size is left to the control, which sizes
        // itself when it shows.
        tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, 0, 0, 0, 0, tool, nullptr, nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
        TOOLINFOA info = Info();
        info.lpszText = const_cast<LPSTR>(text);
        // An ASSERT inside this void helper ends only MakeTip, not the test that called it.
        ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
        SendMessageA(tip, TTM_ACTIVATE, TRUE, 0);
    }
    // The key of the one tool: TTF_IDISHWND makes uId the tool's own window, so the tool covers
    // that whole window; add, get, update and delete all use it.
    TOOLINFOA Info() const {
        TOOLINFOA info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND;
        info.hwnd = tool;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        return info;
    }
    // x and y are client coordinates of over, which defaults to the tool; the tooltip judges
    // whether the mouse is on its tool from msg.hwnd.
    void Relay(UINT message, int x, int y, HWND over = nullptr) {
        MSG msg{over ? over : tool, message, 0, MAKELPARAM(x, y), 0, {}};
        SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    bool Shows() const { return IsWindowVisible(tip) != FALSE; }
    // Pumps through RunUntil until the visibility equals shown or ms pass; true only if it got
    // there in time.
    bool WaitShown(bool shown, std::uint64_t ms = 5000) {
        return ovx::ui::RunUntil([&] { return Shows() == shown; }, ms);
    }

    HWND host = nullptr, tool = nullptr, tip = nullptr;
};

TEST_F(ToolTip, ARestOnTheToolShowsItsTextBelowTheMouseAfterTheInitialDelay) {
    MakeTip(TTS_ALWAYSTIP, "Upper left molar");
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    Relay(WM_MOUSEMOVE, 10, 12);
    EXPECT_FALSE(Shows()) << "not before the initial delay";
    ASSERT_TRUE(WaitShown(true));
    EXPECT_EQ(ovx::ui::Text(tip), "Upper left molar");
    RECT r{};
    GetWindowRect(tip, &r);
    // The tool's client origin is (120, 130) on the screen; the mouse at (130, 142).
    EXPECT_EQ(r.left, 130);
    // The tip is placed below the mouse, not over it.
    EXPECT_GT(r.top, 142);
    EXPECT_GT(r.right - r.left, 0);
    EXPECT_TRUE(std::find(g_notifications.begin(), g_notifications.end(), TTN_SHOW) != g_notifications.end());
    // Moving within the tool keeps it; leaving the tool takes it away.
    Relay(WM_MOUSEMOVE, 11, 12);
    EXPECT_TRUE(Shows());
    // Over the host at (5, 5), outside the tool window.
    Relay(WM_MOUSEMOVE, 5, 5, host);
    EXPECT_FALSE(Shows());
    EXPECT_TRUE(std::find(g_notifications.begin(), g_notifications.end(), TTN_POP) != g_notifications.end());
}

TEST_F(ToolTip, AClickOrTheAutopopDelayTakesTheTipAway) {
    MakeTip(TTS_ALWAYSTIP, "Bitewing");
    // A 300 ms autopop, well within WaitShown's 5000 ms limit.
    SendMessageA(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(300, 0));
    Relay(WM_MOUSEMOVE, 10, 10);
    ASSERT_TRUE(WaitShown(true));
    // A click hides the tip at once, with no waiting.
    Relay(WM_LBUTTONDOWN, 10, 10);
    EXPECT_FALSE(Shows());
    Relay(WM_MOUSEMOVE, 12, 10);
    ASSERT_TRUE(WaitShown(true));
    EXPECT_TRUE(WaitShown(false)) << "gone after the autopop delay";
}

TEST_F(ToolTip, ACallbackToolsTextIsAskedOfItsWindowEachTime) {
    // LPSTR_TEXTCALLBACKA makes the tooltip ask the tool's window for text with TTN_GETDISPINFOA
    // each time it would show.
    MakeTip(TTS_ALWAYSTIP, LPSTR_TEXTCALLBACKA);
    g_callbackText = "Asked for";
    Relay(WM_MOUSEMOVE, 10, 10);
    ASSERT_TRUE(WaitShown(true));
    EXPECT_EQ(ovx::ui::Text(tip), "Asked for");
    EXPECT_EQ(g_asked, 1);
    Relay(WM_LBUTTONDOWN, 10, 10);
    // An empty answer: no tip at all.
    g_callbackText.clear();
    Relay(WM_MOUSEMOVE, 12, 10);
    // The result is not used here; the next line checks the count.
    ovx::ui::RunUntil([] { return g_asked == 2; }, 5000);
    EXPECT_EQ(g_asked, 2);
    EXPECT_FALSE(Shows());
}

TEST_F(ToolTip, WithoutAlwaysTipOnlyAnActiveWindowsToolsShowTips) {
    MakeTip(0, "Only when active");
    HWND other = CreateWindowExA(0, "TipTool", "Other", WS_POPUP | WS_VISIBLE, 500, 100, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    SetActiveWindow(other);
    Relay(WM_MOUSEMOVE, 10, 10);
    // Expects the 1.5 s wait to run out with the tip still hidden, because another window is
    // active.
    EXPECT_FALSE(WaitShown(true, 1500));
    SetActiveWindow(host);
    Relay(WM_MOUSEMOVE, 12, 10);
    EXPECT_TRUE(WaitShown(true));
    DestroyWindow(other);
}

TEST_F(ToolTip, ADeactivatedTooltipShowsNothingAndToolsCanChange) {
    MakeTip(TTS_ALWAYSTIP, "First text");
    SendMessageA(tip, TTM_ACTIVATE, FALSE, 0);
    Relay(WM_MOUSEMOVE, 10, 10);
    EXPECT_FALSE(WaitShown(true, 1500));

    TOOLINFOA info = Info();
    char text[80] = {};
    info.lpszText = text;
    // The text is copied into the caller's 80-byte buffer.
    SendMessageA(tip, TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, "First text");
    info.lpszText = const_cast<LPSTR>("Second text");
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageA(tip, TTM_ACTIVATE, TRUE, 0);
    Relay(WM_MOUSEMOVE, 11, 10);
    ASSERT_TRUE(WaitShown(true));
    EXPECT_EQ(ovx::ui::Text(tip), "Second text");

    info = Info();
    // A second add with the same window and id is refused.
    EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info))) << "one tool per window and id";
    // Deleting the only tool hides its tip and leaves the count at zero.
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_FALSE(Shows()) << "its tool went";
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

}  // namespace
