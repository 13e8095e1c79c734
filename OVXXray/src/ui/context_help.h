#pragma once
// Context help of the control's dialogs and pages: WM_HELP over a listed
// control shows that control's text (a string of the resource module) as
// an HTML Help pop-up just below the control.

#include <win/user.h>

#include <cstddef>

namespace ovxxray {

struct HelpPopup {
    int control;
    UINT text;  // string id
};

// The pop-up of the listed control of `dialog` that the help was asked
// for, else of the first one whose window holds the help point, at the
// point's x and 8 pixels below the control; false when neither is listed.
bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup* table, std::size_t count);

template <std::size_t N>
bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup (&table)[N]) {
    return ShowHelpPopup(dialog, help, table, N);
}

}  // namespace ovxxray
