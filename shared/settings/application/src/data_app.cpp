/*
 * Makes the data server's application object the module's registered application for as long as it
 * lives, and starts and stops the server's COM module around its run. InitInstance needs a fixed
 * order: it starts the COM module, then fixes the help path (the Help/OVXHelp setting, or else
 * OVXHelp.chm beside the server module). Only after the base initialisation does it switch to a
 * language library and hand the resulting resource handle to the COM module. WinHelp turns the
 * class library's help commands into HTML Help calls on that path.
 */
#include "ovx/settings/data_app.h"

#include <win/htmlhelp.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <settings/settings_accessor.h>

#include "ovx/settings/language_resources.h"
#include "ovx/settings/module_state.h"
#include "ovx/settings/ui_strings.h"

namespace ovx::settings {

namespace {
// Set by every DataApp constructor, so the most recently built object is the one ModuleApp
// returns.
WinApp* g_moduleApp = nullptr;
}  // namespace

WinApp* ModuleApp() { return g_moduleApp; }

bool WinApp::PumpMessage() {
    MSG msg{};
    if (!GetMessageA(&msg, nullptr, 0, 0)) return false;
    // Messages for a dialog's child controls are routed through their top-level window, so the
    // dialog manager sees them.
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    char cls[16] = {};
    // "#32770" is the system dialog class; longer class names are cut to 15 characters and never
    // match.
    if (top && GetClassNameA(top, cls, sizeof cls) > 0 && std::strcmp(cls, "#32770") == 0 &&
        IsDialogMessageA(top, &msg))
        return true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

DataApp::DataApp(ServerComModule* comModule) : comModule_(comModule) { g_moduleApp = this; }

DataApp::~DataApp() {
    // Clears only when still registered, so destroying an older object leaves a newer one in
    // place.
    if (g_moduleApp == this) g_moduleApp = nullptr;
}

void DataApp::FindHelpFile() {
    SettingsAccessor settings;
    // A stored value wins; a missing or too-long value fails the read and falls through to the
    // default below.
    if (settings.ReadString("Help", "OVXHelp", helpPath_, sizeof helpPath_)) return;
    // Beside the server, whether or not the file is there: HTML Help
    // reports a missing file itself.
    const std::string module = ModuleFileName();
    // For example, "C:\OVX\Server.dll" gives "C:\OVX\OVXHelp.chm".
    const std::size_t slash = module.find_last_of('\\');
    std::string path;
    if (slash != std::string::npos) {
        path = module.substr(0, slash) + "\\OVXHelp.chm";
    } else if (const std::size_t hostSlash = module.find_last_of('/'); hostSlash != std::string::npos) {
        path = module.substr(0, hostSlash) + "/OVXHelp.chm";  // a module outside the machine's drives
    } else {
        path = "OVXHelp.chm";
    }
    // Paths longer than MAX_PATH-1 characters are cut off.
    std::snprintf(helpPath_, sizeof helpPath_, "%s", path.c_str());
}

bool DataApp::InitInstance() {
    if (comModule_) comModule_->Init(ModuleInstance());
    FindHelpFile();
    const bool result = WinApp::InitInstance();
    // Runs after the base initialisation; without a language library the current handle stays, and
    // the COM module receives whichever handle is current.
    if (HMODULE language = LoadLanguageResourceDll()) SetCurrentResourceHandle(language);
    if (comModule_) comModule_->SetResourceInstance(CurrentResourceHandle());
    return result;
}

int DataApp::ExitInstance() {
    if (comModule_) comModule_->Term();
    return WinApp::ExitInstance();
}

void DataApp::WinHelp(DWORD_PTR data, UINT command) {
    switch (command) {
        case kHelpContext:
            // The request's data is passed through unchanged as the context ID.
            CallHtmlHelp(nullptr, helpPath_, HH_HELP_CONTEXT, data);
            break;
        case kHelpHelpOnHelp:
        case kHelpFinder:
            CallHtmlHelp(nullptr, helpPath_, HH_DISPLAY_TOPIC, 0);
            break;
        // kHelpQuit and any other command make no call.
        default:
            break;
    }
}

}  // namespace ovx::settings
