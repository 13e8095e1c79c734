// Dialogs from in-memory templates: modal dialogs driven to OK and Cancel by
// automation and by the keyboard, dialog units, initial focus, modeless
// dialogs with Tab navigation, the extended template form and WM_HELP.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include "dialog_template.h"

#include <string>
#include <vector>

namespace {

using ovx::test::DialogTemplateBuilder;

// What FormProc saw, kept for the test to check after the dialog has gone.
struct Result {
    std::string name;
    bool agreed = false;
    int colour = -1;
    LPARAM initParam = 0;
    std::vector<std::pair<int, int>> commands;  // id, notification
    std::vector<int> helpIds;
    POINT helpAt{};
};
// FormProc takes no context of its own, so it reaches the fixture's Result through this pointer;
// it must run only between SetUp and TearDown.
Result* g_result = nullptr;

// Both OK and Cancel read the controls before EndDialog, so Result holds the control values
// whichever button ends the dialog.
INT_PTR CALLBACK FormProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_INITDIALOG:
            // The last argument of DialogBoxIndirectParamA or CreateDialogIndirectParamA arrives
            // here; one test passes 77.
            g_result->initParam = l;
            // The combo box has no CBS_SORT, so the strings keep this order and index 2 is "Blue".
            for (const char* c : {"Red", "Green", "Blue"}) SendDlgItemMessageA(dlg, 104, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
            // TRUE lets the dialog manager put the focus on the first tab stop; the modeless test
            // relies on this.
            return TRUE;
        case WM_COMMAND:
            g_result->commands.push_back({LOWORD(w), HIWORD(w)});
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
                char buf[64];
                GetDlgItemTextA(dlg, 100, buf, sizeof buf);
                g_result->name = buf;
                g_result->agreed = IsDlgButtonChecked(dlg, 101) == BST_CHECKED;
                // CB_GETCURSEL yields -1 when nothing is chosen, the same as Result's default.
                g_result->colour = static_cast<int>(SendDlgItemMessageA(dlg, 104, CB_GETCURSEL, 0, 0));
                // The button id becomes the return value of DialogBoxIndirectParamA.
                EndDialog(dlg, LOWORD(w));
            }
            return TRUE;
        case WM_HELP: {
            auto* hi = reinterpret_cast<HELPINFO*>(l);
            g_result->helpIds.push_back(hi->iCtrlId);
            g_result->helpAt = hi->MousePos;
            return TRUE;
        }
    }
    return FALSE;
}

// Positions and sizes are in dialog units. The label comes first and has no WS_TABSTOP, so Tab
// order runs edit 100, check box 101, combo box 104, OK, Cancel.
DialogTemplateBuilder Form(bool extended = false) {
    DialogTemplateBuilder b("Patient", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 200, 120, extended);
    b.Item(0x82, "", "&Name:", static_cast<DWORD>(-1), SS_LEFT, 7, 9, 40, 8)
        .Item(0x81, "", "", 100, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 7, 100, 14)
        .Item(0x80, "", "I &agree", 101, BS_AUTOCHECKBOX | WS_TABSTOP, 50, 25, 80, 10)
        .Item(0x85, "", "", 104, CBS_DROPDOWNLIST | WS_TABSTOP, 50, 40, 100, 60)
        .Item(0x80, "", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 100, 50, 14)
        .Item(0x80, "", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 143, 100, 50, 14);
    return b;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { g_result = &result; }
    void TearDown() override {
        // Handlers registered with OnDialog would otherwise act on the dialogs of later tests.
        ovx::ui::ClearDialogHandlers();
        g_result = nullptr;
    }
    Result result;
};

TEST_F(Dialogs, ModalDialogDrivenToOkByAutomation) {
    // DialogBoxIndirectParamA does not return until the dialog ends, so the test needs this
    // handler to act on the dialog while that call waits.
    ovx::ui::OnDialog([](HWND dlg) {
        ovx::ui::SetText(ovx::ui::FindControl(dlg, 100), "Doe^John");
        ovx::ui::Check(ovx::ui::FindControl(dlg, 101), true);
        EXPECT_TRUE(ovx::ui::Choose(ovx::ui::FindControl(dlg, 104), "Blue"));
        ovx::ui::Click(ovx::ui::FindControlByText(dlg, "OK"));
    });
    auto b = Form();
    INT_PTR r = DialogBoxIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 77);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(result.initParam, 77);
    EXPECT_EQ(result.name, "Doe^John");
    EXPECT_TRUE(result.agreed);
    // Index 2 is "Blue", the third string WM_INITDIALOG added.
    EXPECT_EQ(result.colour, 2);
    // The edit told its parent of each change, the combo box of the choice.
    EXPECT_NE(std::find(result.commands.begin(), result.commands.end(), std::make_pair(100, static_cast<int>(EN_CHANGE))),
              result.commands.end());
    EXPECT_NE(std::find(result.commands.begin(), result.commands.end(), std::make_pair(104, static_cast<int>(CBN_SELCHANGE))),
              result.commands.end());
    EXPECT_NE(std::find(result.commands.begin(), result.commands.end(), std::make_pair(101, static_cast<int>(BN_CLICKED))),
              result.commands.end());
}

