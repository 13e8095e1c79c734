#pragma once
// The version of Windows a machine runs, as GetVersionExA reports it. A
// machine runs Windows XP unless set otherwise; the choice belongs to the
// machine root (file "windows.version"), so every process of the root sees
// it, and the registry carries what that system carries: the 9x line's
// "Version" text under HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion".

namespace ovx::platform {

enum class WindowsVersion {
    Win32s,       // Win32 on Windows 3.1
    Windows95,    // 4.0.950
    Windows98,    // 4.10.1998
    WindowsMe,    // 4.90.3000
    WindowsNT4,   // NT 4.0.1381
    Windows2000,  // NT 5.0.2195
    WindowsXP,    // NT 5.1.2600
};

void SetWindowsVersion(WindowsVersion version);
WindowsVersion CurrentWindowsVersion();

}  // namespace ovx::platform
