#pragma once
// What the USB sensor back end takes from the rest of the library: the
// trace, settings and strings of its resource module, in one place.

#include <win/types.h>

#include <cstdio>
#include <string>

namespace ovxdi {

// The library's trace (shown when the DEBUG setting equals the level).
void SensorTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

int SensorSettingInt(const char* key, int defaultValue, const char* category);
// The setting's text (at most size - 1 characters), else the default.
std::string SensorSettingString(const char* key, const char* defaultValue, const char* category, int size);

// A string of the resource module (empty when missing).
std::string LoadSensorString(HINSTANCE resources, UINT id);

// printf-style formatting of a message text taken from the resources.
template <typename... Args>
std::string FormatMessageText(const std::string& format, Args... args) {
    char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(text, sizeof text, format.c_str(), args...);
#pragma GCC diagnostic pop
    return text;
}

}  // namespace ovxdi
