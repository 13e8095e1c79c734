/*
 * Runs the product's settings applet as a process of its own for a check page, and returns the
 * page to its checks when that process ends. StartSettingsApplet keeps the process and thread
 * handles, puts the page in kPageEditing and arms a one-shot timer. OnSettingsTimer re-arms that
 * timer while the process lives, then closes the handles and calls CheckAgainAfterEditing. Back,
 * Next and Cancel first go through StopSettingsApplet, which ends an applet that is still running
 * and drops its handles.
 */
#include "settings_editing_page.h"

#include "resource_ids.h"
#include "system_programs.h"
#include "ui_text.h"

#include <ovxservice/started_program.h>

#include <ovxusb/firmware_files.h>

#include <ovx/settings/module_state.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/user.h>

namespace ovxdiag {

SettingsEditingPage::~SettingsEditingPage() {
    CloseAppletHandles();
    // The page owns the bitmap loaded in OnInitDialog; the static control that shows it does not
    // free it.
    if (statusPicture_) DeleteObject(statusPicture_);
}

BOOL SettingsEditingPage::OnInitDialog() {
    // The bitmap is loaded once for each page object, so a later run of the dialog reuses it. The
    // current resource handle is tried first, and the module's own resources are the fallback.
    if (!statusPicture_) {
        statusPicture_ = LoadBitmapA(ovx::settings::CurrentResourceHandle(), MAKEINTRESOURCEA(IDB_CONFIGURATION_STATUS));
        if (!statusPicture_)
            statusPicture_ = LoadBitmapA(ovx::settings::ModuleInstance(), MAKEINTRESOURCEA(IDB_CONFIGURATION_STATUS));
    }
    SendDlgItemMessageA(Window(), IDC_STATUS_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(statusPicture_));
    return CheckPage::OnInitDialog();
}

void SettingsEditingPage::OnDestroy() {
    // The dialog goes with each run of the wizard; the applet must not outlive it unwatched.
    if (Window()) KillTimer(Window(), kSettingsTimer);
    CheckPage::OnDestroy();
}

// Page 2, for instance, gives a command line ending in "OVXOpts.cpl,@0,2".
std::string SettingsEditingPage::SettingsAppletCommandLine(int appletPage) {
    return FormatText("rundll32.exe shell32.dll,Control_RunDLL OVXOpts.cpl,@0,%d", appletPage);
}

void SettingsEditingPage::StartSettingsApplet(int appletPage) {
    PROCESS_INFORMATION process{};
    // A failed start changes nothing: the state, the handles and the timer stay as they were.
    if (!ovxusb::StartCommandLine(SettingsAppletCommandLine(appletPage), process)) {
        ShowCannotCreateProcess(Window());
        return;
    }
    // Handles from an earlier run are closed before they are overwritten.
    CloseAppletHandles();
    appletProcess_ = process.hProcess;
    appletThread_ = process.hThread;
    state_ = kPageEditing;
    ticks_ = 0;
    SetTimer(Window(), kSettingsTimer, kSettingsPollMs, nullptr);
}

void SettingsEditingPage::CheckAgainAfterEditing() {
    state_ = kPageEditing;
    InvalidateRect(Window(), nullptr, TRUE);
    OnSetActive();
}

BOOL SettingsEditingPage::OnTimer(UINT_PTR id) {
    OnSettingsTimer(id);
    return TRUE;
}

// The applet's end is the end of its process, whatever its exit code: an
// applet that exits with 259 has ended too.
void SettingsEditingPage::OnSettingsTimer(UINT_PTR id) {
    // Every tick kills the timer, which is set again only while the applet runs, so at most one
    // poll is pending; the tick is counted even for another id.
    KillTimer(Window(), id);
    ++ticks_;
    if (id != kSettingsTimer) return;
    DWORD exitCode = 0;
    // A missing handle or an unreadable exit code counts as an applet that stopped answering. The
    // page then stays in kPageEditing with no timer.
    if (!appletProcess_ || !GetExitCodeProcess(appletProcess_, &exitCode)) {
        ShowAppletNotResponding();
        CloseAppletHandles();
        return;
    }
    if (!ovxservice::ProgramHasEnded(appletProcess_)) {
        SetTimer(Window(), kSettingsTimer, kSettingsPollMs, nullptr);
        return;
    }
    CloseAppletHandles();
    // At 100 ms per poll, an applet gone within five ticks (about half a second) is reported as
    // not responding, yet the checks still run again.
    if (ticks_ < kFewestAppletTicks) ShowAppletNotResponding();
    CheckAgainAfterEditing();
}

void SettingsEditingPage::StopSettingsApplet() {
    if (state_ != kPageEditing) return;
    // An applet that has already ended is not terminated, but its handles are still closed below.
    if (appletProcess_ && !ovxservice::ProgramHasEnded(appletProcess_)) TerminateProcess(appletProcess_, STILL_ACTIVE);
    KillTimer(Window(), kSettingsTimer);
    CloseAppletHandles();
}

void SettingsEditingPage::CloseAppletHandles() {
    for (HANDLE* handle : {&appletProcess_, &appletThread_}) {
        if (*handle) CloseHandle(*handle);
        *handle = nullptr;
    }
}

void SettingsEditingPage::ShowAppletNotResponding() {
    MessageBoxA(Window(), UiString(IDS_APPLET_NOT_RESPONDING, "OVX Settings applet is not responding").c_str(),
                UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error").c_str(), MB_OK | MB_ICONSTOP);
}

LRESULT SettingsEditingPage::OnWizardBack() {
    StopSettingsApplet();
    return CheckPage::OnWizardBack();
}

LRESULT SettingsEditingPage::OnWizardNext() {
    StopSettingsApplet();
    return CheckPage::OnWizardNext();
}

void SettingsEditingPage::OnCancel() {
    StopSettingsApplet();
    CheckPage::OnCancel();
}

}  // namespace ovxdiag
