/*
 * Loads a user-interface string by id, or uses it as a printf format filled with one number or one
 * text, cut to 511 or 1023 characters.
 */
#include "flash_strings.h"

#include <ovx/settings/ui_strings.h>

#include <cstdio>

namespace ovxflash {

std::string UiText(UINT id) { return ovx::settings::LoadUiString(id); }

std::string UiText(UINT id, int number) {
    char text[512];
    std::snprintf(text, sizeof text, UiText(id).c_str(), number);
    return text;
}

std::string UiText(UINT id, const std::string& value) {
    char text[1024];
    std::snprintf(text, sizeof text, UiText(id).c_str(), value.c_str());
    return text;
}

}  // namespace ovxflash
