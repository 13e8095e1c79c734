// Message boxes: recorded, answered by the unattended policy, by queued
// answers, by a handler, or left open while their loop pumps; a timer
// handler re-entered through a message box's nested loop.

#include <gtest/gtest.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    void TearDown() override {
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::SetMessageBoxHandler(nullptr);
        ovx::ui::ClearMessageBoxes();
    }
};

struct PolicyCase {
    const char* name;
    UINT type;
    int expected;
};

class UnattendedPolicy : public MessageBoxes, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(UnattendedPolicy, AnswersWithTheDefaultButton) {
    EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", GetParam().type), GetParam().expected);
    auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Text");
    EXPECT_EQ(boxes[0].caption, "Caption");
    EXPECT_EQ(boxes[0].type, GetParam().type);
    EXPECT_EQ(boxes[0].answer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Types, UnattendedPolicy,
                         ::testing::Values(PolicyCase{"Ok", MB_OK, IDOK}, PolicyCase{"OkCancel", MB_OKCANCEL, IDOK},
                                           PolicyCase{"YesNoSecond", MB_YESNO | MB_DEFBUTTON2, IDNO},
                                           PolicyCase{"YesNoCancelThird", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                                           PolicyCase{"RetryCancel", MB_RETRYCANCEL | MB_ICONSTOP, IDRETRY},
                                           PolicyCase{"AbortRetryIgnore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                                           PolicyCase{"DefaultPastTheButtons", MB_OK | MB_DEFBUTTON3, IDOK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBoxes, ScriptedAnswersComeInOrderBeforeThePolicy) {
    ovx::ui::QueueMessageBoxAnswer(IDNO);
    ovx::ui::QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "a", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "b", "c", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "c", "c", MB_YESNO), IDYES);  // the policy again
}

TEST_F(MessageBoxes, HandlerSeesTheBoxAndAnswers) {
    ovx::ui::SetMessageBoxHandler([](const ovx::ui::MessageBoxRecord& r) {
        return r.caption == "Upgrade Confirmation" ? IDCANCEL : 0;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Upgrade now?", "Upgrade Confirmation", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "x", "Other", MB_OKCANCEL), IDOK);
}

TEST_F(MessageBoxes, BoxLeftOpenIsAnsweredFromItsOwnLoop) {
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::Wait);
    WNDCLASSA wc{};
    wc.lpszClassName = "OvxBoxOwner";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1) {
            HWND box = ovx::ui::OpenMessageBox();
            EXPECT_NE(box, nullptr);
            EXPECT_EQ(ovx::ui::Text(box), "Question");
            EXPECT_FALSE(IsWindowEnabled(h));  // the owner is disabled while the box is open
            ovx::ui::AnswerMessageBox(box, IDNO);
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "OvxBoxOwner", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(owner, WM_USER + 1, 0, 0);
    EXPECT_EQ(MessageBoxA(owner, "Go on?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(ovx::ui::MessageBoxes().back().answer, IDNO);
    DestroyWindow(owner);
}

// A timer handler shows a message box; while it is open the timer ticks
// again (the box's loop pumps), so the handler is entered a second time
// before the first call returns. The system's handlers guard against
// exactly this; here the test watches it happen.
int g_depth = 0, g_maxDepth = 0, g_ticks = 0;

TEST_F(MessageBoxes, TimerHandlerIsReenteredThroughTheBoxLoop) {
    ovx::platform::UseManualClock();
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::Wait);
    WNDCLASSA wc{};
    wc.lpszClassName = "OvxTicking";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TIMER) {
            ++g_ticks;
            ++g_depth;
            g_maxDepth = std::max(g_maxDepth, g_depth);
            if (g_depth == 1) {
                MessageBoxA(h, "Tick", "Timer", MB_OK);
            } else {
                KillTimer(h, 1);
                ovx::ui::AnswerMessageBox(ovx::ui::OpenMessageBox(), IDOK);
            }
            --g_depth;
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "OvxTicking", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(w, 1, 100, nullptr);
    // The box's own loop waits on the clock: time moves on from another thread.
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            ovx::platform::AdvanceManualClock(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(ovx::ui::RunUntil([] { return g_ticks >= 2 && g_depth == 0; }, 100000));
    done = true;
    clock.join();
    EXPECT_EQ(g_maxDepth, 2);
    EXPECT_EQ(g_ticks, 2);
    EXPECT_EQ(ovx::ui::OpenMessageBox(), nullptr);
    DestroyWindow(w);
}

}  // namespace
