/*
 * Reads and writes named values under one registry root and a base path. Each operation builds its
 * key path from basePath_ and the section, opens the key, and closes it again through OpenedKey
 * before returning. The Ini* readers look in the registry first and fall back to OVX.INI only when
 * the registry has no value and the INI section lists the key. ReadBool and IniReadBool pass their
 * result through the member scratch_, so one object must not be used from two threads at once.
 */
#include "ovx/settings/registry_settings.h"

#include <win/profile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ovx/platform/text.h>

namespace ovx::settings {
namespace {

// Closes the key when the operation returns, whatever path it takes.
class OpenedKey {
public:
    // Takes a handle that may be null; a null handle tests false and is never closed.
    explicit OpenedKey(HKEY key) : key_(key) {}
    ~OpenedKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

private:
    HKEY key_;
};

constexpr std::size_t kInitialKeyPath = 255;
constexpr DWORD kFirstKeyListSize = 1024;
// Upper limit for growing the INI key-name list. The doubling stops once the size passes this
// value, so the largest list tried is 1048576 bytes.
constexpr DWORD kLargestKeyListSize = 0xFFFFF;
constexpr DWORD kValueNameChars = 256;
// The registry's limit on value-name length. CountValues grows its name buffer to this size once
// when a name does not fit.
constexpr DWORD kLongestValueName = 16384;

// A value name read as a decimal integer (leading blanks and a sign allowed,
// reading stops at the first other character), as the C runtime reads it.
bool NameAboveZero(const char* name) {
    errno = 0;
    char* end = nullptr;
    // "12abc" reads as 12 and counts. "0", "-3" and "abc" do not count, because they give no value
    // above zero.
    long long v = std::strtoll(name, &end, 10);
    return end != name && v > 0;
}

}  // namespace

// The capacity fields record the reservation separately, so a later build or SetBasePath reserves
// again only when the needed size exceeds it.
RegistrySettings::RegistrySettings(HKEY root) : root_(root) {
    ReserveKeyPath(kInitialKeyPath);
    ReserveBasePath(sizeof kDefaultBasePath);
    basePath_ = kDefaultBasePath;
}

RegistrySettings::~RegistrySettings() = default;

void RegistrySettings::ReserveKeyPath(std::size_t bytes) {
    keyPath_.reserve(bytes);
    keyPathCapacity_ = bytes;
}

void RegistrySettings::ReserveBasePath(std::size_t bytes) {
    basePath_.reserve(bytes);
    basePathCapacity_ = bytes;
}

void RegistrySettings::SetBasePath(const char* text) {
    if (!text) return;
    std::string path = text;
    // For example, "Software\\X" becomes "Software\\X\\", so that a section appended in
    // BuildKeyPath starts a new key level.
    if (!path.empty() && path.back() != '\\') path += '\\';
    if (path.size() + 1 > basePathCapacity_) ReserveBasePath(path.size() + 1);
    basePath_ = path;
}

// The returned pointer refers to keyPath_ and stays valid only until the next call. Every
// operation rebuilds it before opening its key. A null section addresses the base key itself.
const char* RegistrySettings::BuildKeyPath(const char* section) {
    const std::size_t sectionLength = section ? std::strlen(section) : 0;
    const std::size_t needed = basePath_.size() + sectionLength + 1;
    if (needed > keyPathCapacity_) ReserveKeyPath(needed);
    keyPath_ = basePath_;
    if (section) keyPath_ += section;
    return keyPath_.c_str();
}

HKEY RegistrySettings::OpenKey(const char* path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, path, 0, access, &key) == ERROR_SUCCESS) return key;
    key = nullptr;
    // Readers never create keys. Only write access falls through to RegCreateKeyExA, which opens
    // the key when it exists or creates the missing path.
    if (access == KEY_READ) return nullptr;
    char emptyClass[1] = {0};
    DWORD disposition = 0;
    if (RegCreateKeyExA(root_, path, 0, emptyClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool RegistrySettings::ValueExists(const char* section, const char* name) {
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_READ));
    if (!key) return false;
    DWORD type = 0, size = 0;
    return RegQueryValueExA(key.Get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

bool RegistrySettings::ReadDword(const char* section, const char* name, int* value) {
    if (!value) return false;
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_READ));
    if (!key) return false;
    // At most four bytes, whatever the value's type; a shorter value
    // replaces only the low bytes, as a read into the integer does.
    int read = *value;
    DWORD type = 0, size = sizeof read;
    // A value longer than four bytes makes the query fail (ERROR_MORE_DATA), and *value then stays
    // unchanged.
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS)
        return false;
    *value = read;
    return true;
}

bool RegistrySettings::ReadString(const char* section, const char* name, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_READ));
    if (!key) return false;
    // Reading into a temporary buffer leaves the caller's buffer untouched when the query fails.
    // ReadStringDefault and IniReadString rely on that existing text.
    std::vector<char> temporary(static_cast<std::size_t>(size), '\0');
    DWORD type = 0, length = static_cast<DWORD>(size);
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(temporary.data()), &length) !=
        ERROR_SUCCESS)
        return false;
    // The copy is cut at size - 1 and terminated, so stored data without a terminator still yields
    // a valid string. A stored value larger than size bytes makes the query fail instead.
    std::size_t n = strnlen(temporary.data(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, temporary.data(), n);
    buffer[n] = '\0';
    return true;
}

