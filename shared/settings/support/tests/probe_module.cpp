// A module of its own that links the support library: its language library
// decision and its strings are its own, as in every deliverable.
#include <cstring>

#include "ovx/settings/language_resources.h"
#include "ovx/settings/ui_strings.h"

extern "C" __attribute__((visibility("default"))) void* ProbeLoadLanguage() {
    return ovx::settings::LoadLanguageResourceDll();
}

extern "C" __attribute__((visibility("default"))) void ProbeUiString(unsigned id, char* out, int size) {
    ovx::settings::UseLanguageResources();
    std::string s = ovx::settings::LoadUiString(id);
    std::strncpy(out, s.c_str(), static_cast<std::size_t>(size) - 1);
    out[size - 1] = '\0';
}
