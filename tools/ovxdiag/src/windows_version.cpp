/*
 * Works out which Windows family the utility runs on and, when asked, builds the system's name as
 * the computer page shows it. The name comes from GetVersionExA, and on the 9x line also from the
 * registry's own version name. The family decides, through the caller, whether the utility goes
 * on.
 */
#include "windows_version.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <ovxservice/program_title.h>
#include <ovxservice/service_settings.h>

#include <win/registry.h>
#include <win/sysinfo.h>
#include <win/user.h>

namespace ovxdiag {
namespace {

constexpr int kDebugShowsVersion = 11;

// The 9x line's own name of itself (at most 128 bytes).
std::string NineXVersionName() {
    // If the key cannot be opened or the value read, the result is empty and the 9x text then
    // starts with a space.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    // The buffer has one byte more than the size given to the query, so the string stays
    // terminated even when the value fills all 128 bytes.
    char name[129] = {};
    DWORD size = 128, type = 0;
    const LONG status = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(name) : std::string();
}

}  // namespace

int DetectWindowsVersion(std::string* text) {
    if (text) *text = UiString(IDS_NOT_AVAILABLE, "not available");
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // If the query fails, the text keeps the "not available" set above.
    if (!GetVersionExA(&version)) return kUnsupportedPlatform;
    // The box only comes after a successful query, and it is shown for every platform, supported
    // or not.
    if (ovxservice::ReadSettingInt("USB", "debug", 0, "ovx.ini") == kDebugShowsVersion) {
        const std::string numbers =
            FormatText("dwPlatformId = %d dwMajorVersion = %d dwMinorVersion = %d", static_cast<int>(version.dwPlatformId),
                       static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion));
        MessageBoxA(nullptr, numbers.c_str(), ovxservice::ProgramTitle().c_str(), MB_OK);
    }
    const std::string build = UiString(IDS_BUILD, "Build");
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        if (text) *text = "Win32 on Windows 3.x";
        return kUnsupportedPlatform;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (text)
            *text = FormatText("%s %d.%d %s %d", NineXVersionName().c_str(),
                               static_cast<int>(version.dwBuildNumber >> 24 & 0xFF),
                               static_cast<int>(version.dwBuildNumber >> 16 & 0xFF), build.c_str(),
                               static_cast<int>(version.dwBuildNumber & 0xFFFF));
        // For example, a dwBuildNumber of 0x040A07CE gives 4.10 and build 1998, and a minor
        // version of 10 is not 0, so the family is kWindows98OrMe. Only minor version 0 is taken
        // as Windows 95.
        return version.dwMinorVersion == 0 ? kWindows95 : kWindows98OrMe;
    case VER_PLATFORM_WIN32_NT:
        if (text)
            *text = FormatText("Windows NT %d.%d %s %d", static_cast<int>(version.dwMajorVersion),
                               static_cast<int>(version.dwMinorVersion), build.c_str(),
                               static_cast<int>(version.dwBuildNumber));
        // NT before major version 5 gets its own code, which the caller refuses like the other
        // unsupported families.
        return version.dwMajorVersion >= 5 ? kWindowsNt5OrLater : kWindowsNtBefore5;
    default: return kUnsupportedPlatform;
    }
}

}  // namespace ovxdiag
