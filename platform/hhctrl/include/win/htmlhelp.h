#pragma once
// HTML Help, as the system calls it: HtmlHelpA of "HHCTRL.OCX", bound at
// run time with GetProcAddress. The library of this platform shows nothing;
// it records each request (see ovx/hhctrl/help_log.h).

#include <win/types.h>

#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_DISPLAY_TEXT_POPUP 0x000E
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012

using COLORREF = DWORD;

// The text pop-up of HH_DISPLAY_TEXT_POPUP: a string of a module (hinst,
// idString) or a text (pszText), shown at pt.
struct HH_POPUP {
    int cbStruct;
    HINSTANCE hinst;
    UINT idString;
    LPCSTR pszText;
    POINT pt;
    COLORREF clrForeground;
    COLORREF clrBackground;
    RECT rcMargins;
    LPCSTR pszFont;
};

using HtmlHelpFunction = HWND (*)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
