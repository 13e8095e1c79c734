/*
 * Reads a control's whole text: a buffer one longer than the reported length takes the copy, then
 * is cut at its first NUL.
 */
#pragma once
// The whole text of a control.

#include <win/user.h>

#include <string>

namespace ovxxray {

inline std::string ControlText(HWND control) {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace ovxxray
