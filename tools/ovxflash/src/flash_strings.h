#pragma once
// The programmer's user-interface strings: loaded from the language
// library (else the program itself) and filled with a number or a text.

#include <win/types.h>

#include <string>

namespace ovxflash {

std::string UiText(UINT id);
std::string UiText(UINT id, int number);
std::string UiText(UINT id, const std::string& text);

}  // namespace ovxflash
