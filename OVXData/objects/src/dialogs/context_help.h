#pragma once
// Context help of the data server's dialogs: a help request over one of a
// dialog's listed controls shows that control's string as an HTML-help
// text pop-up at the mouse's x and 8 pixels below the control; anywhere
// else the dialog's own help topic opens.

#include <win/user.h>

#include <cstddef>

namespace ovxdata {

struct HelpPopup {
    int control;
    UINT text;  // string id in the current resources
};

// Opens a help topic of the server's help file.
void OpenHelpTopic(DWORD topic);

// Answers WM_HELP: the first listed control under the mouse gets its pop-up.
template <std::size_t N>
void ShowContextHelp(HWND dialog, const HELPINFO& info, const HelpPopup (&popups)[N], DWORD topic);
void ShowContextHelp(HWND dialog, const HELPINFO& info, const HelpPopup* popups, std::size_t count, DWORD topic);

template <std::size_t N>
void ShowContextHelp(HWND dialog, const HELPINFO& info, const HelpPopup (&popups)[N], DWORD topic) {
    ShowContextHelp(dialog, info, popups, N, topic);
}

}  // namespace ovxdata
