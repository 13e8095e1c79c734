/*
 * Adapts the store's 8-bit interface to the wide file object. Each call converts the root,
 * category and key from the ANSI code page to UTF-16 and builds a fresh XmlSettingsFile for that
 * one call, so nothing is kept between calls. Any exception, including one from a conversion,
 * becomes false through FalseOnException. A null category or key fails before the file is touched.
 * The root is set with SetRoot and is shared by every later call.
 */
#include <settings/settings_accessor.h>

#include <settings/xml_settings_file.h>

#include "settings_no_throw.h"
#include "settings_text.h"

namespace {

// A null pointer becomes an empty wide string rather than reaching the conversion.
std::u16string Wide(const char* text) { return WideFromAnsi(text ? std::string_view(text) : std::string_view()); }

}  // namespace

SettingsAccessor::SettingsAccessor() : root_(kDefaultRoot) {}
SettingsAccessor::~SettingsAccessor() = default;

void SettingsAccessor::SetRoot(const char* root) {
    // A null root is ignored and the current root stays.
    if (root) root_ = root;
}

// Root, category and key are each converted anew on every call; the wide temporaries live until
// the full expression ends, so their c_str pointers stay valid through the call.
bool SettingsAccessor::Exists(const char* category, const char* key) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().Exists(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str());
    });
}

bool SettingsAccessor::Delete(const char* category, const char* key) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().Delete(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str());
    });
}

bool SettingsAccessor::ReadInt(const char* category, const char* key, int& value) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().ReadInt(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str(), value);
    });
}

// Any nonzero stored value reads as true: "15" gives true, and "abc" parses to 0 and gives false.
// `value` is untouched when the read fails.
bool SettingsAccessor::ReadBool(const char* category, const char* key, bool& value) const {
    int number = 0;
    if (!ReadInt(category, key, number)) return false;
    value = number != 0;
    return true;
}

bool SettingsAccessor::ReadString(const char* category, const char* key, char* buffer, int size) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().ReadString(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str(),
                                            buffer, size);
    });
}

// New settings are typed "numerical". A setting that already exists keeps its own type.
bool SettingsAccessor::WriteInt(const char* category, const char* key, int value) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().WriteInt(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str(),
                                          SettingTypeNumerical, value);
    });
}

bool SettingsAccessor::WriteString(const char* category, const char* key, const char* text) const {
    // A null text is refused here; otherwise Wide would turn it into an empty value and write
    // that.
    if (!category || !key || !text) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().WriteString(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str(),
                                             SettingTypeString, Wide(text).c_str());
    });
}

// Stored as the digits "1" or "0" under the type "boolean", so ReadBool and ReadInt both read it
// back.
bool SettingsAccessor::WriteBool(const char* category, const char* key, bool value) const {
    if (!category || !key) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().WriteInt(Wide(root_.c_str()).c_str(), Wide(category).c_str(), Wide(key).c_str(),
                                          SettingTypeBoolean, value ? 1 : 0);
    });
}

// No key is involved. `buffer` may be null, which asks only for the size the list needs.
bool SettingsAccessor::EnumerateNames(const char* category, char* buffer, int& size) const {
    if (!category) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().EnumerateNames(Wide(root_.c_str()).c_str(), Wide(category).c_str(), buffer, size);
    });
}

bool SettingsAccessor::CountSettings(const char* category, int& count) const {
    if (!category) return false;
    return FalseOnException([&] {
        return XmlSettingsFile().CountSettings(Wide(root_.c_str()).c_str(), Wide(category).c_str(), count);
    });
}
