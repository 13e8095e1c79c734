/*
 * Implements the dialogs' context help. A help request is matched against the listed controls by
 * their window rectangles and answered with an HTML-help text pop-up. When no listed control is
 * under the mouse, a help topic opens through the module's application object.
 */
#include "context_help.h"

#include <ovx/settings/data_app.h>
#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/htmlhelp.h>

namespace ovxdata {

void OpenHelpTopic(DWORD topic) {
    // Without a module application object, nothing opens.
    if (ovx::settings::WinApp* app = ovx::settings::ModuleApp()) app->WinHelp(topic, ovx::settings::kHelpContext);
}

void ShowContextHelp(HWND dialog, const HELPINFO& info, const HelpPopup* popups, std::size_t count, DWORD topic) {
    for (std::size_t i = 0; i < count; ++i) {
        HWND control = GetDlgItem(dialog, popups[i].control);
        RECT r{};
        // The HELPINFO mouse position and GetWindowRect both use screen coordinates. A missing
        // control or a failed rectangle lookup just moves on to the next entry, so the first match
        // in list order wins.
        if (!control || !GetWindowRect(control, &r) || !PtInRect(&r, info.MousePos)) continue;
        HH_POPUP popup{};
        popup.cbStruct = sizeof popup;
        popup.hinst = ovx::settings::CurrentResourceHandle();
        popup.idString = popups[i].text;
        popup.pt = POINT{info.MousePos.x, r.bottom + 8};
        // Default colours, margins and font.
        popup.clrForeground = popup.clrBackground = COLORREF(-1);
        popup.rcMargins = RECT{-1, -1, -1, -1};
        ovx::settings::CallHtmlHelp(dialog, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
        return;
    }
    OpenHelpTopic(topic);
}

}  // namespace ovxdata
