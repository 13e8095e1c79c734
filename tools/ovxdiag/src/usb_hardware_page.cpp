/*
 * Runs the hardware checks of a USB remote and its sensor, and backs the buttons that find, test,
 * inspect or program the remote or install a calibration file. RunChecks resets the shown values
 * and checks the selected program file. It then calls CheckRemote, which reads identification
 * bytes through link_ and goes on to CheckCompatibility and CheckSensor; ShowValues puts the
 * collected texts into the dialog. Each action runs a modal dialog or the flash program, waits in
 * WaitForRemote and re-enters the page through timers. kPageBusy keeps Back and Next from leaving
 * in the meantime.
 */
#include "usb_hardware_page.h"

#include "calibration_files.h"
#include "file_checks.h"
#include "remote_test_dialog.h"
#include "report.h"
#include "resource_ids.h"
#include "sensor_info.h"
#include "ui_text.h"

#include <ovxservice/installation.h>
#include <ovxservice/started_program.h>
#include <ovxservice/usb_remote.h>

#include <ovxusb/firmware_files.h>
#include <win/kernel.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace ovxdiag {
namespace {

constexpr int kRowAnchors[kHardwareRows] = {1163, 1164, 1165, 1166, 1167, 1168, 1169};
constexpr int kDriverBoxes[] = {IDC_DRIVER_APS0, IDC_DRIVER_APS1, IDC_DRIVER_APS2,
                                IDC_DRIVER_CCD0, IDC_DRIVER_CCD1, IDC_DRIVER_CCD2};
// One bit for each entry of kDriverBoxes, six in all; bit i checks box i.
constexpr unsigned kAllDrivers = 0x3F;
constexpr const char* kRemoteName = "OVX Kestrel";
constexpr const char* kFlashCommandLine = "path ovxdi.dll!flag 2!revision 0";
// Only revisions from this one on are asked for a sub-revision; older ones are shown without it.
constexpr int kSubRevisionFrom = 0x29;
constexpr int kLastApsRevision = 0x17;  // the last firmware that serves the obsolete APS sensors
constexpr UINT kRecheckDelayMs = 300;
constexpr UINT kEnableButtonsDelayMs = 500;
// In WaitForRemote, the number of 100 ms polls that follow a 1 s pause.
constexpr int kReturnPolls = 50;

std::string NotAvailable() { return UiString(IDS_NOT_AVAILABLE, "not available"); }

// The leading digits and dots of a version text as a decimal number, read
// the English way whatever the user's locale ("4.5.0.12" reads 4.5).
double LeadingVersion(const std::string& text) {
    // Everything from the first character that is not a digit or a dot is dropped, and strtod then
    // stops at the second dot.
    const std::string digits = text.substr(0, text.find_first_not_of("0123456789."));
    // The locale name is copied into a string because the next setlocale call may overwrite the
    // buffer it points to; a null result falls back to "C".
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr) ? std::setlocale(LC_NUMERIC, nullptr) : "C";
    std::setlocale(LC_NUMERIC, "C");
    const double value = std::strtod(digits.c_str(), nullptr);
    std::setlocale(LC_NUMERIC, previous.c_str());
    return value;
}

}  // namespace

// The page has kHardwareRows rows, matched one to one with kRowAnchors.
UsbHardwarePage::UsbHardwarePage()
    : CheckPage({"Page4UsbDlg", kHardwareRows, IDS_HARDWARE_SUMMARY, "OVX Hardware page - %d error(s), %d warning(s)",
                 PSWIZB_BACK | PSWIZB_NEXT, kRowError, kRowAnchors}) {}

void UsbHardwarePage::Enable(int id, bool enabled) { EnableWindow(Item(id), enabled ? TRUE : FALSE); }

void UsbHardwarePage::ReportAlways(const std::string& line) {
    if (!Reporting()) AppendReportLine(line);  // FailCheck has reported it otherwise
}

