#pragma once
// A check page that lets the user edit the product's settings and then
// checks again: the configuration and acquisition pages. The settings
// applet runs as a program of its own; the page watches it with a 100 ms
// window timer (never a blocking wait) and checks again when it has ended.
// Leaving the page while it runs ends it.

#include "check_page.h"

#include <string>

namespace ovxdiag {

// Page states beyond the common ones.
inline constexpr int kPageDriverReinstalled = 3;  // the checks after "Install Device Driver"
inline constexpr int kPageEditing = 4;            // from an editing action to the checks after it

class SettingsEditingPage : public CheckPage {
public:
    using CheckPage::CheckPage;
    ~SettingsEditingPage() override;

    static constexpr UINT_PTR kSettingsTimer = 1;
    static constexpr UINT kSettingsPollMs = 100;
    // An applet gone within fewer ticks than this did not come up.
    static constexpr int kFewestAppletTicks = 5;

    // The command line of the settings applet opened at one of its pages.
    static std::string SettingsAppletCommandLine(int appletPage);

protected:
    // Starts the applet at its page; the failure message when it does not start.
    void StartSettingsApplet(int appletPage);
    // The checks again after an editing action, in state 4.
    void CheckAgainAfterEditing();

    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL OnTimer(UINT_PTR id) override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void OnCancel() override;

private:
    void OnSettingsTimer(UINT_PTR id);
    void StopSettingsApplet();
    void CloseAppletHandles();
    void ShowAppletNotResponding();

    HBITMAP statusPicture_ = nullptr;
    HANDLE appletProcess_ = nullptr;
    HANDLE appletThread_ = nullptr;
    int ticks_ = 0;
};

}  // namespace ovxdiag
