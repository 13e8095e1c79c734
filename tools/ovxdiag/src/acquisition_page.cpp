/*
 * Reads the eight acquisition settings from ovx.ini, shows each value with its unit and marks its
 * row, then lists the calibration files found and names their serial numbers. The two button
 * handlers open the acquisition control's dialogs through a dispatch object created by ProgID.
 * Afterwards they call CheckAgainAfterEditing so the page checks again.
 */
#include "acquisition_page.h"

#include "calibration_files.h"
#include "resource_ids.h"
#include "ui_text.h"

#include <ovxservice/installation.h>
#include <ovxservice/service_resources.h>
#include <ovxservice/service_settings.h>

#include <ovx/com/object.h>
#include <ovx/platform/text.h>
#include <ovxxray/classes.h>
#include <ovxxray/interfaces.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/user.h>

#include <algorithm>
#include <vector>

namespace ovxdiag {

// Fields in order: key, name, default, unsetOnlyAtMinusOne, unit, value field, row. EXP_TIME is
// read sixth but marks row 3, so reading order and row order differ.
const AcquisitionSetting kAcquisitionSettings[8] = {
    {"Integrate_time", "integrate_time", 7, true, AcquisitionSetting::kTenthsOfSeconds, 1065, 0},
    {"Velstra_integrate_time", "velstra_integrate_time", 7, true, AcquisitionSetting::kTenthsOfSeconds, 1066, 1},
    {"Reset_duration", "reset_duration", 410, false, AcquisitionSetting::kMicroseconds, 1067, 2},
    {"RAMPUP", "RAMPUP", 6, false, AcquisitionSetting::kSeconds, 1069, 4},
    {"RAMPUP_IMG", "RAMPUP_IMG", 6, false, AcquisitionSetting::kSeconds, 1070, 5},
    {"EXP_TIME", "EXP_TIME", 15, false, AcquisitionSetting::kSeconds, 1068, 3},
    {"AUTO_THRESH", "AUTO_THRESH", 15, false, AcquisitionSetting::kNone, 1071, 6},
    {"AUTO_COUNT", "AUTO_COUNT", 40, false, AcquisitionSetting::kNone, 1072, 7},
};

// Only tenths of seconds add a converted figure: 7 gives "7 (700 msec)", since each tenth is 100
// msec. The other units only name the unit, as in "410 (mksec)", and kNone gives the bare number.
std::string AcquisitionValueText(const AcquisitionSetting& setting, int value) {
    switch (setting.unit) {
    case AcquisitionSetting::kTenthsOfSeconds:
        return FormatText("%d (%d %s)", value, value * 100, UiString(IDS_MSEC, "msec").c_str());
    case AcquisitionSetting::kMicroseconds:
        return FormatText("%d (%s)", value, UiString(IDS_MKSEC, "mksec").c_str());
    case AcquisitionSetting::kSeconds: return FormatText("%d (%s)", value, UiString(IDS_SEC, "sec").c_str());
    case AcquisitionSetting::kNone: break;
    }
    return FormatText("%d", value);
}

namespace {

// This page's lines reach the report in both the kPageCreated and kPageEditing states, instead of
// following the page's Reporting() rule.
constexpr unsigned kAcquisitionReportStates = ReportIn(kPageCreated) | ReportIn(kPageEditing);

// The acquisition control, created by its ProgID as a dispatch object.
ovx::com::ComPtr<IDispatch> CreateAcquisitionControl() {
    CLSID clsid{};
    // Uses the version-independent ProgID. Any failure, including a successful call that leaves no
    // object, yields an empty pointer.
    if (FAILED(CLSIDFromProgID(kAcquireCtrlCurrentProgId, &clsid))) return {};
    ovx::com::ComPtr<IDispatch> control;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid())) || !control)
        return {};
    return control;
}

}  // namespace

// Template "Page3Dlg" with eight rows that start as OK; Back and Next are enabled on activation.
AcquisitionPage::AcquisitionPage()
    : SettingsEditingPage({"Page3Dlg", 8, IDS_ACQUISITION_SUMMARY, "OVX Acquisition page - %d error(s), %d warning(s)",
                           PSWIZB_BACK | PSWIZB_NEXT, kRowOk}) {}

