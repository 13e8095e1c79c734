/*
 * Reads and edits the registry entries the system's device setup keeps for the remote's USB
 * driver. FindRemoteInfName walks a setup class key's subkeys for the remote's entry and returns
 * its inf file name. The two Find functions open the class key of their system line and turn that
 * name into a path under the Windows folder. RemoveDriverRegistration calls the Windows 98/Me
 * lookup with deletion on, so after it that class entry is gone.
 */
#include "driver_registration.h"

#include "registry_text.h"
#include "resource_ids.h"
#include "ui_text.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/installation.h>
#include <ovxservice/service_settings.h>

#include <win/kernel.h>
#include <win/registry.h>

#include <algorithm>
#include <cctype>

namespace ovxdiag {
namespace {

constexpr const char* kWin9xClassKey = "SYSTEM\\CurrentControlSet\\Services\\Class\\OVX";
constexpr const char* kNtClassKeys[] = {
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}",
    "SYSTEM\\ControlSet001\\Control\\Class\\{77B72081-FA7F-499F-B62B-144752C6D768}",
};
constexpr const char* kWin9xUsbEnumKey = "ENUM\\USB";
constexpr const char* kRemoteEnumEntry = "VID_04CE&PID_FFF0";
constexpr const char* kHardwareWizardKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SYSDM";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

std::string WindowsFolder() {
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    // A result of 0 means failure and one of at least the buffer size means truncation; both give
    // an empty string.
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

// The inf name of the remote's class entry below `classKey`; empty when
// none matches. With `deleteEntry` the matching entry is removed.
std::string FindRemoteInfName(HKEY classKey, bool deleteEntry) {
    DWORD subKeys = 0;
    if (RegQueryInfoKeyA(classKey, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    // Counts down from the last subkey index: with 3 subkeys the order is 2, 1, 0, so the
    // highest-numbered matching entry wins.
    for (DWORD index = subKeys; index-- > 0;) {
        char name[256] = {};
        // An entry whose name does not fit the buffer fails to enumerate and is skipped.
        if (RegEnumKeyA(classKey, index, name, sizeof name) != ERROR_SUCCESS) continue;
        HKEY entry = nullptr;
        if (RegOpenKeyExA(classKey, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
        std::string id = ReadTextValue(entry, "MatchingDeviceId", 120);
        if (id.empty()) id = ReadTextValue(entry, "DriverDesc", 120);
        id = Upper(id);
        // The id is upper-cased before comparing, so the two constants match only because they are
        // written in upper case; an entry with neither value is skipped.
        if (id.empty() || (id != kRemoteHardwareId && id.find(kRemoteDriverDescription) == std::string::npos)) {
            RegCloseKey(entry);
            continue;
        }
        std::string inf = ReadTextValue(entry, "InfPath", 20);
        RegCloseKey(entry);
        // The entry is removed even when its InfPath is rejected below, and the search ends at the
        // first match either way.
        if (deleteEntry) RegDeleteTreeA(classKey, name);
        // The inf file lies in the system's inf folder: a value naming any
        // other place is not taken, so nothing outside that folder is ever
        // deleted for it.
        return ovxservice::IsPlainFileName(inf) ? inf : std::string();
    }
    return {};
}

}  // namespace

int FindDriverInfWin9x(std::string& path, bool deleteEntry) {
    HKEY classKey = nullptr;
    // Full access is requested because the lookup may delete a class entry.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWin9xClassKey, 0, KEY_ALL_ACCESS, &classKey) != ERROR_SUCCESS) return -1;
    const std::string inf = FindRemoteInfName(classKey, deleteEntry);
    RegCloseKey(classKey);
    if (inf.empty()) return -1;
    path = WindowsFolder() + "\\inf\\other\\" + inf;
    return 0;
}

int FindDriverInfNt(std::string& path) {
    HKEY classKey = nullptr;
    // Tries the current control set first; the loop stops at the first key that opens, and
    // classKey stays null when none does.
    for (const char* key : kNtClassKeys)
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &classKey) == ERROR_SUCCESS) break;
    if (!classKey) return -1;
    const std::string inf = FindRemoteInfName(classKey, false);
    RegCloseKey(classKey);
    if (inf.empty()) return -1;
    path = WindowsFolder() + "\\inf\\" + inf;
    return 0;
}

void SetDriverSearchLocation() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHardwareWizardKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    const std::string& folder = ovxservice::Installation().installFolder;
    // The size counts the terminating null, as REG_SZ data expects.
    RegSetValueExA(key, "SearchLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

void RemoveDriverRegistration() {
    const std::string notAvailable = UiString(IDS_NOT_AVAILABLE, "not available");
    char device[MAX_PATH] = {};
    ovxservice::ReadSettingString("OVX", "Device", notAvailable.c_str(), device, sizeof device, "ovx.ini");
    // The default text comes back when ovx.ini has no Device entry, so an unset device skips all
    // removal.
    if (notAvailable == device) return;
    HKEY usb = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWin9xUsbEnumKey, 0, KEY_ALL_ACCESS, &usb) != ERROR_SUCCESS) return;
    RegDeleteTreeA(usb, kRemoteEnumEntry);
    RegCloseKey(usb);
    // Only a driver of the system folder is removed: a setting that names a
    // path (or climbs out with "..") deletes nothing.
    if (ovxservice::IsPlainFileName(device)) {
        char system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryA(system, sizeof system);
        if (length > 0 && length < sizeof system) DeleteFileA((std::string(system) + "\\" + device).c_str());
    }
    std::string inf;
    // The inf file is deleted only when a matching class entry was found, and that entry has
    // already been removed by this call.
    if (FindDriverInfWin9x(inf, true) == 0) DeleteFileA(inf.c_str());
}

}  // namespace ovxdiag
