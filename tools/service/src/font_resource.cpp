/*
 * Builds a font handle from a LOGFONTA record stored as a custom "OVX_FONT" resource. It looks in
 * the language resource DLL first and then in the module's own instance. ReadFontRecord copies the
 * raw resource bytes into the record, and LoadFontResource picks the module and creates the font
 * from the record it got.
 */
#include <ovxservice/font_resource.h>

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <win/resources.h>

#include <algorithm>
#include <cstring>

namespace ovxservice {
namespace {

constexpr const char* kFontType = "OVX_FONT";

// The record's bytes from the module; false when it has no such resource.
bool ReadFontRecord(HMODULE module, int resourceId, LOGFONTA& font) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), kFontType);
    if (!resource) return false;
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;
    std::memset(&font, 0, sizeof font);
    // A record shorter than LOGFONTA leaves its remaining fields zeroed by the memset, and a
    // longer one is cut to sizeof font.
    std::memcpy(&font, bytes, std::min<std::size_t>(size, sizeof font));
    // The face name is always terminated, whatever the resource bytes held.
    font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return true;
}

}  // namespace

bool LoadFontResource(HFONT* font, int resourceId) {
    if (font == nullptr) return false;
    LOGFONTA record{};
    HMODULE language = ovx::settings::LoadLanguageResourceDll();
    // The module's own instance is tried when no language DLL loads or when that DLL lacks the
    // resource id.
    if (!(language && ReadFontRecord(language, resourceId, record)) &&
        !ReadFontRecord(ovx::settings::ModuleInstance(), resourceId, record))
        return false;
    *font = CreateFontIndirectA(&record);
    return *font != nullptr;
}

}  // namespace ovxservice
