/*
 * Reads workstation facts from the registry, Win32 memory and disk queries and the screen device
 * context, and turns each into display text plus a number that the computer page tests against its
 * limits. The memory, disk and PCI-bridge functions fill a caller's string and return a figure,
 * while ScreenInfo returns its figures in a struct that ScreenMeetsRequirements judges. The bridge
 * search picks registry roots by Windows family and walks them two levels deep through
 * FindUsbClassInstance. Setting "debug" of section "USB" in "ovx.ini" to 11 shows each visited
 * instance in a message box.
 */
#include "computer_checks.h"

#include "file_checks.h"
#include "registry_text.h"
#include "resource_ids.h"
#include "ui_text.h"
#include "windows_version.h"

#include <ovxservice/service_settings.h>

#include <win/gdi.h>
#include <win/kernel.h>
#include <win/registry.h>
#include <win/user.h>

#include <vector>

namespace ovxdiag {
namespace {

// The "USB" "debug" value of "ovx.ini" that makes the bridge search show every instance it visits.
constexpr int kDebugShowsBridgeSearch = 11;

// Per cent of `total` that `available` is, truncated; 0 of nothing.
int PercentOf(unsigned long long available, unsigned long long total) {
    // Integer division truncates, so 30 available of 120 gives 25 and 119 of 120 gives 99.
    return total == 0 ? 0 : static_cast<int>(available * 100 / total);
}

// The first instance below `enumKey` whose class is "USB".
bool FindUsbClassInstance(HKEY enumKey, const std::string& enumPath, std::string& description) {
    // Read once per search rather than once per instance.
    const bool debug = ovxservice::ReadSettingInt("USB", "debug", 0, "ovx.ini") == kDebugShowsBridgeSearch;
    char device[256] = {};
    // The first level holds one key per device; each device has one key per instance below it, so
    // every instance is reached through two nested RegEnumKeyA loops.
    for (DWORD d = 0; RegEnumKeyA(enumKey, d, device, sizeof device) == ERROR_SUCCESS; ++d) {
        HKEY deviceKey = nullptr;
        // A device key that will not open is skipped, not treated as the end of the search.
        if (RegOpenKeyExA(enumKey, device, 0, KEY_READ, &deviceKey) != ERROR_SUCCESS) continue;
        char instance[256] = {};
        for (DWORD i = 0; RegEnumKeyA(deviceKey, i, instance, sizeof instance) == ERROR_SUCCESS; ++i) {
            HKEY instanceKey = nullptr;
            if (RegOpenKeyExA(deviceKey, instance, 0, KEY_READ, &instanceKey) != ERROR_SUCCESS) continue;
            const std::string deviceClass = ReadTextValue(instanceKey, "Class", 128);
            if (debug) {
                const std::string folder = enumPath + "\\" + device + "\\" + instance;
                MessageBoxA(nullptr, FormatText("Folder = %s\nClass = %s", folder.c_str(), deviceClass.c_str()).c_str(),
                            "", MB_OK);
            }
            // On a match both open keys are closed before returning; `description` is written only
            // here, so a caller's default text survives a failed search.
            if (deviceClass == "USB") {
                description = ReadTextValue(instanceKey, "DeviceDesc", 256);
                RegCloseKey(instanceKey);
                RegCloseKey(deviceKey);
                return true;
            }
            RegCloseKey(instanceKey);
        }
        RegCloseKey(deviceKey);
    }
    return false;
}

}  // namespace

std::string ComputerInfo() {
    // The name is followed by a blank only when present, so an unnamed machine gives just the
    // processor text.
    std::string name = ReadKeyText(HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0C01\\0000", "ComputerName", 256);
    if (!name.empty()) name += ' ';
    constexpr const char* kProcessorKey = "Hardware\\Description\\System\\CentralProcessor\\0";
    std::string processor = ReadKeyText(HKEY_LOCAL_MACHINE, kProcessorKey, "Identifier", 256);
    // "CPU" is read only when "Identifier" is empty or missing.
    if (processor.empty()) processor = ReadKeyText(HKEY_LOCAL_MACHINE, kProcessorKey, "CPU", 256);
    return FormatText("%s%s", name.c_str(), processor.c_str());
}

int MemoryInfo(std::string& text, MemoryKind kind) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    // Any kind other than kPhysicalMemory reads the page file figures.
    const unsigned long long total = kind == kPhysicalMemory ? status.dwTotalPhys : status.dwTotalPageFile;
    const unsigned long long available = kind == kPhysicalMemory ? status.dwAvailPhys : status.dwAvailPageFile;
    const int percent = PercentOf(available, total);
    text = FormatText("%s (%d %% %s)", SizeText(total).c_str(), percent, UiString(IDS_FREE, "free").c_str());
    // The two kinds return different units: 131072 KB of RAM returns 131072, while a page file 30%
    // free returns 30.
    return kind == kPhysicalMemory ? static_cast<int>(total / 1024) : percent;
}

int FreeDiskSpace(std::string& text) {
    ULARGE_INTEGER free{}, total{}, totalFree{};
    // Free space of the current directory's drive, as available to the caller; on failure the text
    // shows a zero size and 0 is returned.
    if (!GetDiskFreeSpaceExA(nullptr, &free, &total, &totalFree)) free.QuadPart = 0;
    text = SizeText(free.QuadPart);
    // Whole megabytes, truncated: 20 MB minus one byte returns 19.
    return static_cast<int>(free.QuadPart / 1048576);
}

ScreenFigures ScreenInfo() {
    ScreenFigures screen;
    HDC dc = GetDC(nullptr);
    screen.width = GetDeviceCaps(dc, HORZRES);
    screen.height = GetDeviceCaps(dc, VERTRES);
    // For example 16 bits on one plane gives depth 16.
    screen.depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return screen;
}

bool ScreenMeetsRequirements(const ScreenFigures& screen) {
    // All three limits must hold; 800 x 600 at 4 bits fails on depth alone.
    return screen.width >= 800 && screen.height >= 600 && screen.depth >= 8;
}

bool FindPciUsbBridge(std::string& description) {
    const int family = DetectWindowsVersion();
    std::vector<const char*> keys;
    // Any other family leaves `keys` empty, and the function returns false without searching.
    if (family == kWindowsNt5OrLater) keys = {"SYSTEM\\CurrentControlSet\\Enum\\PCI", "SYSTEM\\ControlSet001\\Enum\\PCI"};
    else if (family == kWindows98OrMe) keys = {"Enum\\PCI"};
    for (const char* path : keys) {
        HKEY enumKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &enumKey) != ERROR_SUCCESS) continue;
        const bool found = FindUsbClassInstance(enumKey, path, description);
        RegCloseKey(enumKey);
        // If the current control set opens but holds no USB-class instance, ControlSet001 is not
        // tried.
        return found;  // the first key that opens is the one searched
    }
    return false;
}

}  // namespace ovxdiag
