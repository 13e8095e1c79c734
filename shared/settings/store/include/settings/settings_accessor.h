#pragma once
// The one door through which the system reads and writes named settings in
// the settings file. A setting is named by a category (a path below the
// accessor's root key path) and a key; names match without regard to case,
// so readers that spell a key differently share one setting. Every call
// opens and parses the file anew and every write saves it at once; nothing
// is kept between calls. Defaults belong to the callers: a failed read
// changes nothing (missing setting, missing or damaged file, lock time-out,
// no XML parser, a failed allocation alike); no call throws.
//
// Texts are 8-bit in the ANSI code page (Windows-1252).

#include <string>

class SettingsAccessor {
public:
    static constexpr const char* kDefaultRoot = "Software\\Tamvik Technologies, Inc.\\OVX\\";

    SettingsAccessor();
    ~SettingsAccessor();
    SettingsAccessor(const SettingsAccessor&) = default;
    SettingsAccessor& operator=(const SettingsAccessor&) = default;

    // Replaces the root key path; a null text changes nothing.
    void SetRoot(const char* root);
    const char* Root() const { return root_.c_str(); }

    bool Exists(const char* category, const char* key) const;
    // Removes the setting (exact names); true when the file was saved.
    bool Delete(const char* category, const char* key) const;

    // True and the value when found; otherwise false and the output unchanged.
    bool ReadInt(const char* category, const char* key, int& value) const;
    bool ReadBool(const char* category, const char* key, bool& value) const;
    // At most `size` bytes including the NUL are written; a value that does
    // not fit fails the read and leaves the buffer unchanged.
    bool ReadString(const char* category, const char* key, char* buffer, int size) const;

    // Create the category and the setting when needed; a new setting gets
    // the type "numerical", "string" or "boolean", an existing one keeps its
    // type. True when the change was saved.
    bool WriteInt(const char* category, const char* key, int value) const;
    bool WriteString(const char* category, const char* key, const char* text) const;
    bool WriteBool(const char* category, const char* key, bool value) const;

    // Two calls: with a null buffer, `size` receives the bytes the list
    // needs; then, with a zeroed buffer of that size, every setting name of
    // the category followed by "|", and a NUL. True when the category has at
    // least one setting.
    bool EnumerateNames(const char* category, char* buffer, int& size) const;
    // The number of settings in the category (0 for a missing one); true
    // when the query ran.
    bool CountSettings(const char* category, int& count) const;

private:
    std::string root_;
};
