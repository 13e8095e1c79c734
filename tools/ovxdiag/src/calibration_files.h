#pragma once
// The sensors' calibration files ("st" + serial number + ".cor"): where
// they lie on this computer, whether the connected sensor's file is there,
// and its installation, from a floppy disk or, for the DICOM installation,
// through the acquisition control's calibration interface.

#include <win/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace ovxdiag {

enum CalibrationCheck : int { kCalibrationFound = 0, kCalibrationMissing = 1, kCalibrationNotNeeded = 2 };

// The acquisition control's calibration interface (ICalibProps).
inline constexpr int kIsCalibrationFileAvailable = 3127;
inline constexpr int kInstallCalibrationFile = 3128;
// The control's IOVXAcquire::ShowPropertiesDialog (no arguments, no result).
inline constexpr int kShowPropertiesDialog = 1105;
inline constexpr char16_t kAcquireCtrlProgId[] = u"OVXXray.AcquireCtrl.1";
inline constexpr char16_t kAcquireCtrlCurrentProgId[] = u"OVXXray.AcquireCtrl";

// The floppy disk's calibration files.
inline constexpr const char* kFloppyPattern = "a:\\st*.cor";

// Whether the sensor's file is installed: an emulator needs none; serial 0
// has none. `path` (optional) receives the file's full path when found.
int CheckCalibrationFile(std::uint32_t serial, std::uint8_t typeByte, std::string* path);

// Lists every calibration file of the known folders in `list` (optional)
// as "folder  serial", a folder met twice listed once. With a serial
// number: 1 and the file's path when its file is among them; otherwise the
// number of lines added.
int SearchCalibrationFiles(HWND list, std::uint32_t serial, std::string* path);

// The serial number a file name stands for: "st" + decimal digits + "." ...;
// false for any other name (no digits, other characters, more than 32 bits).
bool SerialOfFileName(const std::string& fileName, std::uint32_t& serial);

// "Install Calibration File": installs a file and writes the report line;
// the success. `fileName` receives the name of the file installed (empty
// through the acquisition control).
bool InstallCalibrationFileAction(HWND owner, std::string* fileName = nullptr);

// The copy's worker: the first floppy file into the `System_Path` folder
// (else the install folder), replacing a file of that name; stores 1 or 0
// in the word, which reads -1 until then.
DWORD CopyCalibrationFileThread(LPVOID resultWord);

// "WAITDLG": runs the worker and waits for its result, looking every 500 ms.
class CopyFilesDialog {
public:
    // 1 when the file was copied, else 0.
    INT_PTR DoModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    std::atomic<int> result_{-1};
    HANDLE worker_ = nullptr;
};

}  // namespace ovxdiag