void UsbHardwarePage::RunChecks() {
    // The three remote buttons start each run disabled; only a remote that answers turns them back
    // on.
    Enable(IDC_PROGRAM_REMOTE, false);
    Enable(IDC_REMOTE_INFO, false);
    Enable(IDC_TEST_REMOTE, false);
    driverMask_ = 0;
    // Every shown value is reset first, so a failed check leaves no value from the previous run.
    ovxVersionText_ = usbDeviceText_ = firmwareText_ = sensorText_ = calibrationText_ = NotAvailable();
    minimalVersionText_.clear();
    revisionHex_.clear();

    // The program file: its lines go to the list only, uncounted.
    const std::string program = ovxservice::Installation().selectedProgram;
    const ProgramFileCheck file = CheckProgramFile(program);
    SetRow(kProductVersionRow, file.status);
    if (!file.line.empty()) AddCheckLine(Item(IDC_CHECK_LIST), file.line);
    if (!file.versionText.empty()) ovxVersionText_ = file.versionText;
    // The flash program's path must be known before CheckRemote, which enables Program Remote only
    // when the path is not empty.
    flashProgramPath_ = ovxservice::GetFlashProgramPath(program);
    Enable(IDC_ADD_SENSOR_DRIVERS, false);

    if (CheckRemote()) {
        // Every sensor driver is there; the boxes show it.
        for (int box : kDriverBoxes) Enable(box, true);
        SetRow(kSensorDriverRow, kRowOk);
        driverMask_ = kAllDrivers;
        // Remote Info and Test Remote come on half a second later through OnTimer.
        SetTimer(Window(), kEnableButtonsTimer, kEnableButtonsDelayMs, nullptr);
    }
    // Each box follows bit i of driverMask_. With kAllDrivers all six are checked and disabled
    // again. With 0, after a failed remote check, all are unchecked and keep their enabled state.
    for (std::size_t i = 0; i < std::size(kDriverBoxes); ++i) {
        const bool checked = (driverMask_ >> i & 1u) != 0;
        CheckDlgButton(Window(), kDriverBoxes[i], checked ? BST_CHECKED : BST_UNCHECKED);
        if (checked) Enable(kDriverBoxes[i], false);
    }
    if (minimalVersionText_.empty()) minimalVersionText_ = NotAvailable();
    ShowValues();
}

bool UsbHardwarePage::CheckRemote() {
    // A result of 0 means no remote was found: the device text and the error are set, and every
    // later value stays "not available".
    if (link_.FindRemote(ovxservice::kRemoteId) == 0) {
        usbDeviceText_ = UiString(IDS_NO_USB_COMMUNICATION, "Cannot establish USB communication");
        FailCheck(-1, kRowError,
                  UiString(IDS_HW_NO_USB_LINE, "Error: USB communication failure. Check USB cable/sensor connection and "
                                               "click 'Find USB' button."));
        return false;
    }
    if (!flashProgramPath_.empty()) Enable(IDC_PROGRAM_REMOTE, true);
    usbDeviceText_ = UiString(IDS_DEVICE_DETECTED, "OVX Kestrel USB device detected.");
    PassCheck(kUsbDeviceRow, FormatUi(IDS_HW_DEVICE_LINE, "Action: %s USB device detected.", kRemoteName));

    // The firmware revision, with its sub-revision and build.
    const int revision = link_.ReadIdByte(ovxservice::kRevisionIdByte);
    // -1 means the byte could not be read. The firmware text then stays "not available" and
    // revisionHex_ stays empty, which later skips the latest-firmware comparison.
    if (revision == -1) {
        FailCheck(-1, kRowError,
                  FormatUi(IDS_HW_NO_REVISION_LINE, "Error: Cannot read firmware revision from %s USB device.", kRemoteName));
    } else {
        revisionHex_ = FormatText("%x", revision);
        // Below kSubRevisionFrom the sub-revision is treated as 0xFF, which shows the revision
        // alone.
        const int sub = revision < kSubRevisionFrom ? 0xFF : link_.ReadIdByte(113);
        if (sub == 0xFF) {
            firmwareText_ = FormatText("%x ", revision);
        } else {
            int build = link_.ReadIdByte(114);
            if (build == 0xFF) build = 0;
            // Example: revision 0x2a, sub-revision 5 and build 12 give "2a.05 /12 "; a
            // sub-revision above 15 gets no leading zero.
            firmwareText_ = FormatText("%x.%s%x /%d ", revision, sub <= 15 ? "0" : "", sub, build);
        }
        PassCheck(kFirmwareRow, FormatUi(IDS_HW_REVISION_LINE, "Action: Firmware revision %s was detected.",
                                         firmwareText_.c_str()));
    }

    // The software the firmware needs, and whether the installed one is it.
    SetRow(kCompatibilityRow, kRowOk);
    const int level = link_.ReadIdByte(121);
    // Only the low bytes are passed, so a failed revision read (-1) becomes 0xFF.
    minimalVersionText_ = MinimalVersionForRevision(static_cast<std::uint8_t>(revision & 0xFF),
                                                    static_cast<std::uint8_t>(level & 0xFF));
    // An empty text is taken as obsolete firmware: the firmware row becomes an error and
    // compatibility is not checked.
    if (minimalVersionText_.empty()) {
        SetRow(kFirmwareRow, kRowError);
        FailCheck(-1, kRowError,
                  UiString(IDS_HW_OBSOLETE_LINE, "Error: You have an obsolete revision of firmware. Use 'Program Remote' "
                                                 "button to upgrade the OVX Kestrel USB device."));
    } else {
        // "not available" is passed as an empty text, which LeadingVersion reads as 0, meaning the
        // software is not installed.
        CheckCompatibility(ovxVersionText_ == NotAvailable() ? std::string() : ovxVersionText_);
    }
    CheckSensor(revision);
    return true;
}

