// The main job's last step: the diagnostic utility's wizard, run unattended
// on the wired exposures' simulated remote as a service technician would
// walk it (Check, then Next on every page, Finish on the report), message
// boxes answered with their default button. It examines the installation
// that the installation step laid out and the main job used, and leaves
// the configuration report "config.log" in the common application-data
// folder and a picture of each page in the root's folder "ovxdiag".

#include "demo_step.h"

#include "diag_app.h"
#include "report.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovxservice/installation.h>
#include <win/commctrl.h>
#include <win/kernel.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the report says only of a machine other than the one the main job
// installed and took its exposures on: none of it may appear.
constexpr const char* kContradictions[] = {
    "OVX files were not installed correctly",
    "OVX.EXE file",  // not found, or without its version
    "Cannot find ovxgrab.dll library file",
    "Cannot find ovxdi.dll library file",
    "Missing line in ovx.ini file",
    "Device driver is not installed",
    "Cannot find device driver path",
    "Cannot find XPath",
    "Cannot find 'Reports_root' path",
    "Default value",
    "USB communication failure",
    "OVX software is not installed",
    "No OVX installation detected",
    "Cannot recognize sensor type/size",
    "No calibration files were detected",
    "No calibration file for currently connected sensor",
};

// The report's lines that contradict the main job, the first of each kind.
std::vector<std::string> Contradictions(const std::vector<std::string>& report) {
    std::vector<std::string> found;
    for (const char* text : kContradictions)
        for (const std::string& line : report)
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
                break;
            }
    return found;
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
    const int port = control->Plug("ovxsim", WiredRemote(), &status);
    if (port < 0) return {false, "the simulated remote could not be plugged (status " + std::to_string(status) + ")"};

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
            for (const std::string& line : Contradictions(report)) {
                result.ok = false;
                result.summary += "; the report contradicts the main job: " + line;
            }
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
