/*
 * Shows a dialog's context help as HTML Help text pop-ups built from strings of the current
 * resource module. ShowHelpPopup searches the caller's table twice, first for the control named by
 * the HELPINFO handle, then for the first control whose screen rectangle holds the help point, and
 * passes the match to ShowPopup.
 */
#include "ui/context_help.h"

#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/htmlhelp.h>

namespace ovxxray {
namespace {

void ShowPopup(HWND control, const RECT& r, const HELPINFO& help, UINT text, bool atPointer) {
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.hinst = ovx::settings::CurrentResourceHandle();
    popup.idString = text;
    // The x is always the pointer's; y is the pointer's or 8 below the control, so a control
    // bottom of 200 gives 208.
    popup.pt = POINT{help.MousePos.x, atPointer ? help.MousePos.y : r.bottom + 8};
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    ovx::settings::CallHtmlHelp(control, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

}  // namespace

bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup* table, std::size_t count, int tallAtPointer) {
    // The control the help was asked for decides first: a drop-down list's
    // window reaches over the controls below it.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < count; ++i) {
            HWND control = GetDlgItem(dialog, table[i].control);
            RECT r{};
            if (!control || !GetWindowRect(control, &r)) continue;
            const bool asked = pass == 0 ? control == help.hItemHandle : PtInRect(&r, help.MousePos) != FALSE;
            if (!asked) continue;
            const bool atPointer = tallAtPointer > 0 && r.bottom - r.top >= tallAtPointer;
            ShowPopup(control, r, help, table[i].text, atPointer);
            return true;
        }
    }
    return false;
}

}  // namespace ovxxray
