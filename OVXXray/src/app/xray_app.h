#pragma once
// The control library's application object: its start-up (language
// library, application name, settings) and its help. Started at the first
// entry into the library (any export), never while the library is being
// loaded, as the start-up reads settings and loads other libraries.

#include "app/acquisition_settings.h"

#include <win/types.h>

#include <string>

namespace ovxxray {

// Help commands of the control's dialogs.
inline constexpr UINT kHelpContext = 1;
inline constexpr UINT kHelpHelpOnHelp = 4;
inline constexpr UINT kHelpFinder = 11;

class XrayApp {
public:
    // The start-up; true when the library may be used.
    bool InitInstance();

    // Opens the help file (HelpFile setting) at a context topic (command 1,
    // the table of contents when that topic shows nothing) or at its
    // default topic (commands 4 and 11). Other commands do nothing.
    static void ShowHelp(DWORD contextId, UINT command);

    const std::string& AppName() const { return appName_; }
    AcquisitionSettings settings;

private:
    std::string appName_ = "OVXXray";
};

// The application object, started on the first call.
XrayApp& TheApp();

}  // namespace ovxxray
