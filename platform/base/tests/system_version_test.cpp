// The version of Windows the machine runs and the wall clock a test fixes.
// Expected values: the version numbers each system reports, and dates
// worked out with the host's `date` for the given zone rules.
#include <ovx/platform/clock.h>
#include <ovx/platform/system_version.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ovx::platform::WindowsVersion;

// Tests the Windows version the machine reports through GetVersionExA and through the registry,
// and the wall clock the platform can fix at a Unix time and show in a POSIX TZ zone.
// SetWindowsVersion switches the reported system, with XP, version 5.1 build 2600, as the default.
// RegistryVersion reads the Version text under CurrentVersion and returns "<no key>" or "<no
// value>" instead of failing, so the table can expect those too.
std::string RegistryVersion() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "<no key>";
    char text[128] = {};
    DWORD size = sizeof text, type = 0;
    const LONG status = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(text) : "<no value>";
}

// EXPECT_TRUE rather than ASSERT_TRUE, since a function returning a value cannot use ASSERT_; on
// failure the zero-filled record is returned.
OSVERSIONINFOA Query() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(GetVersionExA(&info));
    return info;
}

TEST(WindowsVersion, AMachineRunsWindowsXpUnlessSetOtherwise) {
    const OSVERSIONINFOA info = Query();
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 2600u);
}

TEST(WindowsVersion, EachSystemReportsItsNumbersAndRegistryText) {
    const struct {
        WindowsVersion version;
        DWORD platform, major, minor, build;
        const char* registry;
    } cases[] = {
        {WindowsVersion::Win32s, 0, 3, 10, 0, "<no value>"},
        {WindowsVersion::Windows95, 1, 4, 0, 0x040003B6, "Windows 95"},
        {WindowsVersion::Windows98, 1, 4, 10, 0x040A07CE, "Windows 98"},
        {WindowsVersion::WindowsMe, 1, 4, 90, 0x045A0BB8, "Windows Millennium Edition"},
        {WindowsVersion::WindowsNT4, 2, 4, 0, 1381, "<no value>"},
        {WindowsVersion::Windows2000, 2, 5, 0, 2195, "<no value>"},
        {WindowsVersion::WindowsXP, 2, 5, 1, 2600, "<no value>"},
    };
    for (const auto& c : cases) {
        ovx::platform::SetWindowsVersion(c.version);
        EXPECT_EQ(ovx::platform::CurrentWindowsVersion(), c.version);
        const OSVERSIONINFOA info = Query();
        EXPECT_EQ(info.dwPlatformId, c.platform) << c.registry;
        EXPECT_EQ(info.dwMajorVersion, c.major) << c.registry;
        EXPECT_EQ(info.dwMinorVersion, c.minor) << c.registry;
        EXPECT_EQ(info.dwBuildNumber, c.build) << c.registry;
        EXPECT_EQ(RegistryVersion(), c.registry);
    }
}

TEST(WindowsVersion, AWrongRecordSizeFails) {
    OSVERSIONINFOA info{};
    // A size one byte short is refused with ERROR_INSUFFICIENT_BUFFER; a null pointer fails as
    // well.
    info.dwOSVersionInfoSize = sizeof info - 1;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(WallClock, AFixedClockStandsStillInTheChosenZone) {
    ovx::platform::SetLocalTimeZone("EST5EDT,M4.1.0,M10.5.0");
    ovx::platform::FixWallClock(1120514709);  // Mon Jul 4 22:05:09 2005 UTC
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(utc.wYear, 2005);
    EXPECT_EQ(utc.wMonth, 7);
    EXPECT_EQ(utc.wDay, 4);
    EXPECT_EQ(utc.wHour, 22);
    EXPECT_EQ(utc.wMinute, 5);
    EXPECT_EQ(utc.wSecond, 9);
    EXPECT_EQ(utc.wMilliseconds, 0);
    EXPECT_EQ(local.wDayOfWeek, 1);  // Monday
    EXPECT_EQ(local.wHour, 18);      // EDT, four hours behind
    EXPECT_EQ(local.wDay, 4);

    // Winter in the same zone, and another zone.
    ovx::platform::FixWallClock(1110789015);  // Mon Mar 14 08:30:15 2005 UTC
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 3);  // EST, five hours behind
    // 08:30:15 UTC on 14 March comes before the CEST switch on the last Sunday of March, so CET,
    // one hour ahead, gives 09:30:15.
    ovx::platform::SetLocalTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 9);
    EXPECT_EQ(local.wMinute, 30);
    EXPECT_EQ(local.wSecond, 15);

    // UseHostWallClock ends the fixed time, and the year check only shows that the clock has left
    // 2005.
    ovx::platform::UseHostWallClock();
    ovx::platform::SetLocalTimeZone("");
    GetSystemTime(&utc);
    EXPECT_GE(utc.wYear, 2024);
}

}  // namespace
