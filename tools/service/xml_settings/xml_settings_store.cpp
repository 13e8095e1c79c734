#include <ovxservice/xml_settings_store.h>

#include <settings/settings_accessor.h>

#include <vector>

namespace ovxservice {
namespace {

// A setting's text may be longer than a first guess: the accessor refuses a
// buffer that is too small, so the buffer grows until the text fits.
constexpr int kFirstGuess = 256;
constexpr int kLongestText = 1 << 20;

}  // namespace

bool XmlSettingsStore::ReadInt(const char* category, const char* key, int& value) const {
    return SettingsAccessor().ReadInt(category, key, value);
}

bool XmlSettingsStore::ReadString(const char* category, const char* key, std::string& value) const {
    SettingsAccessor settings;
    if (!settings.Exists(category, key)) return false;
    for (int size = kFirstGuess; size <= kLongestText; size *= 4) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        if (settings.ReadString(category, key, buffer.data(), size)) {
            value.assign(buffer.data());
            return true;
        }
    }
    return false;
}

bool XmlSettingsStore::WriteInt(const char* category, const char* key, int value) const {
    return SettingsAccessor().WriteInt(category, key, value);
}

void UseXmlSettingsStore() {
    static const XmlSettingsStore store;
    UseSharedSettingsStore(&store);
}

}  // namespace ovxservice
