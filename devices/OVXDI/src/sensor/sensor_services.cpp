#include "sensor/sensor_services.h"

#include "core/library.h"

#include <win/resources.h>

#include <cstdarg>
#include <vector>

namespace ovxdi {

void SensorTrace(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugMessage(text, level);
}

int SensorSettingInt(const char* key, int defaultValue, const char* category) {
    return GetSettingInt(key, defaultValue, category);
}

std::string SensorSettingString(const char* key, const char* defaultValue, const char* category, int size) {
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    GetSettingString(key, buffer.data(), size, defaultValue, category);
    return buffer.data();
}

std::string LoadSensorString(HINSTANCE resources, UINT id) {
    char text[1024];
    int length = LoadStringA(resources, id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace ovxdi
