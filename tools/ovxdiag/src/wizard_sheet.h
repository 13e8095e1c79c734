#pragma once
// The wizard: five pages, of which a run shows those whose bit is set in
// the mask the Check button chooses by the installation's kind.

#include "acquisition_page.h"
#include "computer_page.h"
#include "configuration_page.h"
#include "report_page.h"
#include "usb_hardware_page.h"

#include <win/commctrl.h>

#include <string>
#include <vector>

namespace ovxdiag {

enum PageBit : unsigned {
    kComputerPageBit = 1,
    kConfigurationPageBit = 2,
    kAcquisitionPageBit = 4,
    kUsbHardwarePageBit = 8,
    kReportPageBit = 16,
};
// The plain installation (kind 1) gets every page; the others go without
// the configuration page.
inline constexpr unsigned kPlainInstallationPages = 255;
inline constexpr unsigned kOtherInstallationPages = 253;

class DiagWizardSheet {
public:
    DiagWizardSheet() = default;
    DiagWizardSheet(const DiagWizardSheet&) = delete;
    DiagWizardSheet& operator=(const DiagWizardSheet&) = delete;

    // Runs the wizard modally with the pages of the mask, in page order;
    // the sheet's end code.
    INT_PTR Run(HWND owner, unsigned pageMask);

    // The sheet's window while it runs (null otherwise).
    HWND Window() const { return window_; }
    void SetWizardButtons(DWORD buttons) const;
    void SetTitle(const std::string& title) const;

    ComputerPage& Computer() { return computer_; }
    ConfigurationPage& Configuration() { return configuration_; }
    AcquisitionPage& Acquisition() { return acquisition_; }
    ReportPage& Report() { return report_; }
    UsbHardwarePage& UsbHardware() { return usbHardware_; }

private:
    static int CALLBACK SheetCallback(HWND sheet, UINT message, LPARAM lParam);

    ComputerPage computer_;
    ConfigurationPage configuration_;
    AcquisitionPage acquisition_;
    UsbHardwarePage usbHardware_;
    ReportPage report_;
    HWND window_ = nullptr;
};

// The program-wide sheet, through which pages set its buttons and caption.
DiagWizardSheet* TheWizardSheet();
void SetTheWizardSheet(DiagWizardSheet* sheet);

}  // namespace ovxdiag
