#pragma once
// The configuration page on a healthy plain installation that the tests
// lay out on Windows XP: the program and its libraries, the INI file's
// entries and the remote's driver, registered and in the system folder.
#include "page_test_support.h"

#include "configuration_page.h"
#include "report.h"
#include "resource_ids.h"

#include <cstdint>
#include <string>

namespace configuration_test {

using namespace page_test;

inline constexpr const char* kNtClassEntry =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}\\0000";
inline constexpr const char* k9xClassEntry = "SYSTEM\\CurrentControlSet\\Services\\Class\\OVX\\0000";

// A file copied from a test program file, last written on 14 March 2005.
inline void PlaceFile(const char* from, const std::string& to) {
    ASSERT_TRUE(CopyFileA(from, to.c_str(), FALSE)) << to;
    HANDLE file = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::uint64_t ticks = static_cast<std::uint64_t>(kMorning + 11644473600ll) * 10000000ull;
    const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
}

inline std::string SizeOf(const char* file) {
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(file, &found);
    FindClose(find);
    return std::to_string(found.nFileSizeLow / 1024) + " KBytes";
}

inline void RegisterDriverClass(const std::string& entry, const std::string& id, const std::string& inf) {
    SetRegistryText(entry, "MatchingDeviceId", id);
    SetRegistryText(entry, "InfPath", inf);
}

class ConfigurationPage : public PageFixture {
protected:
    // A healthy plain installation on Windows XP with the remote's driver.
    void SetUp() override {
        PageFixture::SetUp();
        Select("OVX.EXE");
        RegisterProgram("OVX.EXE", "C:\\OVX\\OVX.EXE");
        PlaceFile(PROGRAM_FILE_V45, "C:\\OVX\\OVX.EXE");
        for (const char* library : {"ovxgrab.dll", "ovxdi.dll", "ovxlib.dll"})
            PlaceFile(PROGRAM_FILE_V45, std::string("C:\\OVX\\") + library);
        SetIni("Device", "usbovx.sys");
        RegisterDriverClass(kNtClassEntry, "usb\\vid_04ce&pid_fff4", "oem5.inf");
        CreateDirectoryA("C:\\WINDOWS\\inf", nullptr);
        WriteText("C:\\WINDOWS\\inf\\oem5.inf", "[Version]\r\n");
        PlaceFile(PROGRAM_FILE_V45, "C:\\WINDOWS\\system32\\USBOVX2.SYS");
        CreateDirectoryA("C:\\OVX\\Xrays", nullptr);
        CreateDirectoryA("C:\\OVX\\Reports", nullptr);
        SetIni("XPath", "C:\\OVX\\Xrays");
        SetIni("Reports_root", "C:\\OVX\\Reports");
        SetIni("Network", "no");
        SetIni("FOOTPEDAL", "YES");
        SetIni("FOOTPEDAL_COM", "3");
    }
    PageSeen LookAt(HWND page) {
        return Look(page, sheet_.Configuration(), 7,
                    {IDC_PROGRAM_VALUE, IDC_OTHER_PROGRAM_VALUE, IDC_DRIVER_VALUE, IDC_XPATH_VALUE,
                     IDC_REPORTS_ROOT_VALUE, IDC_NETWORK_VALUE, IDC_FOOTPEDAL_VALUE});
    }
    PageSeen Check() {
        PageSeen seen;
        RunWizard(ovxdiag::kConfigurationPageBit, [&](HWND, HWND page) {
            seen = LookAt(page);
            return true;
        });
        return seen;
    }
};

}  // namespace configuration_test
