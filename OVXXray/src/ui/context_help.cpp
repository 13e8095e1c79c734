#include "ui/context_help.h"

#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/htmlhelp.h>

namespace ovxxray {

bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup* table, std::size_t count, int tallAtPointer) {
    for (std::size_t i = 0; i < count; ++i) {
        HWND control = GetDlgItem(dialog, table[i].control);
        RECT r{};
        if (!control || !GetWindowRect(control, &r)) continue;
        if (!PtInRect(&r, help.MousePos)) continue;
        HH_POPUP popup{};
        popup.cbStruct = sizeof popup;
        popup.hinst = ovx::settings::CurrentResourceHandle();
        popup.idString = table[i].text;
        const bool atPointer = tallAtPointer > 0 && r.bottom - r.top >= tallAtPointer;
        popup.pt = POINT{help.MousePos.x, atPointer ? help.MousePos.y : r.bottom + 8};
        popup.clrForeground = static_cast<COLORREF>(-1);
        popup.clrBackground = static_cast<COLORREF>(-1);
        popup.rcMargins = RECT{-1, -1, -1, -1};
        ovx::settings::CallHtmlHelp(control, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
        return true;
    }
    return false;
}

}  // namespace ovxxray