TEST_F(Dialogs, ModalDialogDrivenToCancelLeavesNothing) {
    ovx::ui::OnDialog([](HWND dlg) { ovx::ui::Click(ovx::ui::FindControl(dlg, IDCANCEL)); });
    auto b = Form();
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0), IDCANCEL);
    // By the time DialogBoxIndirectParamA returns, no top-level window with the caption remains.
    EXPECT_EQ(ovx::ui::FindTopWindow("Patient"), nullptr);  // destroyed
}

struct KeyCase {
    const char* name;
    int key;
    bool focusCancel;
    INT_PTR expected;
};

class DialogKeys : public Dialogs, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, KeyEndsTheDialogAsAButtonWould) {
    // The handler lambda captures nothing, so it reads the parameter through this static copy.
    static KeyCase current;
    current = GetParam();
    ovx::ui::OnDialog([](HWND dlg) {
        // The key goes either to the edit or to the Cancel button.
        HWND target = ovx::ui::FindControl(dlg, current.focusCancel ? IDCANCEL : 100);
        SetFocus(target);
        ovx::ui::Key(target, current.key);
    });
    auto b = Form();
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0), current.expected);
}

// Enter in the edit presses the BS_DEFPUSHBUTTON (OK). Escape gives IDCANCEL. Enter while a push
// button has the focus presses that button.
INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
                         ::testing::Values(KeyCase{"EnterInEditPressesDefault", VK_RETURN, false, IDOK},
                                           KeyCase{"EscapeCancels", VK_ESCAPE, false, IDCANCEL},
                                           KeyCase{"EnterOnCancelPressesCancel", VK_RETURN, true, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Worked numbers: x 50 and width 100 dialog units become 75 and 150 pixels (× 6 / 4). The 200 ×
// 120 dialog's client area becomes 300 × 195 (200 × 6 / 4 and 120 × 13 / 8).
TEST_F(Dialogs, DialogUnitsBecomePixelsByTheFixedBaseUnits) {
    HWND made = nullptr;
    auto b = Form();
    made = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0);
    ASSERT_NE(made, nullptr);
    // Edit at (50, 7) size (100, 14) dialog units: x = du * 6 / 4, y = du * 13 / 8, rounded.
    HWND edit = GetDlgItem(made, 100);
    RECT r;
    GetWindowRect(edit, &r);
    POINT origin{0, 0};
    ClientToScreen(made, &origin);
    EXPECT_EQ(r.left - origin.x, 75);
    EXPECT_EQ(r.top - origin.y, 11);  // 7 * 13 / 8 = 11.375
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(r.bottom - r.top, 23);  // 14 * 13 / 8 = 22.75
    RECT c;
    GetClientRect(made, &c);
    EXPECT_EQ(c.right, 300);
    EXPECT_EQ(c.bottom, 195);
    DestroyWindow(made);
}

TEST_F(Dialogs, ModelessDialogTabsThroughItsControls) {
    // WS_VISIBLE in the template makes the dialog show without a ShowWindow call.
    DialogTemplateBuilder b("Tools", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 60);
    b.Item(0x81, "", "", 10, WS_TABSTOP | WS_BORDER, 5, 5, 60, 12)
        .Item(0x80, "", "Go", 11, BS_PUSHBUTTON | WS_TABSTOP, 5, 20, 40, 14)
        .Item(0x82, "", "label", 12, SS_LEFT, 5, 40, 40, 8);
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));  // WM_INITDIALOG returned TRUE: the first tab stop
    ovx::ui::Key(GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 11));
    ovx::ui::Key(GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));  // the static is no tab stop: round again
    // With only two tab stops, moving either way from 10 reaches 11, so this checks only that the
    // flagged key wraps.
    ovx::ui::Key(GetFocus(), VK_TAB, true);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 11));
    DestroyWindow(dlg);
}

TEST_F(Dialogs, ExtendedTemplateGivesTheSameDialog) {
    // The same items in the DLGTEMPLATEEX layout must yield the same caption, item text and combo
    // contents.
    auto b = Form(true);
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ovx::ui::Text(dlg), "Patient");
    EXPECT_EQ(ovx::ui::Text(GetDlgItem(dlg, 101)), "I &agree");
    EXPECT_EQ(ovx::ui::Items(GetDlgItem(dlg, 104)), (std::vector<std::string>{"Red", "Green", "Blue"}));
    DestroyWindow(dlg);
}

TEST_F(Dialogs, TemplateWithAnUnknownControlClassIsRefused) {
    auto b = Form();
    auto bad = b.Bytes();
    // The last item ends with its class atom, its title "Cancel" and an empty creation-data size.
    size_t atomAt = bad.size() - 2 - 14 - 2;
    ASSERT_EQ(bad[atomAt], 0x80);
    bad[atomAt] = 0x99;
    // -1 is the failure value of DialogBoxIndirectParamA.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bad.data()), nullptr, FormProc, 0), -1);
}

TEST_F(Dialogs, HelpOnAControlReachesTheDialogWithItsIdAndPoint) {
    auto b = Form();
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, FormProc, 0);
    // The help request names control 101 and carries the given screen point to FormProc's WM_HELP
    // case.
    ovx::ui::Help(GetDlgItem(dlg, 101), POINT{123, 45});
    ASSERT_EQ(result.helpIds, std::vector<int>{101});
    EXPECT_EQ(result.helpAt.x, 123);
    EXPECT_EQ(result.helpAt.y, 45);
    DestroyWindow(dlg);
}

}  // namespace
