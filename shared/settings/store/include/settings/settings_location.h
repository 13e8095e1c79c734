#pragma once
// Where the settings file lives: the all-users application-data folder
// followed by "\Tamvik Technologies\OVX\", file "OVXSettings.xml".

#include <optional>
#include <string>

// The settings folder as a Windows path with its trailing backslash, or
// nothing when the shell cannot name the application-data folder. The
// folder is never created here: the installation makes it.
std::optional<std::string> GetSettingsFolder();

// "OVXSettings.xml".
const char* GetSettingsFileName();
