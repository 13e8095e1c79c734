#pragma once
// The wizard's USB hardware page ("Page4UsbDlg"): the selected program's
// version, the remote on the bus, its firmware revision and whether it
// fits the installed software and the newest firmware the driver-interface
// library carries, the sensor with its serial number, its calibration
// file and the sensor drivers. Its buttons search for the remote again,
// reprogram it with the firmware programmer, run the remote test, show the
// sensor information and install a calibration file. While one of its own
// operations runs, or has asked for a new check (state 5), the wizard can
// neither be cancelled nor leave the page, and the checks' lines go to the
// report again.

#include "check_page.h"

#include <ovxservice/remote_link.h>

#include <string>

namespace ovxdiag {

// The page's own state beside the common ones.
inline constexpr int kPageBusy = 5;

// Rows of the page.
enum HardwareRow : int {
    kProductVersionRow = 0,
    kUsbDeviceRow,
    kFirmwareRow,
    kCompatibilityRow,
    kSensorRow,
    kCalibrationRow,
    kSensorDriverRow,
    kHardwareRows
};

// Timers of the page: a new check, and the test and information buttons
// enabled half a second after a check found the remote.
inline constexpr UINT_PTR kRecheckTimer = 1;
inline constexpr UINT_PTR kEnableButtonsTimer = 2;

class UsbHardwarePage final : public CheckPage {
public:
    UsbHardwarePage();

    // The value texts as the checks left them (OVX version, USB device,
    // firmware revision, minimal version, sensor, calibration file).
    const std::string& FirmwareText() const { return firmwareText_; }

    // The buttons' operations.
    void FindUsbDevice();
    void TestRemoteAction();
    void ProgramRemote();
    void RemoteInfoAction();
    void InstallCalibrationAction();

protected:
    void RunChecks() override;
    bool Reporting() const override { return state_ == kPageCreated || state_ == kPageBusy; }
    BOOL OnQueryCancel() override { return state_ == kPageBusy; }
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    BOOL OnCommand(WPARAM wParam) override;
    BOOL OnTimer(UINT_PTR timer) override;

private:
    // The checks from the remote on; false when no remote answered.
    bool CheckRemote();
    void CheckCompatibility(const std::string& productVersion);
    void CheckSensor(int revision);
    void ShowValues();
    void Enable(int id, bool enabled);
    // 1 s, then up to 50 x 100 ms until the remote answers again.
    void WaitForRemote();
    // A line that goes to the report whatever the page's state.
    void ReportAlways(const std::string& line);

    ovxservice::RemoteLink link_;
    std::string ovxVersionText_;
    std::string usbDeviceText_;
    std::string firmwareText_;
    std::string minimalVersionText_;
    std::string sensorText_;
    std::string calibrationText_;
    std::string revisionHex_;
    std::string flashProgramPath_;
    unsigned driverMask_ = 0;
};

}  // namespace ovxdiag
