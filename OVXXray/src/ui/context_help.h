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
// point's x and 8 pixels below the control (at the point itself for a
// control at least `tallAtPointer` pixels high, when that is not 0); false
// when neither is listed.
bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup* table, std::size_t count,
                   int tallAtPointer = 0);

template <std::size_t N>
bool ShowHelpPopup(HWND dialog, const HELPINFO& help, const HelpPopup (&table)[N], int tallAtPointer = 0) {
    return ShowHelpPopup(dialog, help, table, N, tallAtPointer);
}

}  // namespace ovxxray
