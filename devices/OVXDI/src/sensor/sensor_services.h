#pragma once
// Small conveniences of the USB sensor back end over the library's own
// helpers (core/library.h): setting texts and resource strings as strings.

#include <win/types.h>

#include <cstdio>
#include <string>

namespace ovxdi {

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
