#include "app/xray_app.h"

#include "resource_ids.h"

#include <ovx/settings/language_resources.h>
#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/htmlhelp.h>

namespace ovxxray {

bool XrayApp::InitInstance() {
    // The class table and the type library are static (module/server.cpp),
    // so the COM side needs no start-up of its own.
    const bool result = true;
    // Every dialog and string of the control comes from the language
    // library when there is one.
    if (HMODULE language = ovx::settings::LoadLanguageResourceDll())
        ovx::settings::SetCurrentResourceHandle(language);
    appName_ = ovx::settings::LoadUiString(IDS_APP_NAME);
    settings.Load();
    return result;
}

void XrayApp::ShowHelp(DWORD contextId, UINT command) {
    const char* file = TheApp().settings.HelpFile;
    switch (command) {
        case kHelpContext:
            if (!ovx::settings::CallHtmlHelp(nullptr, file, HH_HELP_CONTEXT, contextId))
                ovx::settings::CallHtmlHelp(nullptr, file, HH_DISPLAY_TOC, 0);
            break;
        case kHelpHelpOnHelp:
        case kHelpFinder:
            ovx::settings::CallHtmlHelp(nullptr, file, HH_DISPLAY_TOPIC, 0);
            break;
        default:
            break;
    }
}

XrayApp& TheApp() {
    // Lives until the library unloads, which a host may do long before the
    // process ends.
    static XrayApp app;
    [[maybe_unused]] static const bool started = app.InitInstance();
    return app;
}

AcquisitionSettings& Settings() { return TheApp().settings; }

}  // namespace ovxxray
