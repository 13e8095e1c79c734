#include "standin_pages.h"

#include "driver_files.h"
#include "report.h"
#include "resource_ids.h"
#include "ui_text.h"
#include "windows_version.h"

namespace ovxdiag {

ComputerPage::ComputerPage()
    : CheckPage({"Page1Dlg", 1, IDS_COMPUTER_SUMMARY, "Computer Resources page - %d error(s), %d warning(s)",
                 PSWIZB_NEXT, kRowError}) {}

void ComputerPage::RunChecks() {
    constexpr int kOperatingSystemRow = 0;
    std::string system;
    const int family = DetectWindowsVersion(&system);
    SetDlgItemTextA(Window(), IDC_OS_VALUE, system.c_str());
    if (family == kWindows98OrMe || family == kWindowsNt5OrLater) {
        PassCheck(kOperatingSystemRow,
                  FormatUi(IDS_OS_DETECTED_LINE, "Action: %s operating system was detected.", system.c_str()));
    } else {
        FailCheck(kOperatingSystemRow, kRowError,
                  FormatUi(IDS_OS_UNSUPPORTED_LINE,
                           "Error: %s operating system doesn't meet OVX system requirements for USB.", system.c_str()));
    }
}

void ComputerPage::OnCancel() {
    CheckPage::OnCancel();
    AppendReportLine(UiString(IDS_END_OF_SESSION, "End of Session"));
    DeleteDriverFiles();
}

ConfigurationPage::ConfigurationPage()
    : CheckPage({"Page2Dlg", 0, IDS_CONFIGURATION_SUMMARY, "OVX Configuration page - %d error(s), %d warning(s)",
                 PSWIZB_BACK | PSWIZB_NEXT, kRowError}) {}

AcquisitionPage::AcquisitionPage()
    : CheckPage({"Page3Dlg", 0, IDS_ACQUISITION_SUMMARY, "OVX Acquisition page - %d error(s), %d warning(s)",
                 PSWIZB_BACK | PSWIZB_NEXT, kRowOk}) {}

}  // namespace ovxdiag
