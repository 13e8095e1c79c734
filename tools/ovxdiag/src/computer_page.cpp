/*
 * Runs the first wizard page's checks and shows each result in the page's value fields and status
 * rows. RunChecks reads the computer name, operating system, RAM, screen, free disk space, page
 * file and PCI-to-USB bridge in turn, and marks each row with PassCheck or FailCheck against the
 * ComputerPage thresholds. Memory, screen and bridge shortfalls are errors, while low disk space
 * and a low page file are warnings. Every value field is filled once all the checks have run. The
 * page's button opens the device manager, and cancelling adds an end-of-session line to the report
 * and deletes the driver files.
 */
#include "computer_page.h"

#include "computer_checks.h"
#include "driver_files.h"
#include "report.h"
#include "resource_ids.h"
#include "system_programs.h"
#include "ui_text.h"
#include "windows_version.h"

#include <ovxusb/firmware_files.h>
#include <win/kernel.h>

namespace ovxdiag {
namespace {

// Row indexes for the page's rows, in the page's order rather than the order in which RunChecks
// tests them.
enum ComputerRow : int { kComputerRow, kSystemRow, kRamRow, kBridgeRow, kVideoRow, kDiskRow, kPageFileRow };

}  // namespace

// Passes the dialog template name, summary text and wizard buttons to CheckPage; this page offers
// only a Next button.
ComputerPage::ComputerPage()
    : CheckPage({"Page1Dlg", 7, IDS_COMPUTER_SUMMARY, "Computer Resources page - %d error(s), %d warning(s)",
                 PSWIZB_NEXT, kRowError}) {}

BOOL ComputerPage::OnInitDialog() {
    // "Hardware Info" is part of the page's template but offers nothing.
    ShowWindow(Item(IDC_HARDWARE_INFO), SW_HIDE);
    // The button is hidden before the base class initialises the dialog.
    return CheckPage::OnInitDialog();
}

void ComputerPage::RunChecks() {
    const std::string computer = ComputerInfo();
    // The computer field is filled at once, and its row always passes, even when both registry
    // texts are empty.
    SetDlgItemTextA(Window(), IDC_COMPUTER_VALUE, computer.c_str());
    PassCheck(kComputerRow, FormatUi(IDS_COMPUTER_INFO_LINE, "Action: The following computer info was detected '%s'.",
                                     computer.c_str()));

    std::string system;
    const int family = DetectWindowsVersion(&system);
    // Only 98/Me and NT 5 or later pass; any other family DetectWindowsVersion reports is an
    // error, named by the text it returns in `system`.
    if (family == kWindows98OrMe || family == kWindowsNt5OrLater) {
        PassCheck(kSystemRow,
                  FormatUi(IDS_OS_DETECTED_LINE, "Action: %s operating system was detected.", system.c_str()));
    } else {
        FailCheck(kSystemRow, kRowError,
                  FormatUi(IDS_OS_UNSUPPORTED_LINE,
                           "Error: %s operating system doesn't meet OVX system requirements for USB.", system.c_str()));
    }

    std::string ram;
    // The test is strictly greater: 40000 KB passes, and exactly 39999 KB fails.
    if (MemoryInfo(ram, kPhysicalMemory) > kMinimumRamKb) {
        PassCheck(kRamRow, FormatUi(IDS_RAM_LINE, "Action: %s of RAM were detected.", ram.c_str()));
    } else {
        FailCheck(kRamRow, kRowError,
                  FormatUi(IDS_RAM_TOO_SMALL_LINE,
                           "Error: Your RAM amount %s doesn't meet OVX system requirements for USB. ", ram.c_str()));
    }

    const ScreenFigures screen = ScreenInfo();
    // For example "1024 x 768 x 16", used both in the row's line and in the video field.
    const std::string video = FormatText("%d x %d x %d", screen.width, screen.height, screen.depth);
    if (ScreenMeetsRequirements(screen)) {
        PassCheck(kVideoRow, FormatUi(IDS_VIDEO_LINE, "Action: %s video settings were recognized on this computer.",
                                      video.c_str()));
    } else {
        FailCheck(kVideoRow, kRowError,
                  FormatUi(IDS_VIDEO_TOO_SMALL_LINE,
                           "Error: Your video resolution * colors %s do not meet OVX system requirements for USB. "
                           "Check the Display settings in Control Panel.",
                           video.c_str()));
    }

    std::string disk;
    // FreeDiskSpace returns 0 when the query fails, so a failed query ends in the low-space
    // warning.
    if (FreeDiskSpace(disk) > kMinimumFreeDiskMb) {
        PassCheck(kDiskRow,
                  FormatUi(IDS_DISK_LINE, "Action: %s of free hard disk space were detected.", disk.c_str()));
    } else {
        FailCheck(kDiskRow, kRowWarning,
                  FormatUi(IDS_DISK_LOW_LINE, "Warning: %s of hard disk space left on this computer.", disk.c_str()));
    }

    std::string pageFile;
    // The page file returns a free percentage, so anything above 4, that is 5% free or more,
    // passes.
    if (MemoryInfo(pageFile, kPageFile) > kMinimumPageFileFree) {
        PassCheck(kPageFileRow, FormatUi(IDS_PAGE_FILE_LINE, "Action: The following usage of page file %s was detected.",
                                         pageFile.c_str()));
    } else {
        FailCheck(kPageFileRow, kRowWarning,
                  FormatUi(IDS_PAGE_FILE_LOW_LINE,
                           "Warning: The following usage of page file %s was detected. This may be not sufficient "
                           "for optimal system performance.",
                           pageFile.c_str()));
    }

    // FindPciUsbBridge writes `bridge` only when it finds a device, so this default is what the
    // bridge field shows after a failed search.
    std::string bridge = UiString(IDS_NOT_AVAILABLE, "not available");
    if (FindPciUsbBridge(bridge)) {
        PassCheck(kBridgeRow, FormatUi(IDS_BRIDGE_LINE, "Action: The %s compatible with USB Remote was detected.",
                                       bridge.c_str()));
    } else {
        FailCheck(kBridgeRow, kRowError,
                  UiString(IDS_NO_BRIDGE_LINE, "Error: PCI to USB bridge name is not available."));
    }

    // The fields are filled only after every check has run, from the texts gathered above.
    SetDlgItemTextA(Window(), IDC_OS_VALUE, system.c_str());
    SetDlgItemTextA(Window(), IDC_RAM_VALUE, ram.c_str());
    SetDlgItemTextA(Window(), IDC_VIDEO_VALUE, video.c_str());
    SetDlgItemTextA(Window(), IDC_DISK_VALUE, disk.c_str());
    SetDlgItemTextA(Window(), IDC_PAGE_FILE_VALUE, pageFile.c_str());
    SetDlgItemTextA(Window(), IDC_BRIDGE_VALUE, bridge.c_str());
}

void ComputerPage::OnCancel() {
    // The base class handles cancel first; the end line is added after it.
    CheckPage::OnCancel();
    AppendReportLine(UiString(IDS_END_OF_SESSION, "End of Session"));
    // Driver files the utility wrote out are deleted when the session ends here.
    DeleteDriverFiles();
}

BOOL ComputerPage::OnCommand(WPARAM wParam) {
    // Only a click on IDC_EDIT_SETTINGS is handled; every other command returns FALSE.
    if (LOWORD(wParam) != IDC_EDIT_SETTINGS || HIWORD(wParam) != BN_CLICKED) return FALSE;
    StartDeviceManager();
    return TRUE;
}

void ComputerPage::StartDeviceManager() {
    const std::string system = SystemFolder();
    // NT 5 or later runs the device manager snap-in through mmc.exe from the system folder; other
    // systems open the System applet through rundll32 at page index 1.
    const std::string line = DetectWindowsVersion() == kWindowsNt5OrLater
                                 ? FormatText("%s\\mmc.exe %s\\devmgmt.msc /s", system.c_str(), system.c_str())
                                 : FormatText("rundll32.exe shell32.dll,Control_RunDLL Sysdm.cpl,@0,%d", 1);
    PROCESS_INFORMATION process{};
    // When the process cannot start, the user is told and no handles are closed.
    if (!ovxusb::StartCommandLine(line, process)) {
        ShowCannotCreateProcess(Window());
        return;
    }
    // Not waited for: the device manager runs on its own.
    CloseHandle(process.hThread);
    // Both handles are closed at once so they are not held for the lifetime of the page.
    CloseHandle(process.hProcess);
}

}  // namespace ovxdiag