void AcquisitionPage::RunChecks() {
    for (const AcquisitionSetting& setting : kAcquisitionSettings) {
        int value = ovxservice::ReadSettingInt("OVX", setting.key, -1, "ovx.ini");
        // The read default -1 stands for a missing key. When unsetOnlyAtMinusOne is set, only -1
        // counts as unset, so Integrate_time = -5 is shown as -5. For Reset_duration, -5 counts as
        // unset and its default 410 is shown with a warning.
        const bool unset = setting.unsetOnlyAtMinusOne ? value == -1 : value < 0;
        if (unset) {
            value = setting.defaultValue;
            FailCheck(setting.row, kRowWarning,
                      FormatUi(IDS_DEFAULT_SETTING_USED, "Warning: Default value %s=%d is used by OVX.", setting.name,
                               value),
                      kAcquisitionReportStates);
        } else {
            PassCheck(setting.row,
                      FormatUi(IDS_SETTING_READ, "Action: %s=%d line read from ovx.ini file.", setting.name, value),
                      kAcquisitionReportStates);
        }
        SetDlgItemTextA(Window(), setting.valueField, AcquisitionValueText(setting, value).c_str());
    }
    CheckCalibrationFiles();
}

void AcquisitionPage::CheckCalibrationFiles() {
    HWND list = Item(IDC_LIBRARY_LIST);
    // The DICOM installation lists no files here; its "Press to list" button shows them through
    // the control instead.
    if (ovxservice::GetInstallationKind() == ovxservice::kKindDicom) {
        ShowWindow(list, SW_HIDE);
        ShowWindow(Item(IDC_PRESS_TO_LIST), SW_SHOW);
        return;
    }
    ShowWindow(Item(IDC_PRESS_TO_LIST), SW_HIDE);
    ShowWindow(list, SW_SHOW);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // Serial 0 never matches, so the result is the number of lines added, one per distinct
    // folder-and-serial line.
    const int found = SearchCalibrationFiles(list, 0, nullptr);
    if (found <= 0) {
        FailCheck(-1, kRowWarning,
                  UiString(IDS_NO_CALIBRATION_FILES, "Warning: No calibration files were detected in your OVX system."));
        return;
    }
    // Each line ends with the sensor's serial number, after its last blank.
    std::string serials;
    // Only the first kNamedSerials (20) lines are named, while the count in the line still covers
    // them all.
    const int named = std::min<int>(found, static_cast<int>(kNamedSerials));
    for (int i = 0; i < named; ++i) {
        const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) break;
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        const std::string line(text.data());
        if (!serials.empty()) serials += ", ";
        // Lines read "folder  serial", so "C:\X\obj  1234" gives "1234"; a line with no blank is
        // taken whole.
        serials += line.substr(line.find_last_of(' ') == std::string::npos ? 0 : line.find_last_of(' ') + 1);
    }
    PassCheck(-1, FormatUi(IDS_CALIBRATION_FILES_FOUND,
                           "Action: %d calibration file(s) were detected in your OVX system (%s)", found,
                           serials.c_str()));
}

BOOL AcquisitionPage::OnCommand(WPARAM wParam) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_EDIT_SETTINGS: OnEditSettings(); return TRUE;
    case IDC_PRESS_TO_LIST: OnPressToList(); return TRUE;
    default: return FALSE;
    }
}

void AcquisitionPage::OnEditSettings() {
    // The network installation edits through the settings applet, opened at page
    // kSettingsAppletPage, instead of through the control.
    if (ovxservice::GetInstallationKind() == ovxservice::kKindNetwork) {
        StartSettingsApplet(kSettingsAppletPage);
        return;
    }
    ovx::com::ComPtr<IDispatch> control = CreateAcquisitionControl();
    if (!control) {
        MessageBoxA(Window(), UiString(IDS_NO_INSTALLATION, "No OVX installation detected").c_str(),
                    UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error").c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    DISPPARAMS none{};
    // Calls the dispatch member kShowPropertiesDialog with no arguments and no result. Its HRESULT
    // is not examined, so the page checks again whatever the outcome.
    control->Invoke(kShowPropertiesDialog, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                    nullptr, nullptr, nullptr);
    control.Reset();
    CheckAgainAfterEditing();
}

void AcquisitionPage::OnPressToList() {
    if (ovxservice::GetInstallationKind() != ovxservice::kKindDicom) return;
    ovx::com::ComPtr<IDispatch> control = CreateAcquisitionControl();
    if (!control) return;
    ovx::com::ComPtr<IUnknown> unknown;
    if (FAILED(control->QueryInterface(IID_IUnknown, unknown.PutVoid())) || !unknown) return;
    const std::string caption = UiString(IDS_ACQUISITION_CONTROL_CAPTION, "Xray Acquisition Control");
    const std::u16string wideCaption = ovx::platform::AnsiToWide(caption);
    IUnknown* objects[] = {unknown.Get()};
    // Opens a modal frame over this page with the control as its single object and
    // CLSID_CalibProps as its single property page; the call returns when the frame is closed.
    OleCreatePropertyFrame(Window(), 0, 0, wideCaption.c_str(), 1, objects, 1,
                           &ovxxray::CLSID_CalibProps, LOCALE_USER_DEFAULT, 0, nullptr);
    unknown.Reset();
    control.Reset();
    CheckAgainAfterEditing();
}

}  // namespace ovxdiag