void UsbHardwarePage::CheckCompatibility(const std::string& productVersion) {
    const double minimal = std::strtod(minimalVersionText_.c_str(), nullptr);
    const double installed = LeadingVersion(productVersion);
    // 0 covers both an empty version and one with no leading digits.
    if (installed == 0) {
        FailCheck(kCompatibilityRow, kRowWarning,
                  UiString(IDS_HW_NOT_INSTALLED_LINE, "Warning: OVX software is not installed. The compatability of your "
                                                      "firmware cannot be defined."));
    } else if (installed < minimal) {
        FailCheck(kCompatibilityRow, kRowError,
                  UiString(IDS_HW_INCOMPATIBLE_LINE, "Error: Your firmware revision is not compatible with OVX version. "
                                                     "Install the next version of OVX or use 'Program Remote' button to "
                                                     "download the compatible firmware."));
    } else if (!revisionHex_.empty() && std::atoi(revisionHex_.c_str()) < ovxusb::FindNewestFirmwareRevision(nullptr)) {
        // The hex digits of the revision read as a decimal number (0x33 is 33).
        FailCheck(kFirmwareRow, kRowWarning,
                  UiString(IDS_HW_NOT_LATEST_LINE, "Warning: Your OVX Kestrel USB device doesn't have the latest firmvare "
                                                   "revision. You can use the 'Program Remote' button to upgrade the remote."));
    } else {
        PassCheck(kCompatibilityRow, UiString(IDS_HW_CURRENT_LINE, "Action: You have the most current firmware revision "
                                                                   "that is compatible with your version of OVX."));
    }
}

