/*
 * Reads a dialog template's RT_DLGINIT resource record by record and adds each record's text to
 * the named combo or list box. ApplyDialogInitData checks every header and text against the
 * resource size before reading, stops at a zero control id, and sends CB_ADDSTRING or LB_ADDSTRING
 * according to the record's message, skipping any other message.
 */
#include "ui/dialog_init_data.h"

#include <win/resources.h>

#include <cstdint>
#include <string>

namespace ovxxray {
namespace {

// The add-entry messages of the records, whatever control class they name.
constexpr std::uint16_t kAddComboEntry = 0x0403;
constexpr std::uint16_t kAddListEntry = 0x0401;

std::uint32_t Little(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    // Little-endian: the loop starts at the last byte, so bytes 34 12 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

}  // namespace

bool ApplyDialogInitData(HWND dialog, HINSTANCE module, int templateId) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), RT_DLGINIT);
    if (!found) return false;
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    const std::size_t size = SizeofResource(module, found);
    if (!data) return false;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const auto control = static_cast<int>(Little(data + at, 2));
        if (control == 0 || at + 8 > size) break;
        const auto message = static_cast<std::uint16_t>(Little(data + at + 2, 2));
        const std::uint32_t length = Little(data + at + 4, 4);
        at += 8;
        // Compared as length > size - at so that a huge length cannot wrap the sum.
        if (length > size - at) break;
        // The text ends at its NUL or at the record's end.
        std::string text(reinterpret_cast<const char*>(data + at), length);
        text.resize(std::char_traits<char>::length(text.c_str()));
        at += length;
        const UINT add = message == kAddComboEntry ? CB_ADDSTRING : message == kAddListEntry ? LB_ADDSTRING : 0;
        if (add) SendDlgItemMessageA(dialog, control, add, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    return true;
}

}  // namespace ovxxray
