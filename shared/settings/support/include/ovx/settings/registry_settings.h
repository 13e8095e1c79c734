#pragma once
// RegistrySettings: named values under one registry root and base key,
// with a fallback to the INI file "OVX.INI" for installations that still
// keep their settings there. No key stays open between calls and nothing
// is cached; an object is used on one thread.
//
// A value is addressed by a section (a key path below the base path, which
// may itself hold backslashes) and a value name; the full key is the base
// path followed by the section.

#include <win/registry.h>
#include <win/types.h>

#include <cstddef>
#include <string>

namespace ovx::settings {

class RegistrySettings {
public:
    // keyPath reserved with 255 bytes; basePath "Software\Tamvik Technologies, Inc.\OVX\".
    explicit RegistrySettings(HKEY root);
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    // The operations in their slot order.
    virtual ~RegistrySettings();
    // Null changes nothing; a text without a final backslash gets one. An
    // empty text makes the sections lie directly under the root.
    virtual void SetBasePath(const char* text);
    virtual bool ValueExists(const char* section, const char* name);
    virtual bool ReadBool(const char* section, const char* name, bool* value);
    virtual bool ReadString(const char* section, const char* name, char* buffer, int size);
    virtual bool ReadDword(const char* section, const char* name, int* value);
    virtual bool WriteBool(const char* section, const char* name, bool value);
    virtual bool WriteString(const char* section, const char* name, const char* text);
    virtual bool WriteDword(const char* section, const char* name, int value);
    virtual bool DeleteValue(const char* section, const char* name);
    virtual bool IniKeyExists(const char* section, const char* key, const char* file);
    virtual bool IniReadBool(const char* section, const char* key, bool* value);
    virtual bool IniReadString(const char* section, const char* key, char* buffer, int size);
    virtual bool IniReadInt(const char* section, const char* key, int* value);
    virtual int CountValues(const char* section, int numericNamesOnly);

    // ReadString, else the default (cut to size - 1 and terminated); the
    // length of the text in the buffer.
    int ReadStringDefault(const char* section, const char* name, char* buffer, int size, const char* defaultText);

    const std::string& BasePath() const { return basePath_; }

protected:
    // Opens root\path; for write access a missing key is created. Null on failure.
    HKEY OpenKey(const char* path, REGSAM access);
    const char* BuildKeyPath(const char* section);
    void ReserveKeyPath(std::size_t bytes);
    void ReserveBasePath(std::size_t bytes);

private:
    HKEY root_;
    std::string basePath_;
    std::string keyPath_;
    int scratch_ = 0;
    std::size_t keyPathCapacity_ = 0;
    std::size_t basePathCapacity_ = 0;
};

// The INI file of the fallback, in the Windows folder.
inline constexpr char kOvxIniFile[] = "OVX.INI";
inline constexpr char kDefaultBasePath[] = "Software\\Tamvik Technologies, Inc.\\OVX\\";

}  // namespace ovx::settings
