#pragma once
// The wizard's configuration page (the plain installation only): the
// program files of the plain and the network variant, the libraries beside
// them and those the INI file adds, the USB device driver's registration
// and file, and five INI entries. It reinstalls the USB driver and starts
// the settings applet; after either it checks again.

#include "settings_editing_page.h"

#include <string>

namespace ovxdiag {

// Compares two dotted file versions part by part ("5.1.2" < "5.10");
// each part is its leading number, a missing part 0. <0, 0 or >0.
int CompareFileVersions(const std::string& a, const std::string& b);

class ConfigurationPage final : public SettingsEditingPage {
public:
    ConfigurationPage();

    static constexpr int kSettingsAppletPage = 0;
    static constexpr int kHighestFootPedalPort = 99;

protected:
    void RunChecks() override;
    BOOL OnCommand(WPARAM wParam) override;

private:
    void CheckProgramFiles();
    void CheckLibraries();
    void CheckListedModules();
    void CheckDeviceDriver();
    void CheckKernelDriver(const std::string& name);
    void CheckDriverLibrary(const std::string& name);
    void CheckPaths();
    void CheckNetwork();
    void CheckFootPedal();
    void OnInstallDriver();

    std::string libraryFolder_;
    std::string programPath_;  // the selected program's registered path
};

}  // namespace ovxdiag