void UsbHardwarePage::CheckSensor(int revision) {
    // The sensor type divided by 16 picks the case: type 0x93, for instance, gives 9, which is an
    // accepted kind.
    const int type = link_.ReadIdByte(0);
    sensorText_ = SensorKindText(type);
    switch (type / 16) {
    case 0:
        // Kind 0 is accepted only up to kLastApsRevision, or when the revision reads 0xFF.
        if (revision > kLastApsRevision && revision != 0xFF) {
            const std::string line = UiString(IDS_HW_UNSUPPORTED_SENSOR_LINE,
                                              "Error: Current revision of firmware doesn't support this type of sensors.");
            FailCheck(-1, kRowError, line);
            ReportAlways(line);
        } else {
            SetRow(kSensorRow, kRowOk);
        }
        break;
    case 5:
    case 9:
    case 10:
    case 11: SetRow(kSensorRow, kRowOk); break;
    default: {
        const std::string line = UiString(IDS_HW_UNKNOWN_SENSOR_LINE, "Error: Cannot recognize sensor type/size.");
        FailCheck(-1, kRowError, line);
        ReportAlways(line);
        break;
    }
    }

    // The serial number is appended to the kind text, and the combined text is both shown and
    // written into the action line.
    const std::uint32_t serial = ReadSerialNumber(link_);
    sensorText_ = FormatText("%s  %s: %u", sensorText_.c_str(), UiString(IDS_SERIAL_NUMBER, "Serial Number").c_str(), serial);
    PassCheck(-1, FormatUi(IDS_HW_SENSOR_LINE, "Action: %s sensor is currently connected to your OVX system.",
                           sensorText_.c_str()));

    int calibration = CheckCalibrationFile(serial, static_cast<std::uint8_t>(type & 0xFF), nullptr);
    // On a plain installation, a file named after the serial in the install folder also counts:
    // serial 1234 looks for "<install folder>st1234.cor".
    if (calibration != kCalibrationFound && ovxservice::GetInstallationKind() == ovxservice::kKindPlain) {
        const std::string file = FormatText("%sst%d.cor", ovxservice::Installation().installFolder.c_str(), static_cast<int>(serial));
        if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) calibration = kCalibrationFound;
    }
    if (calibration == kCalibrationFound) {
        calibrationText_ = UiString(IDS_AVAILABLE, "available");
        PassCheck(kCalibrationRow, UiString(IDS_HW_CALIBRATION_LINE,
                                            "Action: Calibration file for currently connected sensor was detected."));
    } else if (calibration == kCalibrationMissing) {
        const std::string line =
            UiString(IDS_HW_NO_CALIBRATION_LINE, "Error: No calibration file for currently connected sensor was detected.");
        FailCheck(kCalibrationRow, kRowError, line);
        ReportAlways(line);
    } else {
        // A result that is neither found nor missing only marks the row OK, with no line.
        SetRow(kCalibrationRow, kRowOk);
    }
}

void UsbHardwarePage::ShowValues() {
    SetDlgItemTextA(Window(), IDC_HW_OVX_VERSION, ovxVersionText_.c_str());
    SetDlgItemTextA(Window(), IDC_HW_USB_DEVICE, usbDeviceText_.c_str());
    SetDlgItemTextA(Window(), IDC_HW_FIRMWARE, firmwareText_.c_str());
    SetDlgItemTextA(Window(), IDC_HW_MINIMAL_VERSION, minimalVersionText_.c_str());
    SetDlgItemTextA(Window(), IDC_HW_SENSOR, sensorText_.c_str());
    SetDlgItemTextA(Window(), IDC_HW_CALIBRATION, calibrationText_.c_str());
}

// While the page is busy, -1 keeps the wizard on this page.
LRESULT UsbHardwarePage::OnWizardBack() { return state_ == kPageBusy ? -1 : CheckPage::OnWizardBack(); }

LRESULT UsbHardwarePage::OnWizardNext() { return state_ == kPageBusy ? -1 : CheckPage::OnWizardNext(); }

BOOL UsbHardwarePage::OnCommand(WPARAM wParam) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_FIND_USB_DEVICE: FindUsbDevice(); return TRUE;
    case IDC_TEST_REMOTE: TestRemoteAction(); return TRUE;
    case IDC_ADD_SENSOR_DRIVERS: return TRUE;  // nothing to add: every driver is built in
    case IDC_PROGRAM_REMOTE: ProgramRemote(); return TRUE;
    case IDC_REMOTE_INFO: RemoteInfoAction(); return TRUE;
    case IDC_INSTALL_CALIBRATION: InstallCalibrationAction(); return TRUE;
    default: return FALSE;
    }
}

BOOL UsbHardwarePage::OnTimer(UINT_PTR timer) {
    // Both timers are one-shot: each is killed before it is acted on.
    KillTimer(Window(), timer);
    if (timer == kRecheckTimer) {
        OnSetActive();
    } else if (timer == kEnableButtonsTimer) {
        Enable(IDC_REMOTE_INFO, true);
        Enable(IDC_TEST_REMOTE, true);
    }
    return TRUE;
}

void UsbHardwarePage::WaitForRemote() {
    // A fixed 1 s pause, then up to kReturnPolls polls 100 ms apart until FindRemote sees the
    // remote again. That is at most about 6 s, during which the page's thread is blocked.
    Sleep(1000);
    for (int poll = 0; poll < kReturnPolls && link_.FindRemote(ovxservice::kRemoteId) == 0; ++poll) Sleep(100);
}

void UsbHardwarePage::FindUsbDevice() {
    // Marks the page busy, so Back and Next return -1, before re-entering it through OnSetActive.
    state_ = kPageBusy;
    OnSetActive();
}

