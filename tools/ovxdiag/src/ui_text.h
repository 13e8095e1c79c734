#pragma once
// The utility's interface strings: loaded from the language library or the
// program (the fallback is the program's own text, used when neither has
// the string), and formatted with their printf arguments.

#include <ovx/settings/ui_strings.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ovxdiag {

inline std::string UiString(unsigned id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

// printf of a format that is not a literal (an interface string); any length.
template <typename... Args>
std::string FormatText(const std::string& format, Args... args) {
    std::vector<char> text(256);
    for (;;) {
        const int needed = std::snprintf(text.data(), text.size(), format.c_str(), args...);
        if (needed < 0) return {};
        if (static_cast<std::size_t>(needed) < text.size()) return std::string(text.data(), static_cast<std::size_t>(needed));
        text.resize(static_cast<std::size_t>(needed) + 1);
    }
}

template <typename... Args>
std::string FormatUi(unsigned id, const char* fallback, Args... args) {
    return FormatText(UiString(id, fallback), args...);
}

}  // namespace ovxdiag
