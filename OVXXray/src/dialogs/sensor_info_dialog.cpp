/*
 * Shows the sensor information dialog for DisplayHardwareInfo. Refresh reads the serial number,
 * sensor type and calibration file date from the device library into three strings, and Transfer
 * writes them to the dialog's controls. Both run on WM_INITDIALOG and again on Recheck. The
 * procedure finds its object through DWLP_USER, which is set from Run's init parameter.
 */
#include "dialogs/sensor_info_dialog.h"

#include "acquisition/new_image.h"
#include "app/resource_scope.h"
#include "app/xray_app.h"
#include "calibration/calibration_folder.h"
#include "control/acquire_ctrl.h"
#include "device/device_library.h"
#include "dialogs/image_frame.h"
#include "pages/property_page.h"
#include "ui/context_help.h"

#include "acquisition_ids.h"

#include <ovx/settings/ui_strings.h>

#include <cstdio>

namespace ovxxray {
namespace {

constexpr DWORD kHelpButtonTopic = 152362;

constexpr HelpPopup kHelp[] = {{IDC_SENSOR_SERIAL, IDH_SENSOR_SERIAL},     {IDC_SENSOR_SIZE, IDH_SENSOR_SIZE},
                               {IDC_CALIBRATION_DATE, IDH_CALIBRATION_DATE}, {IDC_RECHECK, IDH_RECHECK},
                               {IDOK, IDH_SENSOR_INFO_CLOSE},               {IDHELP, IDH_SENSOR_INFO_HELP}};

std::string UiString(UINT id, const char* fallback) { return ovx::settings::LoadUiString(id, fallback); }

// Sensor types 0 to 2 have names; any other type reports Unknown.
std::string SizeText(int sensorType) {
    switch (sensorType) {
        case 0: return UiString(IDS_SIZE_0, "Size 0");
        case 1: return UiString(IDS_SIZE_1, "Size 1");
        case 2: return UiString(IDS_SIZE_2, "Size 2");
        default: return UiString(IDS_UNKNOWN, "Unknown");
    }
}

}  // namespace

void SensorInfoDialog::Refresh() {
    // All three strings start as Unknown, so a Recheck that fails part way never leaves earlier
    // values on screen.
    serial_ = size_ = calibrationDate_ = UiString(IDS_UNKNOWN, "Unknown");
    // Without a bound library there is no sensor to describe (its -1
    // would pass for a serial number).
    if (!library_.IsBound()) return;
    const int serial = library_.GetSerialNum();
    // An invalid serial leaves the size and the date Unknown as well.
    if (!IsValidSerialNumber(serial)) return;
    char number[16];
    // 16 bytes hold any 32-bit long with its sign and terminator.
    std::snprintf(number, sizeof number, "%ld", long(serial));
    serial_ = number;
    size_ = SizeText(library_.GetSensorType());
    SYSTEMTIME written{};
    // The date is the calibration file's write time; when that cannot be read, only the date stays
    // Unknown.
    if (FileWriteTime(SensorCalibrationPath(library_, serial, systemPath_), written))
        calibrationDate_ = ShortDateText(written);
}

void SensorInfoDialog::Transfer(HWND dialog) const {
    SetDlgItemTextA(dialog, IDC_SENSOR_SERIAL, serial_.c_str());
    SetDlgItemTextA(dialog, IDC_SENSOR_SIZE, size_.c_str());
    SetDlgItemTextA(dialog, IDC_CALIBRATION_DATE, calibrationDate_.c_str());
}

INT_PTR SensorInfoDialog::Run(HWND owner) {
    return DialogBoxParamA(PageTemplateModule(IDD_SENSOR_INFO), MAKEINTRESOURCEA(IDD_SENSOR_INFO), owner,
                           &SensorInfoDialog::Procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK SensorInfoDialog::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null until WM_INITDIALOG stores the object, which is why the Recheck branch checks
    // it.
    auto* self = reinterpret_cast<SensorInfoDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            // self was read before the pointer was stored, so here it is taken from lParam.
            self = reinterpret_cast<SensorInfoDialog*>(lParam);
            RECT r{};
            GetWindowRect(dialog, &r);
            CentreOnScreen(dialog, r.right - r.left, r.bottom - r.top);
            self->Refresh();
            self->Transfer(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_RECHECK:
                    if (self) {
                        self->Refresh();
                        self->Transfer(dialog);
                    }
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    // The dialog ends with IDOK or IDCANCEL, which Run returns.
                    EndDialog(dialog, LOWORD(wParam));
                    return TRUE;
                case IDHELP:
                    XrayApp::ShowHelp(kHelpButtonTopic, kHelpContext);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_HELP:
            // Over no listed control the dialog's default handling applies.
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam))
                return ShowHelpPopup(dialog, *help, kHelp) ? TRUE : FALSE;
            return FALSE;
        default:
            return FALSE;
    }
}

STDMETHODIMP AcquireCtrl::DisplayHardwareInfo() {
    // Kept alive across the whole modal run; the method returns S_OK whatever the dialog ends
    // with.
    const LanguageResourceScope resources;
    SensorInfoDialog(library_, settings_.SystemPath).Run(OwnerWindow());
    return S_OK;
}

}  // namespace ovxxray
