/*
 * Runs the modal dialog that lists registered installations and records the chosen program and
 * folder in the shared installation context. DialogProc routes messages to the instance stored in
 * the window's user data. OnInitDialog fills the list and goes straight to OnOK, hidden, when at
 * most one entry exists. OnOK resolves the choice, resets the device type and offers an upgrade
 * for an obsolete remote. It then detects the attached device and creates a fresh temporary
 * firmware folder before closing.
 */
#include <ovxservice/select_install_dialog.h>

#include <ovxservice/firmware_lookup.h>
#include <ovxservice/installation.h>
#include <ovxservice/service_resources.h>
#include <ovxservice/started_program.h>

#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <win/kernel.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace ovxservice {
namespace {

constexpr const char* kTemplate = "SELECTOVX";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string ListText(HWND list, int index) {
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // LB_ERR is negative, so an invalid index gives empty text.
    if (length < 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

}  // namespace

INT_PTR SelectInstallDialog::DoModal(HWND owner) {
    return DialogBoxParamA(ovx::settings::CurrentResourceHandle(), kTemplate, owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK SelectInstallDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find no stored pointer, so self is null and
    // WM_COMMAND is ignored until initialization.
    auto* self = reinterpret_cast<SelectInstallDialog*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<SelectInstallDialog*>(lParam);
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        self->dialog_ = dialog;
        return self->OnInitDialog();
    case WM_COMMAND:
        if (!self) break;
        if (LOWORD(wParam) == IDOK) {
            self->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_INSTALL_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
            self->OnSelChange();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

int SelectInstallDialog::FillInstallations(HWND list) {
    int count = 0;
    for (const char* program : kInstallationPrograms) {
        std::string path;
        // Unregistered programs and empty values are skipped, so count_ counts only the listed
        // entries.
        if (AppPathDefault(program, path) == 0 || path.empty()) continue;
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
        ++count;
    }
    return count;
}

BOOL SelectInstallDialog::OnInitDialog() {
    const std::string previous = TempFirmwareFolder();
    // A folder left by an earlier selection is deleted here, and OnOK makes a new one.
    if (!previous.empty()) DeleteTempFolder(previous);
    HWND list = GetDlgItem(dialog_, IDC_INSTALL_LIST);
    count_ = FillInstallations(list);
    // With zero or one entry the choice is made at once. Zero entries lead OnOK into its
    // current-directory branch.
    if (count_ <= 1) {
        ShowWindow(dialog_, SW_HIDE);
        OnOK();
        return TRUE;
    }
    // selectedProgram is stored upper-case by OnOK. For example, "C:\\APP\\OVXVIEW.EXE" matches
    // "\\OVXVIEW.EXE" whatever its case in the list.
    int selection = 0;
    const std::string& selected = Installation().selectedProgram;
    if (!selected.empty()) {
        // The last entry that names the program after a backslash wins.
        for (int i = 0; i < count_; ++i)
            if (Upper(ListText(list, i)).find("\\" + selected) != std::string::npos) selection = i;
    }
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    // Shows the selected path in the current-installation field.
    OnSelChange();
    return TRUE;
}

std::string SelectInstallDialog::SelectedEntry() const {
    HWND list = GetDlgItem(dialog_, IDC_INSTALL_LIST);
    LRESULT selection = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // A single entry counts as selected even when the list has no cursor selection.
    if (count_ == 1) selection = 0;
    return selection < 0 ? std::string() : ListText(list, static_cast<int>(selection));
}

void SelectInstallDialog::OnSelChange() {
    const std::string text =
        count_ > 0 ? SelectedEntry() : ovx::settings::LoadUiString(IDS_NO_INSTALLATION, "No OVX installation detected");
    SetDlgItemTextA(dialog_, IDC_INSTALL_CURRENT, text.c_str());
}

void SelectInstallDialog::OnOK() {
    InstallationContext& context = Installation();
    // Resolved first, so that the folder is the one that holds the program
    // found, however the registered path climbs in and out of folders.
    const std::string entry = count_ > 0 ? ResolvedProgramPath(SelectedEntry()) : std::string();
    const std::string folder = ProgramFolderOf(entry);
    if (!folder.empty()) {
        // For example, "c:\\ovx\\ovxview.exe" gives folder "c:\\ovx\\" and program "OVXVIEW.EXE".
        context.selectedProgram = Upper(entry.substr(folder.size()));
        context.installFolder = folder;
        if (!ProgramFileExists(entry)) {
            // The registered program is gone: examine the running utility's folder.
            const std::string own = ovxusb::ModuleFolder(nullptr);
            // The program name is kept even when the folder falls back to this module's folder or
            // to "c:\\".
            context.installFolder = own.empty() ? "c:\\" : own;
        }
    } else {
        char current[MAX_PATH + 1] = {};
        const DWORD length = GetCurrentDirectoryA(sizeof current, current);
        // With no installation chosen, the current directory plus a backslash becomes the folder.
        // It is "c:\\" when the directory cannot be read or does not fit.
        context.installFolder = length > 0 && length < sizeof current ? std::string(current, length) + "\\" : "c:\\";
        context.selectedProgram.clear();
    }
    // Reset first, so FindDeviceType leaves kNoSystemDevice when it sees no family device at all.
    context.deviceType = kNoSystemDevice;
    // Base-station mode is cleared before probing. FindDeviceType sets it again when no current
    // remote is found.
    if (device_) device_->Loader().SetBaseStationMode(0);
    CheckObsoleteRemote();
    FindDeviceType();
    // The result is not checked; a failure leaves TempFirmwareFolder returning empty text.
    NewTempFirmwareFolder();
    EndDialog(dialog_, IDOK);
}

void SelectInstallDialog::CheckObsoleteRemote() {
    // This Find also leaves the link open on the obsolete remote when one is present.
    if (!device_ || device_->Remote().Find(kObsoleteRemoteId) != kObsoleteRemoteId) return;
    const std::string text = ovx::settings::LoadUiString(
        IDS_OBSOLETE_FIRMWARE, "The obsolete firmware revision was detected.\nClick 'Ok' to upgrade your Remote");
    const std::string caption = ovx::settings::LoadUiString(IDS_UTILITY_WARNING, "Diagnostic Utility Warning");
    MessageBoxA(dialog_, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    // Nothing is reported when the programmer is missing or does not
    // start, and its exit code is not used: the device type found next
    // shows what it achieved.
    RunProgramAndWait(GetFlashProgramPath(Installation().selectedProgram), kObsoleteRemoteCommandLine);
}

void SelectInstallDialog::FindDeviceType() {
    if (!device_) return;
    int mask = 0;
    // The scan collects a bit for every family device it sees, not only the current remote. A
    // non-zero mask without a current remote means some other system device is attached.
    if (device_->Remote().Find(kRemoteId, &mask) == kRemoteId) {
        Installation().deviceType = kCurrentRemote;
        return;
    }
    device_->Loader().SetBaseStationMode(1);
    if (mask != 0) Installation().deviceType = kOtherSystemDevice;
}

}  // namespace ovxservice
