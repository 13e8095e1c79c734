/*
 * Builds the settings folder path from the shell's all-users application-data folder and never
 * checks that it exists.
 */
#include <settings/settings_location.h>

#include <win/shell.h>

std::optional<std::string> GetSettingsFolder() {
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) return std::nullopt;
    return std::string(folder) + "\\Tamvik Technologies\\OVX\\";
}

const char* GetSettingsFileName() { return "OVXSettings.xml"; }
