#pragma once
// Which Windows the utility runs on; the Check button and the computer page
// accept only Windows 98 or Me and the NT line from version 5 on.

#include <string>

namespace ovxdiag {

enum WindowsFamily : int {
    kUnsupportedPlatform = -3,  // the query failed, Win32s, or another platform
    kWindows95 = -1,
    kWindows98OrMe = 0,
    kWindowsNt5OrLater = 1,
    kWindowsNtBefore5 = 2,
};

// The family; with `text`, the system's name as the computer page shows it
// ("Windows NT 5.1 Build 2600", "Windows 98 4.10 Build 1998", ...). With
// `debug` 11 in section "USB" a box shows the raw numbers first.
int DetectWindowsVersion(std::string* text = nullptr);

}  // namespace ovxdiag
