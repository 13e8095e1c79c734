#pragma once
// The one way user-interface code loads a string-table entry, and help.

#include <win/types.h>

#include <string>

namespace ovx::settings {

inline constexpr char kUntranslated[] = "UNTRANSLATED";

// From the current resource handle (the language library when one is
// active), else from the module itself, else the fallback text.
std::string LoadUiString(UINT id, const char* fallback = kUntranslated);

// HtmlHelpA of "HHCTRL.OCX", loaded on first use and kept to the end of
// the process; 0 when the library or its entry point is missing.
int CallHtmlHelp(HWND owner, const char* file, UINT command, DWORD_PTR data);

}  // namespace ovx::settings
