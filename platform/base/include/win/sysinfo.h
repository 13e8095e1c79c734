#pragma once
// The version of the system: what GetVersionExA reports of the machine.
// The machine runs Windows XP (NT 5.1) unless it was set to another
// (ovx/platform/system_version.h).

#include <win/types.h>

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // the caller sets sizeof(OSVERSIONINFOA)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;        // the 9x line: major and minor in the high word
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// FALSE with ERROR_INSUFFICIENT_BUFFER when the size field is not the record's.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
