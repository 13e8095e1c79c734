/*
 * Decides, after identification, whether the remote's firmware may be served and whether it should
 * be replaced. CheckCompatibility compares the firmware's required level with this library's
 * software level and shows a warning when the level is higher. CheckFirmwareUpgrade compares the
 * revision byte with the newest resident image and shows the confirmation dialog unless the
 * setting switches it off. When the user accepts, it runs the programmer beside the library and
 * waits for it to end. The dialog procedure gets the resource module through an OfferDialog passed
 * as its creation parameter.
 */
#include "sensor/firmware_upgrade.h"

#include "sensor/id_block.h"
#include "sensor/resource_ids.h"
#include "core/library.h"
#include "sensor/sensor_services.h"

#include <win/kernel.h>
#include <win/resources.h>
#include <win/user.h>

#include <strings.h>

namespace ovxdi {

bool CheckCompatibility(HINSTANCE resources, std::uint16_t revision, std::uint16_t requiredLevel) {
    // A required level of 0 returns at once, before the trace.
    if (requiredLevel == 0) return true;
    DebugTrace(4, "Checking firmware compatibility\nFirmware: %x\nDriver: %d\nNeeded: %d\n", revision,
                kSoftwareLevel, requiredLevel);
    // Revisions below 0x23 and the levels 255 and 0xFFFF are accepted as they are. Otherwise a
    // level of 45 or less passes; 46, for example, fails.
    if (revision < 0x23 || requiredLevel == 255 || requiredLevel == 0xFFFF || requiredLevel <= kSoftwareLevel)
        return true;
    std::string format = LoadSensorString(resources, IDS_INCOMPATIBLE_FIRMWARE);
    std::string caption = LoadSensorString(resources, IDS_MESSAGE_CAPTION);
    // The level is shown as a version: 46 / 10.0 gives 4.6.
    std::string text = FormatMessageText(format, static_cast<unsigned>(revision), kLibraryVersionText,
                                         requiredLevel / 10.0);
    // Task-modal, so the host's windows wait for the warning; false is returned after it is
    // closed.
    MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return false;
}

bool UpgradeOfferSwitchedOff() {
    std::string value = SensorSettingString("upgrade_override", "NO", "USB", 128);
    // The comparison ignores case: "yes" or "True" switch the offer off, while any other text, the
    // default "NO" included, leaves it on.
    for (const char* on : {"YES", "ON", "TRUE", "1"})
        if (strcasecmp(value.c_str(), on) == 0) return true;
    return false;
}

std::string FirmwareProgrammerPath(HMODULE library) {
    // A null module or an empty folder gives an empty path.
    const std::string folder = library ? ModuleFolder(library) : std::string();
    if (folder.empty()) return {};
    return folder + "ovxflash.exe";
}

namespace {

struct OfferDialog {
    HINSTANCE resources;
};

INT_PTR CALLBACK UpgradeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // lParam is the OfferDialog handed to DialogBoxParamA. It lives on CheckFirmwareUpgrade's
        // stack until the dialog ends.
        auto* offer = reinterpret_cast<OfferDialog*>(lParam);
        // An UPGRADE_TEXT setting in category OVX replaces the offer string from the resources.
        std::string text = SensorSettingString("UPGRADE_TEXT", "", "OVX", 128);
        if (text.empty()) text = LoadSensorString(offer->resources, IDS_UPGRADE_OFFER);
        SetDlgItemTextA(dialog, IDC_UPGRADE_TEXT, text.c_str());
        if (HICON icon = LoadIconA(nullptr, IDI_EXCLAMATION))
            SendDlgItemMessageA(dialog, IDC_UPGRADE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        RECT box{};
        GetWindowRect(dialog, &box);
        int width = box.right - box.left, height = box.bottom - box.top;
        // Centres the dialog on the primary screen, keeping its size and z-order.
        SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_UPGRADE_OK:
        // The dialog's own OK button and IDOK both end with UPGRADE_ACCEPTED (99), the only answer
        // that starts the programmer.
        case IDOK: EndDialog(dialog, UPGRADE_ACCEPTED); return TRUE;
        case IDC_UPGRADE_CANCEL:
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return FALSE;
}

// Starts the programmer and waits for its end (blocked on the process,
// not polling it). The exit code is not looked at: the next
// identification shows what the programmer achieved.
bool RunProgrammer(HMODULE library) {
    PROCESS_INFORMATION process{};
    if (!ovxusb::StartProgram(FirmwareProgrammerPath(library), kProgrammerCommandLine, process)) return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    BOOL known = GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // True once the process started and its exit code could be read, whatever that code is.
    return known != FALSE;
}

}  // namespace

bool CheckFirmwareUpgrade(const UpgradeSource& source, std::uint8_t revision) {
    int newest = FindNewestFirmwareRevision(source.library);
    // 0 means the library carries no firmware image, so there is nothing to offer.
    if (newest == 0) return true;
    // The newest revision is compared as a two-digit byte: 34 becomes 0x34.
    if (revision == RevisionByte(newest)) return true;
    // The focus is taken before the dialog so it can be given back afterwards.
    HWND focus = GetFocus();
    // started stays true when the offer is switched off or declined, so only a programmer that
    // could not run makes the check fail.
    bool started = true;
    if (!UpgradeOfferSwitchedOff()) {
        OfferDialog offer{source.resources};
        INT_PTR answer = DialogBoxParamA(source.resources, MAKEINTRESOURCEA(IDD_UPGRADE_CONFIRMATION),
                                         GetActiveWindow(), UpgradeDialogProc, reinterpret_cast<LPARAM>(&offer));
        if (answer == UPGRADE_ACCEPTED) started = RunProgrammer(source.library);
    }
    if (!started) return false;
    SetFocus(focus);
    return true;
}

}  // namespace ovxdi
