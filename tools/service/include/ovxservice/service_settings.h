#pragma once
// The service programs' settings readers and writer. Each mirrors the
// Windows profile function of its shape and takes the INI file's name last
// (callers pass "ovx.ini"). The installation that keeps its settings in the
// shared settings file (kind 2) reads and writes there instead, through the
// store the program installs with UseSharedSettingsStore; a program without
// one (the firmware programmer links no settings store) stays with the INI
// file. Keys that the system keeps in "ovx.ini" whatever the installation
// (the USB debug switch, the programmer's loop and times, [MODULES32]) are
// read with the profile functions directly, not through these.

#include <string>

namespace ovxservice {

// The settings file of installation kind 2.
class SharedSettingsStore {
public:
    virtual ~SharedSettingsStore() = default;
    // True and the value when the setting exists and reads.
    virtual bool ReadInt(const char* category, const char* key, int& value) const = 0;
    virtual bool ReadString(const char* category, const char* key, std::string& value) const = 0;
    // Creates the setting when missing; true when saved.
    virtual bool WriteInt(const char* category, const char* key, int value) const = 0;
};

// Installs the store (not owned; null removes it).
void UseSharedSettingsStore(const SharedSettingsStore* store);

// Kind 2: the integer setting when it exists, else the default; other
// kinds: GetPrivateProfileIntA.
int ReadSettingInt(const char* section, const char* key, int defaultValue, const char* file);
// Kind 2: the setting's text (or, when missing, the default) cut to
// size - 1 characters and terminated; 1 when the setting existed, else 0.
// Other kinds: GetPrivateProfileStringA, the number of characters copied.
int ReadSettingString(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                      const char* file);
// Kind 2: the integer setting (created when missing); other kinds:
// WritePrivateProfileStringA of the decimal text. The success.
bool WriteSettingInt(const char* section, const char* key, int value, const char* file);

}  // namespace ovxservice