void UsbHardwarePage::TestRemoteAction() {
    INT_PTR result = -1;
    {
        // The inner scope ends the dialog, and with it the remote restart, before the report line
        // and the wait.
        TestRemoteDialog dialog;  // its end restarts the remote
        result = dialog.DoModal(Window());
    }
    static const char* const kResultLines[] = {
        "Action: The OVXKestrel Remote is tested successfully.",
        "Error: The OVXKestrel Remote failed to open USB communication",
        "Error: The OVXKestrel Remote failed to recognize sensor emulator",
        "Error: The OVXKestrel Remote failed to load firmware",
        "Error: The OVXKestrel Remote failed to start firmware",
        "Error: The OVXKestrel Remote failed to initialize triggering",
        "Error: The OVXKestrel Remote failed to find 'Image Ready' status",
        "Error: The OVXKestrel Remote failed to receive images",
        "Error: The OVXKestrel Remote Test failed - parameter(s) out of range",
    };
    // The result indexes both the fallback lines and the string ids from IDS_TEST_RESULT_FIRST. A
    // result outside the range, such as the initial -1, adds no line.
    if (result >= kTestPassed && result <= kTestResultsFailed)
        AppendReportLine(UiString(IDS_TEST_RESULT_FIRST + static_cast<unsigned>(result), kResultLines[result]));
    WaitForRemote();
    InvalidateRect(Window(), nullptr, TRUE);
}

void UsbHardwarePage::ProgramRemote() {
    state_ = kPageBusy;
    // Every button that could start another remote action is disabled during the blocking program
    // run.
    static const int kLocked[] = {IDC_FIND_USB_DEVICE, IDC_PROGRAM_REMOTE, IDC_ADD_SENSOR_DRIVERS, IDC_REMOTE_INFO,
                                  IDC_INSTALL_CALIBRATION, IDC_TEST_REMOTE};
    bool wasEnabled[std::size(kLocked)] = {};
    for (std::size_t i = 0; i < std::size(kLocked); ++i) {
        // Remote Info is never restored here, even when it was enabled; the enable-buttons timer
        // turns it on again.
        wasEnabled[i] = IsWindowEnabled(Item(kLocked[i])) && kLocked[i] != IDC_REMOTE_INFO;
        Enable(kLocked[i], false);
    }
    DWORD exitCode = 0;
    std::string line;
    // RunProgramAndWait blocks until the flash program ends. A false result reports GetLastError
    // instead of an exit code.
    if (ovxservice::RunProgramAndWait(flashProgramPath_, kFlashCommandLine, &exitCode)) {
        // Success only when the programmer says so.
        line = exitCode == 0 ? UiString(IDS_PROGRAMMED, "Action: The OVX Kestrel USB Remote is programmed successfully.")
                             : FormatUi(IDS_PROGRAM_FAILED,
                                        "Error: System failed to program the OVX Kestrel USB Remote. (error = %d)",
                                        static_cast<int>(exitCode));
    } else {
        line = FormatUi(IDS_PROGRAM_FAILED, "Error: System failed to program the OVX Kestrel USB Remote. (error = %d)",
                        static_cast<int>(GetLastError()));
    }
    WaitForRemote();
    InvalidateRect(Window(), nullptr, TRUE);
    // The page is re-entered 300 ms later through the recheck timer, after the buttons are
    // restored and the line is reported.
    SetTimer(Window(), kRecheckTimer, kRecheckDelayMs, nullptr);
    for (std::size_t i = 0; i < std::size(kLocked); ++i)
        if (wasEnabled[i]) Enable(kLocked[i], true);
    AppendReportLine(line);
}

void UsbHardwarePage::RemoteInfoAction() {
    {
        SensorIdDialog dialog;  // its end restarts the remote
        dialog.DoModal(Window());
    }
    WaitForRemote();
    InvalidateRect(Window(), nullptr, TRUE);
}

void UsbHardwarePage::InstallCalibrationAction() {
    // After installing, the page is marked busy and re-entered through the recheck timer once the
    // remote answers or the wait runs out.
    InstallCalibrationFileAction(Window());
    state_ = kPageBusy;
    WaitForRemote();
    SetTimer(Window(), kRecheckTimer, kRecheckDelayMs, nullptr);
}

}  // namespace ovxdiag
