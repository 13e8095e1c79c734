/*
 * Reads and writes settings either through a registered SharedSettingsStore or through an INI
 * file, choosing per call. The store is used only when a store is registered and the selected
 * installation is of the DICOM kind. The store pointer is not owned, so it must stay valid while
 * it is registered.
 */
#include <ovxservice/service_settings.h>

#include <ovxservice/installation.h>

#include <win/profile.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ovxservice {
namespace {

const SharedSettingsStore* g_store = nullptr;

// The store when the selected installation keeps its settings there.
const SharedSettingsStore* SharedStore() {
    return GetInstallationKind() == kKindDicom ? g_store : nullptr;
}

// Copies at most size - 1 characters and a terminating zero.
int CopyCut(const std::string& text, char* buffer, int size) {
    // For example, size 4 and "hello" copy "hel" plus a zero and return 3.
    if (buffer == nullptr || size <= 0) return 0;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

}  // namespace

void UseSharedSettingsStore(const SharedSettingsStore* store) { g_store = store; }

int ReadSettingInt(const char* section, const char* key, int defaultValue, const char* file) {
    if (const SharedSettingsStore* store = SharedStore()) {
        int value = defaultValue;
        // A failed store read returns the default, not whatever the store left in value.
        return store->ReadInt(section, key, value) ? value : defaultValue;
    }
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file));
}

int ReadSettingString(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                      const char* file) {
    // A missing or empty buffer returns 0 before either source is consulted.
    if (buffer == nullptr || size <= 0) return 0;
    if (const SharedSettingsStore* store = SharedStore()) {
        std::string value;
        if (store->ReadString(section, key, value)) {
            CopyCut(value, buffer, size);
            // The store branch returns 1 when the key is found and 0 when the default is used. The
            // INI branch instead returns the number of characters copied.
            return 1;
        }
        CopyCut(defaultValue != nullptr ? defaultValue : "", buffer, size);
        return 0;
    }
    return static_cast<int>(
        GetPrivateProfileStringA(section, key, defaultValue, buffer, static_cast<DWORD>(size), file));
}

bool WriteSettingInt(const char* section, const char* key, int value, const char* file) {
    if (const SharedSettingsStore* store = SharedStore()) return store->WriteInt(section, key, value);
    // The integer is written as decimal text; the result is false when the store or the INI write
    // fails.
    return WritePrivateProfileStringA(section, key, std::to_string(value).c_str(), file) != FALSE;
}

}  // namespace ovxservice
