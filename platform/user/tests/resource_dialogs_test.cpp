// Dialogs and menus from a resource script compiled into the test program:
// the dialog manager reads the DLGTEMPLATEEX the resource compiler wrote,
// the menu loader the menu template, a wizard its page's template.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/png_picture.h>
#include <win/commctrl.h>
#include <win/user.h>

#include "user_ids.h"

#include <string>

namespace {

// Set by PatientProc when the dialog closes, read after DialogBoxParamA returns, and never reset
// between tests.
std::string g_name;
bool g_locked = false;

// On OK or Cancel it saves the name (at most 63 characters) and the checkbox state, then ends the
// dialog with the command id. DialogBoxParamA returns that id.
INT_PTR CALLBACK PatientProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessageA(dlg, IDC_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Intra-oral"));
        return TRUE;
    }
    // LOWORD of wParam is the control id, so state is captured whichever button closed the dialog.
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
    // The handler runs while the modal dialog is open. It fills the controls, checks the combo box
    // entry added at init, and presses Enter in the name edit; the dialog must turn that into
    // IDOK.
    ovx::ui::OnDialog([](HWND dlg) {
        EXPECT_EQ(ovx::ui::FindDialogByTemplate(IDD_PATIENT), dlg);
        EXPECT_EQ(ovx::ui::Text(dlg), "Patient Query");
        ovx::ui::SetText(ovx::ui::FindControl(dlg, IDC_NAME), "Doe");
        ovx::ui::Check(ovx::ui::FindControl(dlg, IDC_LOCKED), true);
        EXPECT_EQ(ovx::ui::Items(ovx::ui::FindControl(dlg, IDC_KIND)), std::vector<std::string>{"Intra-oral"});
        ovx::ui::Key(ovx::ui::FindControl(dlg, IDC_NAME), VK_RETURN);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_PATIENT), nullptr, PatientProc, 0), IDOK);
    // Removes the handler so it does not fire for dialogs in later tests.
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(g_name, "Doe");
    EXPECT_TRUE(g_locked);
}

TEST(ResourceDialogs, MissingDialogGivesMinusOne) {
    // Resource 9999 does not exist: the modal call gives -1 and the modeless call gives null.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, PatientProc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, PatientProc, 0), nullptr);
}

// Returns TRUE only for WM_INITDIALOG and leaves everything else to the default handling.
INT_PTR CALLBACK QuietPageProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// Its ASSERTs return only from this helper, so the caller still clicks Cancel afterwards.
void ExpectPageAboveAWholeButtonRow(HWND sheet) {
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(GetWindowLongA(page, GWL_STYLE) & WS_CAPTION);
    RECT templateSize{0, 0, 200, 120};
    // 200×120 dialog units, converted with the page's font, must be the pixel size of the page
    // template.
    MapDialogRect(page, &templateSize);
    RECT pageRect{}, sheetRect{}, client{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(sheet, &sheetRect);
    GetClientRect(sheet, &client);
    // Converts the client rect to screen coordinates, as two points, so it can be compared with
    // window rects.
    MapWindowPoints(sheet, nullptr, reinterpret_cast<POINT*>(&client), 2);
    EXPECT_EQ(pageRect.right - pageRect.left, templateSize.right);
    EXPECT_EQ(pageRect.bottom - pageRect.top, templateSize.bottom);
    const std::string path = ovx::testing::RootPath() + "/wizard.png";
    ASSERT_TRUE(ovx::ui::RenderToPng(sheet, path));
    const ovx::testing::Picture pic = ovx::testing::ReadPng(path);
    ASSERT_EQ(pic.width, sheetRect.right - sheetRect.left);
    ASSERT_EQ(pic.height, sheetRect.bottom - sheetRect.top);
    for (int id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL}) {
        RECT button{}, inside{};
        GetWindowRect(GetDlgItem(sheet, id), &button);
        IntersectRect(&inside, &button, &client);
        // The intersection equals the button only when the whole button lies inside the client
        // area.
        EXPECT_TRUE(EqualRect(&inside, &button)) << "button " << id << " reaches out of the client area";
        EXPECT_GE(button.top, pageRect.bottom) << "button " << id << " lies under the page";
        // The caption's text, in a band through the button's middle clear
        // of its frame and focus mark.
        const int middle = (button.top + button.bottom) / 2;
        int text = 0;
        for (int y = middle - 4; y <= middle + 4; ++y)
            for (int x = button.left + 8; x < button.right - 8; ++x)
                text += pic.At(x - sheetRect.left, y - sheetRect.top) == RGB(0, 0, 0);
        EXPECT_GT(text, 15) << "no text drawn on button " << id;
    }
}

// The page's template has a caption, as templates drawn for a dialog editor
// do; in the sheet the page is a frameless child of the template's size, and
// the button row below it shows whole in the sheet's picture.
TEST(ResourceDialogs, WizardPageFromResourceLeavesTheButtonRowWholeInThePicture) {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DEFAULT;
    page.pszTemplate = MAKEINTRESOURCEA(IDD_WIZARD_PAGE);
    page.pfnDlgProc = QuietPageProc;
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE means ppsp points at page structures; PSH_WIZARD gives the sheet Back,
    // Next and Cancel buttons.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD;
    header.pszCaption = "Sensor wizard";
    header.nPages = 1;
    header.ppsp = &page;
    bool checked = false;
    ovx::ui::OnDialog([&checked](HWND sheet) {
        // The handler may fire for other dialogs, so only the sheet with this caption is checked.
        if (ovx::ui::Text(sheet) != "Sensor wizard") return;
        checked = true;
        ExpectPageAboveAWholeButtonRow(sheet);
        ovx::ui::Click(GetDlgItem(sheet, IDCANCEL));
    });
    // Cancel closes the sheet, and PropertySheetA returns 0.
    EXPECT_EQ(PropertySheetA(&header), 0);
    ovx::ui::ClearDialogHandlers();
    // Shows the handler really ran, so the checks above were not skipped.
    EXPECT_TRUE(checked);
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
    // Position 2 in the popup is the separator between the items.
    EXPECT_TRUE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR);
    char text[32];
    // The bar has only one item, so position 3 does not exist; the result is ignored.
    GetMenuStringA(menu, 3, text, sizeof text, MF_BYPOSITION);  // not on the bar
    // With MF_BYCOMMAND, 2 is taken as a command id, not a position.
    GetMenuStringA(popup, 2, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Close");
    // Destroying the bar also destroys its popup.
    EXPECT_TRUE(DestroyMenu(menu));
}

}  // namespace
