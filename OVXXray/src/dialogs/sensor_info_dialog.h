#pragma once
// The sensor information dialog of DisplayHardwareInfo: the serial
// number, size and calibration file date of the sensor the acquisition
// library reports, read again on "Recheck".

#include <win/user.h>

#include <string>

namespace ovxxray {

class DeviceLibrary;

class SensorInfoDialog {
public:
    SensorInfoDialog(DeviceLibrary& library, const char* systemPath) : library_(library), systemPath_(systemPath) {}

    // Runs modally; the dialog's end code.
    INT_PTR Run(HWND owner);

    // The three texts, read from the library ("Unknown" for each that
    // cannot be known).
    void Refresh();
    const std::string& Serial() const { return serial_; }
    const std::string& Size() const { return size_; }
    const std::string& CalibrationDate() const { return calibrationDate_; }

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Transfer(HWND dialog) const;

    DeviceLibrary& library_;
    const char* systemPath_;
    std::string serial_, size_, calibrationDate_;
};

}  // namespace ovxxray
