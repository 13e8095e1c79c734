/*
 * Wraps the library's settings reader and LoadStringA so that callers get std::string values.
 */
#include "sensor/sensor_services.h"

#include "core/library.h"

#include <win/resources.h>

#include <vector>

namespace ovxdi {

std::string SensorSettingString(const char* key, const char* defaultValue, const char* category, int size) {
    // Zero-filled so the result ends at a terminator even when the reader writes nothing.
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    GetSettingString(key, buffer.data(), size, defaultValue, category);
    return buffer.data();
}

std::string LoadSensorString(HINSTANCE resources, UINT id) {
    char text[1024];
    int length = LoadStringA(resources, id, text, sizeof text);
    // LoadStringA cuts texts longer than the 1024-byte buffer.
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace ovxdi
