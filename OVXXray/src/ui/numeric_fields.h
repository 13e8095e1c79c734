#pragma once
// Numeric fields of the control's dialogs, taken as the dialog framework
// takes them: the whole text must be one whole number (blanks around it
// allowed) that the field's type can hold, and, where the field has a
// range, lie within it. Otherwise the framework's message for that kind of
// fault is shown, the field gets the focus with its text selected, and the
// take fails: the caller then changes nothing.

#include <win/user.h>

#include <optional>
#include <string_view>

namespace ovxxray {

// The number that `text` holds as a signed 32-bit integer (an unsigned one
// when `allowMinus` is false), or nothing.
std::optional<long long> ParseWholeNumber(std::string_view text, bool allowMinus);

// A signed field.
bool TakeIntField(HWND dialog, int control, int& value);
// An unsigned field from `low` to `high`.
bool TakeUnsignedField(HWND dialog, int control, unsigned low, unsigned high, unsigned& value);

}  // namespace ovxxray
