// The main job's last step: the diagnostic utility's wizard, run unattended
// on a simulated remote as a service technician would walk it (Check, then
// Next on every page, Finish on the report), message boxes answered with
// their default button. It leaves the configuration report "config.log" in
// the common application-data folder and a picture of each page in the
// root's folder "ovxdiag".

#include "demo_step.h"

#include "diag_app.h"
#include "report.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovxservice/installation.h>
#include <win/commctrl.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kWiredRemote = "sensor=ccd size=1 serial=2004711";

// The plain installation the wizard examines: its program registered under
// the application paths.
void RegisterInstallation() {
    CreateDirectoryA("C:\\OVX", nullptr);
    HANDLE file = CreateFileA("C:\\OVX\\OVX.EXE", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    CloseHandle(file);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OVX.EXE", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    static const char kPath[] = "C:\\OVX\\OVX.EXE";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPath), sizeof kPath);
    RegCloseKey(key);
}

struct WizardWalk {
    HWND sheet = nullptr;
    HWND lastPage = nullptr;
    std::vector<std::string> pictures;
    std::string folder;
};
WizardWalk* walk = nullptr;

// Each new page: pictured, then Next (Finish on the report page).
void CALLBACK StepThroughWizard(HWND, UINT, UINT_PTR, DWORD) {
    HWND page = PropSheet_GetCurrentPageHwnd(walk->sheet);
    if (!page || page == walk->lastPage) return;
    walk->lastPage = page;
    std::string caption = ovx::ui::Text(page);
    const bool last = caption.empty();  // the report page alone has no caption
    if (last) caption = "Report";
    for (char& c : caption)
        if (c == ' ') c = '_';
    const std::string picture =
        walk->folder + "/page" + std::to_string(walk->pictures.size() + 1) + "_" + caption + ".png";
    if (ovx::ui::RenderToPng(walk->sheet, picture)) walk->pictures.push_back(picture);
    PostMessageA(walk->sheet, PSM_PRESSBUTTON, last ? PSBTN_FINISH : PSBTN_NEXT, 0);
}

StepResult RunDiagnosticWizard() {
    auto control = ovx::kernel::KernelControl::Connect();
    if (!control) return {false, "the kernel host could not be started"};
    LONG status = 0;
    const int port = control->Plug("ovxsim", kWiredRemote, &status);
    if (port < 0) return {false, "the simulated remote could not be plugged (status " + std::to_string(status) + ")"};
    RegisterInstallation();

    WizardWalk state;
    state.folder = ovx::platform::MachineRoot() + "/ovxdiag";
    CreateDirectoryA(state.folder.c_str(), nullptr);
    walk = &state;
    ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
    StepResult result;
    {
        ovxdiag::DiagApp app;
        if (!app.InitInstance(SW_SHOWNORMAL) || !app.MainFrame()) {
            result = {false, "the utility did not start"};
        } else {
            // The installation selection runs shortly after the start.
            ovx::ui::RunUntil([] { return !ovxservice::TempFirmwareFolder().empty(); }, 10000);
            ovx::ui::PumpPending();
            ovx::ui::OnDialog([](HWND dialog) {
                if (!GetDlgItem(dialog, ID_WIZNEXT)) return;
                walk->sheet = dialog;
                SetTimer(dialog, 1, 100, StepThroughWizard);
            });
            ovx::ui::Click(app.MainFrame()->CheckButton());
            ovx::ui::ClearDialogHandlers();
            const std::vector<std::string> report = ovxdiag::ReadReportLines(true);
            char summary[512];
            std::snprintf(summary, sizeof summary, "%zu pages pictured in %s, %zu report lines in %s",
                          state.pictures.size(), state.folder.c_str(), report.size(),
                          ovx::platform::HostPath(ovxdiag::ReportFilePath()).c_str());
            result = {state.pictures.size() == 5 && !report.empty(), summary};
            SendMessageA(app.MainFrame()->Window(), WM_COMMAND, ovxdiag::kExitCommand, 0);
        }
    }
    walk = nullptr;
    control->Unplug(port);
    return result;
}

}  // namespace

void AddDiagnosticSteps(std::vector<DemoStep>& steps) {
    steps.push_back({"The diagnostic wizard, unattended", RunDiagnosticWizard});
}
