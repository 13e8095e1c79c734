#include "pages/property_page.h"

#include <ovx/settings/module_state.h>
#include <win/resources.h>

#include <cstdint>

namespace ovxxray {
namespace {

// Where the dialog's width and height are: after the help id, styles and
// item count of DLGTEMPLATEEX (its version and signature first), or after
// the styles and item count of DLGTEMPLATE; x and y come first.
constexpr std::size_t kExtendedSizeOffset = 2 + 2 + 4 + 4 + 4 + 2 + 2 + 2;
constexpr std::size_t kPlainSizeOffset = 4 + 4 + 2 + 2 + 2;

std::uint16_t WordAt(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

HINSTANCE PageTemplateModule(int templateId) {
    HMODULE language = ovx::settings::CurrentResourceHandle();
    if (language && FindResourceA(language, MAKEINTRESOURCEA(templateId), RT_DIALOG)) return language;
    return ovx::settings::ModuleInstance();
}

bool PageTemplateSize(int templateId, SIZE& size) {
    HINSTANCE module = PageTemplateModule(templateId);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), RT_DIALOG);
    if (!found) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    const std::size_t length = SizeofResource(module, found);
    if (!bytes || length < 4) return false;
    const bool extended = WordAt(bytes, 0) == 1 && WordAt(bytes, 2) == 0xFFFF;
    const std::size_t at = extended ? kExtendedSizeOffset : kPlainSizeOffset;
    if (length < at + 4) return false;
    // Dialog units to pixels, as the dialog manager maps them.
    size.cx = (WordAt(bytes, at) * 6 + 2) / 4;
    size.cy = (WordAt(bytes, at + 2) * 13 + 4) / 8;
    return true;
}

}  // namespace ovxxray
