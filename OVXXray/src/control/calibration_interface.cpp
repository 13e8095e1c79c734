// ICalibProps: the calibration folder, the lookup of a sensor's calibration
// file through the acquisition library, and the installation of one file
// into the folder. (SensorID and SensorSize live with the other sensor
// queries in acquire_properties.cpp.)

#include "calibration/calibration_folder.h"
#include "control/acquire_ctrl.h"
#include "control/bstr_text.h"
#include "resource_ids.h"

#include <ovx/settings/ui_strings.h>
#include <win/commdlg.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace ovxxray {
namespace {

constexpr DISPID kSysPathDispid = 3126;
constexpr int kLongestPath = MAX_PATH - 1;

// The open-file dialog's filter: "Calibration Files Format|*.cor|All Files
// Format|*.*|" in the language of the resources, with every "|" a NUL.
std::string CalibrationFileFilter() {
    using ovx::settings::LoadUiString;
    const std::string format = LoadUiString(IDS_FILTER_FORMAT, "Format");
    std::string filter = LoadUiString(IDS_FILTER_CALIBRATION_FILES, "Calibration Files") + " " + format +
                         "|*.cor|" + LoadUiString(IDS_FILTER_ALL_FILES, "All Files") + " " + format + "|*.*|";
    for (char& c : filter)
        if (c == '|') c = '\0';
    return filter;
}

// The file the user picks; empty when cancelled.
std::string PickCalibrationFile(HWND owner) {
    const std::string filter = CalibrationFileFilter();
    char file[MAX_PATH] = "*.cor";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH - 1;
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    if (!GetOpenFileNameA(&dialog)) return {};
    return file;
}

}  // namespace

STDMETHODIMP AcquireCtrl::get_SysPath(BSTR* pVal) { return ReturnText(settings_.SystemPath, pVal); }

STDMETHODIMP AcquireCtrl::put_SysPath(BSTR newVal) {
    const std::string path = Narrow(newVal);
    // A cut path would name another folder: a path that does not fit the
    // setting is refused whole.
    if (path.size() > static_cast<std::size_t>(kLongestPath)) return E_INVALIDARG;
    return NotifyingPut(kSysPathDispid,
                        [&] { std::snprintf(settings_.SystemPath, sizeof settings_.SystemPath, "%s", path.c_str()); });
}

STDMETHODIMP AcquireCtrl::IsCalibrationFileAvailable(LONG serialnum, BSTR* FullPath, VARIANT_BOOL* bResult) {
    if (!bResult) return E_POINTER;
    *bResult = 0;
    char path[MAX_PATH] = {};
    if (!library_.GetCalibrationFile(serialnum, path, MAX_PATH - 1)) return S_OK;
    if (FullPath) {
        const HRESULT hr = ReturnText(path, FullPath);
        if (FAILED(hr)) return hr;
    }
    *bResult = 1;
    return S_OK;
}

STDMETHODIMP AcquireCtrl::InstallCalibrationFile(VARIANT SourcePath, VARIANT_BOOL* bResult) {
    if (!bResult) return E_POINTER;
    *bResult = 0;
    const std::string source =
        SourcePath.vt == VT_BSTR ? Narrow(SourcePath.bstrVal) : PickCalibrationFile(OwnerWindow());
    if (source.empty()) return S_FALSE;
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Never over an existing file: a failed copy leaves both as they were.
    if (CopyIntoFolder(source, settings_.SystemPath)) *bResult = 1;
    SetCursor(previous);
    return S_OK;
}

}  // namespace ovxxray
