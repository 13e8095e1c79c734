// Dialogs and menus from a resource script compiled into the test program:
// the dialog manager reads the DLGTEMPLATEEX the resource compiler wrote,
// the menu loader the menu template.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <win/user.h>

#include "user_ids.h"

#include <string>

namespace {

std::string g_name;
bool g_locked = false;

INT_PTR CALLBACK PatientProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessageA(dlg, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Intra-oral"));
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        char buf[64];
        GetDlgItemTextA(dlg, IDC_NAME, buf, sizeof buf);
        g_name = buf;
        g_locked = IsDlgButtonChecked(dlg, IDC_LOCKED) == BST_CHECKED;
        EndDialog(dlg, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

TEST(ResourceDialogs, DialogByIdIsFoundAndDrivenToOk) {
    ovx::ui::OnDialog([](HWND dlg) {
        EXPECT_EQ(ovx::ui::FindDialogByTemplate(IDD_PATIENT), dlg);
        EXPECT_EQ(ovx::ui::Text(dlg), "Patient Query");
        ovx::ui::SetText(ovx::ui::FindControl(dlg, IDC_NAME), "Doe");
        ovx::ui::Check(ovx::ui::FindControl(dlg, IDC_LOCKED), true);
        EXPECT_EQ(ovx::ui::Items(ovx::ui::FindControl(dlg, IDC_KIND)), std::vector<std::string>{"Intra-oral"});
        ovx::ui::Key(ovx::ui::FindControl(dlg, IDC_NAME), VK_RETURN);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_PATIENT), nullptr, PatientProc, 0), IDOK);
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(g_name, "Doe");
    EXPECT_TRUE(g_locked);
}

TEST(ResourceDialogs, MissingDialogGivesMinusOne) {
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, PatientProc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, PatientProc, 0), nullptr);
}

TEST(ResourceMenus, MenuTemplateGivesPopupsItemsAndMarks) {
    HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MONITOR_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(GetMenuItemID(popup, 0), static_cast<UINT>(ID_ALWAYS_ON_TOP));
    EXPECT_TRUE(GetMenuState(popup, ID_ALWAYS_ON_TOP, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(popup, ID_MINI_MONITOR, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR);
    char text[32];
    GetMenuStringA(menu, 3, text, sizeof text, MF_BYPOSITION);  // not on the bar
    GetMenuStringA(popup, 2, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Close");
    EXPECT_TRUE(DestroyMenu(menu));
}

}  // namespace
