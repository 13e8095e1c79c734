#pragma once
// For the duration of one call into the control: its dialogs and strings
// come from the language resource library, else from this library; the
// resource module that was current before is restored at the end.

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>

namespace ovxxray {

class LanguageResourceScope {
public:
    LanguageResourceScope() : previous_(ovx::settings::CurrentResourceHandle()) {
        HMODULE language = ovx::settings::LoadLanguageResourceDll();
        ovx::settings::SetCurrentResourceHandle(language ? language : ovx::settings::ModuleInstance());
    }
    ~LanguageResourceScope() { ovx::settings::SetCurrentResourceHandle(previous_); }
    LanguageResourceScope(const LanguageResourceScope&) = delete;
    LanguageResourceScope& operator=(const LanguageResourceScope&) = delete;

private:
    HMODULE previous_;
};

}  // namespace ovxxray