bool RegistrySettings::ReadBool(const char* section, const char* name, bool* value) {
    if (!value) return false;
    // A value shorter than four bytes must not leave bytes of an earlier read.
    scratch_ = 0;
    if (!ReadDword(section, name, &scratch_)) return false;
    *value = scratch_ != 0;
    return true;
}

int RegistrySettings::ReadStringDefault(const char* section, const char* name, char* buffer, int size,
                                        const char* defaultText) {
    if (!buffer || size <= 0) return 0;
    if (!ReadString(section, name, buffer, size)) {
        // With no default text, the buffer keeps whatever it held, and its length, capped at size,
        // is returned.
        if (!defaultText) return static_cast<int>(strnlen(buffer, static_cast<std::size_t>(size)));
        std::size_t n = strnlen(defaultText, static_cast<std::size_t>(size) - 1);
        // memmove is used because the default text may lie inside the buffer itself.
        std::memmove(buffer, defaultText, n);
        buffer[n] = '\0';
    }
    return static_cast<int>(std::strlen(buffer));
}

bool RegistrySettings::WriteDword(const char* section, const char* name, int value) {
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_WRITE));
    if (!key) return false;
    // A set that failed is reported: the caller must not believe a setting
    // was stored when it was not.
    return RegSetValueExA(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool RegistrySettings::WriteString(const char* section, const char* name, const char* text) {
    if (!text) return false;
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_WRITE));
    if (!key) return false;
    // The stored length includes the terminator, so "abc" stores 4 bytes.
    return RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool RegistrySettings::WriteBool(const char* section, const char* name, bool value) {
    return WriteDword(section, name, value ? 1 : 0);
}

bool RegistrySettings::DeleteValue(const char* section, const char* name) {
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_WRITE));
    if (!key || !name) return false;
    return RegDeleteValueA(key.Get(), name) == ERROR_SUCCESS;
}

int RegistrySettings::CountValues(const char* section, int numericNamesOnly) {
    OpenedKey key(OpenKey(BuildKeyPath(section), KEY_READ));
    if (!key) return 0;
    int count = 0;
    std::vector<char> name(kValueNameChars);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD type = 0;
        // The data is not needed: asking for none means a long value can
        // never end the count early.
        LONG result = RegEnumValueA(key.Get(), index, name.data(), &nameSize, nullptr, &type, nullptr, nullptr);
        // The larger buffer is tried only once. If the name still does not fit, or enumeration
        // reaches its end, the loop stops.
        if (result == ERROR_MORE_DATA && name.size() < kLongestValueName) {
            name.assign(kLongestValueName, '\0');  // a name longer than 255 characters
            nameSize = static_cast<DWORD>(name.size());
            result = RegEnumValueA(key.Get(), index, name.data(), &nameSize, nullptr, &type, nullptr, nullptr);
        }
        if (result != ERROR_SUCCESS) break;
        // An empty name is the key's default value, which is never counted.
        if (name[0] == '\0') continue;
        // Only the value 1 filters by name. Any other value counts every named value.
        if (numericNamesOnly == 1 && !NameAboveZero(name.data())) continue;
        ++count;
    }
    return count;
}

bool RegistrySettings::IniKeyExists(const char* section, const char* key, const char* file) {
    if (!key) return false;
    // An empty default: a missing section must give no names, not the
    // default text read as a key.
    DWORD size = kFirstKeyListSize;
    std::vector<char> names(size, '\0');
    // A null key name asks for the section's key names, each terminated and the list ending in an
    // extra terminator. A return of size - 2 signals that the buffer was too small.
    DWORD length = GetPrivateProfileStringA(section, nullptr, "", names.data(), size, file);
    while (length == size - 2 && size <= kLargestKeyListSize) {
        size *= 2;
        names.assign(size, '\0');
        length = GetPrivateProfileStringA(section, nullptr, "", names.data(), size, file);
    }
    if (length > size) length = size;
    std::size_t at = 0;
    while (at < length) {
        const char* name = names.data() + at;
        std::size_t n = strnlen(name, length - at);
        if (n == 0) break;
        // Key names match without regard to case, as INI lookups do.
        if (ovx::platform::AnsiEqualNoCase(std::string_view(name, n), key)) return true;
        at += n + 1;
    }
    return false;
}

bool RegistrySettings::IniReadInt(const char* section, const char* key, int* value) {
    if (!value) return false;
    // A registry value, when present, decides the result even if OVX.INI also holds the key.
    if (ValueExists(section, key)) return ReadDword(section, key, value);
    if (!IniKeyExists(section, key, kOvxIniFile)) return false;
    *value = static_cast<int>(GetPrivateProfileIntA(section, key, *value, kOvxIniFile));
    return true;
}

bool RegistrySettings::IniReadString(const char* section, const char* key, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    if (ValueExists(section, key)) return ReadString(section, key, buffer, size);
    if (!IniKeyExists(section, key, kOvxIniFile)) return false;
    // The buffer's current text serves as the default. The copy is taken first because
    // GetPrivateProfileStringA writes into that same buffer.
    const std::string defaultText(buffer, strnlen(buffer, static_cast<std::size_t>(size)));
    GetPrivateProfileStringA(section, key, defaultText.c_str(), buffer, static_cast<DWORD>(size), kOvxIniFile);
    return true;
}

bool RegistrySettings::IniReadBool(const char* section, const char* key, bool* value) {
    if (!value) return false;
    // The INI fallback reads scratch_ as its default, and the result reaches *value only through
    // the nonzero test.
    if (!IniReadInt(section, key, &scratch_)) return false;
    *value = scratch_ != 0;
    return true;
}

}  // namespace ovx::settings
