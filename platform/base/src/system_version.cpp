// The version of Windows the machine runs. The choice is a word in the file
// "windows.version" of the machine root, read at every query, so that a
// change made by one process holds for all of the root.

#include <ovx/platform/system_version.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/registry.h>

#include "internal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace ovx::platform {
namespace {

struct VersionRecord {
    WindowsVersion version;
    const char* word;  // in "windows.version"
    DWORD platform, major, minor, build;
    const char* servicePack;
    const char* registryVersion;  // the 9x line's "Version" value; null: none
};

// The 9x line keeps major and minor in the high word of the build number.
constexpr DWORD NineX(DWORD major, DWORD minor, DWORD build) { return major << 24 | minor << 16 | build; }

constexpr VersionRecord kVersions[] = {
    {WindowsVersion::Win32s, "win32s", VER_PLATFORM_WIN32s, 3, 10, 0, "", nullptr},
    {WindowsVersion::Windows95, "95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, NineX(4, 0, 950), "", "Windows 95"},
    {WindowsVersion::Windows98, "98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, NineX(4, 10, 1998), "", "Windows 98"},
    {WindowsVersion::WindowsMe, "me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, NineX(4, 90, 3000), "",
     "Windows Millennium Edition"},
    {WindowsVersion::WindowsNT4, "nt4", VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6", nullptr},
    {WindowsVersion::Windows2000, "2000", VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4", nullptr},
    {WindowsVersion::WindowsXP, "xp", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2", nullptr},
};
constexpr const VersionRecord& kDefault = kVersions[6];

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

std::string VersionFile() { return detail::RootPathNoLayout() + "/windows.version"; }

const VersionRecord& Current() {
    char word[32] = {};
    if (FILE* f = detail::OpenHostFileForReading(VersionFile())) {
        const std::size_t n = std::fread(word, 1, sizeof word - 1, f);
        std::fclose(f);
        word[n] = 0;
        if (char* end = std::strpbrk(word, " \r\n")) *end = 0;
    }
    for (const VersionRecord& record : kVersions)
        if (std::strcmp(record.word, word) == 0) return record;
    return kDefault;
}

void WriteRegistryVersion(const VersionRecord& record) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (record.registryVersion) {
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(record.registryVersion),
                       static_cast<DWORD>(std::strlen(record.registryVersion) + 1));
    } else {
        RegDeleteValueA(key, "Version");
    }
    RegCloseKey(key);
}

}  // namespace

void SetWindowsVersion(WindowsVersion version) {
    for (const VersionRecord& record : kVersions) {
        if (record.version != version) continue;
        detail::EnsureLayoutOnce();
        // Through a temporary file and a rename: another process never reads half a word.
        const std::string path = VersionFile();
        const std::string temp = path + ".tmp" + std::to_string(GetCurrentProcessId());
        if (FILE* f = std::fopen(temp.c_str(), "w")) {
            std::fputs(record.word, f);
            std::fclose(f);
            std::rename(temp.c_str(), path.c_str());
        }
        WriteRegistryVersion(record);
        return;
    }
}

WindowsVersion CurrentWindowsVersion() { return Current().version; }

}  // namespace ovx::platform

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info) return ovx::platform::detail::Fail(ERROR_INVALID_PARAMETER);
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return ovx::platform::detail::Fail(ERROR_INSUFFICIENT_BUFFER);
    const auto& record = ovx::platform::Current();
    info->dwMajorVersion = record.major;
    info->dwMinorVersion = record.minor;
    info->dwBuildNumber = record.build;
    info->dwPlatformId = record.platform;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strncpy(info->szCSDVersion, record.servicePack, sizeof info->szCSDVersion - 1);
    return TRUE;
}
