/*
 * Reads whole numbers from dialog edit fields and refuses bad entries. ParseWholeNumber trims
 * spaces and tabs, takes one optional sign and then digits only, within the signed or unsigned
 * 32-bit range. TakeIntField and TakeUnsignedField run it on the control's text; on failure they
 * show a message from the UI strings over the dialog through RefuseField and leave the output
 * untouched.
 */
#include "ui/numeric_fields.h"

#include "app/xray_app.h"
#include "ui/control_text.h"
#include "view_set_editor_ids.h"

#include <ovx/settings/ui_strings.h>

#include <cctype>
#include <string>
#include <limits>

namespace ovxxray {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The framework's message, over the field's dialog, with the field then
// focused and selected so that the user can type the number again.
void RefuseField(HWND dialog, int control, const std::string& text) {
    MessageBoxA(dialog, text.c_str(), TheApp().AppName().c_str(), MB_OK | MB_ICONEXCLAMATION);
    if (HWND field = GetDlgItem(dialog, control)) {
        SetFocus(field);
        SendMessageA(field, EM_SETSEL, 0, -1);
    }
}

void Substitute(std::string& text, std::string_view placeholder, const std::string& value) {
    const std::size_t at = text.find(placeholder);
    // Only the first placeholder is replaced; a text without it is left as it is.
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::optional<long long> ParseWholeNumber(std::string_view text, bool allowMinus) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        if (negative && !allowMinus) return std::nullopt;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The bound depends on the sign: with allowMinus, "-2147483648" may reach 2147483648 before
    // negation while "2147483648" is refused; without it the limit is 4294967295.
    const long long limit = allowMinus ? (negative ? 2147483648LL : 2147483647LL) : 4294967295LL;
    long long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays at most limit*10+9 and never overflows long
        // long.
        if (value > limit) return std::nullopt;
    }
    return negative ? -value : value;
}

bool TakeIntField(HWND dialog, int control, int& value) {
    const std::optional<long long> number = ParseWholeNumber(ControlText(GetDlgItem(dialog, control)), true);
    if (!number) {
        RefuseField(dialog, control, ovx::settings::LoadUiString(IDS_FIELD_NOT_INTEGER, "Enter a whole number."));
        return false;
    }
    value = static_cast<int>(*number);
    return true;
}

bool TakeUnsignedField(HWND dialog, int control, unsigned low, unsigned high, unsigned& value) {
    const std::optional<long long> number = ParseWholeNumber(ControlText(GetDlgItem(dialog, control)), false);
    if (!number) {
        RefuseField(dialog, control,
                    ovx::settings::LoadUiString(IDS_FIELD_NOT_UNSIGNED, "Enter a whole number of 0 or more."));
        return false;
    }
    // The range is checked after parsing, so a non-number and an out-of-range number get different
    // messages; with low 1 and high 10, "0" gets the range message.
    if (*number < low || *number > high) {
        std::string text = ovx::settings::LoadUiString(IDS_FIELD_OUT_OF_RANGE, "Enter a whole number from %1 to %2.");
        // Placeholders, not a printf format: a translated text cannot make
        // the formatting read what is not there.
        Substitute(text, "%1", std::to_string(low));
        Substitute(text, "%2", std::to_string(high));
        RefuseField(dialog, control, text);
        return false;
    }
    value = static_cast<unsigned>(*number);
    return true;
}

}  // namespace ovxxray
