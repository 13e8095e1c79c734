/*
 * Reads registry text values into std::string: ReadKeyText opens a key for reading, hands it to
 * ReadTextValue, and closes it again whatever the read returned.
 */
#include "registry_text.h"

#include <win/registry.h>

#include <cstring>
#include <vector>

namespace ovxdiag {

std::string ReadTextValue(HKEY key, const char* name, DWORD limit) {
    // One byte more than the query may fill, so a value stored without its terminator still ends
    // at a zero.
    std::vector<char> text(limit + 1, '\0');
    DWORD size = limit, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    return std::string(text.data());  // stops at the terminator, or at the extra one past the limit
}

std::string ReadKeyText(HKEY root, const char* subKey, const char* name, DWORD limit) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::string text = ReadTextValue(key, name, limit);
    RegCloseKey(key);
    return text;
}

}  // namespace ovxdiag
