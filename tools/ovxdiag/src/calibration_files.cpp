/*
 * Finds and installs sensor calibration files. SearchCalibrationFiles scans the ovx.ini folder
 * settings, the system folder and each registered installation's obj folder for st*.cor files.
 * CheckCalibrationFile uses that search or, for the DICOM installation, the control's ICalibProps
 * interface. A floppy install runs CopyCalibrationFileThread under CopyFilesDialog, which polls an
 * atomic word that the worker changes from -1 to 1 or 0.
 */
#include "calibration_files.h"

#include "dialog_owner.h"
#include "report.h"
#include "resource_ids.h"
#include "system_programs.h"
#include "ui_text.h"

#include <ovxservice/installation.h>
#include <ovxservice/service_settings.h>

#include <ovx/com/object.h>
#include <ovx/platform/text.h>
#include <ovx/settings/module_state.h>
#include <ovxxray/interfaces.h>
#include <win/kernel.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace ovxdiag {
namespace {

constexpr const char* kProductKey = "SOFTWARE\\Tamvik Technologies\\OVX";
constexpr UINT_PTR kCopyTimer = 1;
constexpr UINT kCopyPollMs = 500;

// Sensor type bytes in this inclusive range mark an emulator, which needs no calibration file.
std::uint8_t constexpr kEmulatorFirst = 0x50, kEmulatorLast = 0x5F;

// A folder setting of section "OVX", read whole (a folder of any length the
// system allows, not cut short).
std::string FolderSetting(const char* key) {
    char folder[MAX_PATH] = {};
    ovxservice::ReadSettingString("OVX", key, "", folder, sizeof folder, "ovx.ini");
    return folder;
}

// The installations' object folders: "<AppDir>\obj" of every subkey.
std::vector<std::string> ApplicationObjectFolders() {
    std::vector<std::string> folders;
    HKEY product = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &product) != ERROR_SUCCESS) return folders;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        // Enumeration ends at the first non-success result, normally when no subkey is left. A
        // subkey that fails to open, or has no AppDir value, is skipped.
        if (RegEnumKeyExA(product, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY installation = nullptr;
        if (RegOpenKeyExA(product, name, 0, KEY_READ, &installation) != ERROR_SUCCESS) continue;
        // The buffer is one byte larger than the size passed and is zeroed, so the string stays
        // terminated even when the stored value lacks a terminator.
        char appDir[MAX_PATH + 1] = {};
        DWORD size = MAX_PATH, type = 0;
        if (RegQueryValueExA(installation, "AppDir", nullptr, &type, reinterpret_cast<BYTE*>(appDir), &size) ==
            ERROR_SUCCESS)
            folders.push_back(std::string(appDir) + "\\obj");
        RegCloseKey(installation);
    }
    RegCloseKey(product);
    return folders;
}

bool ListHolds(HWND list, const std::string& line) {
    // Searching from -1 covers the whole list. LB_FINDSTRINGEXACT returns LB_ERR, a negative
    // value, when no item matches.
    return SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line.c_str())) >= 0;
}

// The first file matching the pattern, or an empty name.
std::string FirstMatch(const char* pattern) {
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return {};
    // Only the first name is wanted, so the search handle is closed at once. The result is the
    // bare file name, without its folder.
    FindClose(find);
    return found.cFileName;
}

// The acquisition control's calibration interface, created by ProgID.
ovx::com::ComPtr<IDispatch> CalibrationInterface(const char16_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return {};
    ovx::com::ComPtr<IDispatch> control;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid())) || !control)
        return {};
    ovx::com::ComPtr<IDispatch> calibration;
    // The calibration interface is obtained through QueryInterface on the created control and held
    // as an IDispatch; a failure gives an empty pointer.
    if (FAILED(control->QueryInterface(ICalibProps::iid, calibration.PutVoid()))) return {};
    return calibration;
}

bool IsTrue(const VARIANT& answer) {
    return (answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE) ||
           ((answer.vt == VT_I4 || answer.vt == VT_I2) && answer.lVal != 0);
}

int CheckThroughControl(std::uint32_t serial, std::string* path) {
    ovx::com::ComPtr<IDispatch> calibration = CalibrationInterface(kAcquireCtrlProgId);
    if (!calibration) return kCalibrationMissing;
    BSTR fullPath = nullptr;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR | VT_BYREF;  // the arguments go last first
    args[0].pbstrVal = &fullPath;
    // Because the arguments go last first, the serial in args[1] is the method's first argument,
    // and the by-reference string that receives the full path is its second.
    args[1].vt = VT_I4;
    args[1].lVal = static_cast<LONG>(serial);
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT answer;
    VariantInit(&answer);
    const HRESULT hr = calibration->Invoke(kIsCalibrationFileAvailable, IID_NULL, 0, DISPATCH_METHOD, &params, &answer,
                                           nullptr, nullptr);
    int result = kCalibrationMissing;
    // The file counts as found only when the call succeeds and answers true; a failed call counts
    // as missing, and the path is left untouched.
    if (SUCCEEDED(hr) && IsTrue(answer)) {
        result = kCalibrationFound;
        if (path) *path = fullPath ? ovx::platform::WideToAnsi(fullPath) : std::string();
    }
    VariantClear(&answer);
    SysFreeString(fullPath);
    return result;
}

bool InstallThroughControl() {
    ovx::com::ComPtr<IDispatch> calibration = CalibrationInterface(kAcquireCtrlCurrentProgId);
    if (!calibration) return false;
    VARIANT source;
    VariantInit(&source);  // empty: the control asks for the file itself
    DISPPARAMS params{&source, nullptr, 1, 0};
    VARIANT answer;
    VariantInit(&answer);
    const HRESULT hr =
        calibration->Invoke(kInstallCalibrationFile, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
    const bool installed = SUCCEEDED(hr) && IsTrue(answer);
    VariantClear(&answer);
    return installed;
}

}  // namespace

bool SerialOfFileName(const std::string& fileName, std::uint32_t& serial) {
    // For example, "st12345.cor" takes the text between index 2 and the first dot, "12345", giving
    // 12345. The first two characters are not checked.
    if (fileName.size() < 3) return false;
    const std::string text = fileName.substr(2, fileName.find('.') == std::string::npos ? std::string::npos
                                                                                          : fileName.find('.') - 2);
    // A ten-digit limit keeps the value within 64 bits for the 32-bit check that follows.
    // "st4294967296.cor" passes here but exceeds 0xFFFFFFFF; "st.cor" fails here because its text
    // is empty.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    serial = static_cast<std::uint32_t>(value);
    return true;
}

int SearchCalibrationFiles(HWND list, std::uint32_t serial, std::string* path) {
    // Folders are searched in this order: System_Path, the system folder, XPath, then each
    // installation's obj folder. When several hold the serial's file, the last one found supplies
    // the path.
    std::vector<std::string> folders{FolderSetting("System_Path"), SystemFolder(), FolderSetting("XPath")};
    for (std::string& folder : ApplicationObjectFolders()) folders.push_back(std::move(folder));
    if (list) SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int added = 0;
    bool found = false;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string pattern = folder + "\\st*.cor";
        WIN32_FIND_DATAA file{};
        HANDLE find = FindFirstFileA(pattern.c_str(), &file);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = file.cFileName;
            const std::size_t dot = name.find('.');
            const std::string serialText = name.size() > 2 ? name.substr(2, dot == std::string::npos ? std::string::npos : dot - 2)
                                                            : std::string();
            const std::string line = folder + "  " + serialText;
            // A line already present, such as the same folder reached through two settings, is
            // neither added again nor counted.
            if (list && !ListHolds(list, line)) {
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
                ++added;
            }
            std::uint32_t fileSerial = 0;
            if (serial != 0 && SerialOfFileName(name, fileSerial) && fileSerial == serial) {
                found = true;
                if (path) *path = folder + "\\" + name;
            }
        } while (FindNextFileA(find, &file));
        FindClose(find);
    }
    // When the serial is found, the result is 1 whatever the line count. Without a list, added
    // stays 0, so such a caller gets 1 only on a match.
    return found ? 1 : added;
}

int CheckCalibrationFile(std::uint32_t serial, std::uint8_t typeByte, std::string* path) {
    // Checks run in order: serial 0 is missing, an emulator type byte needs no file, the DICOM
    // installation asks the control, and any other kind searches the folders.
    if (serial == 0) return kCalibrationMissing;
    if (typeByte >= kEmulatorFirst && typeByte <= kEmulatorLast) return kCalibrationNotNeeded;
    if (ovxservice::GetInstallationKind() == ovxservice::kKindDicom) return CheckThroughControl(serial, path);
    return SearchCalibrationFiles(nullptr, serial, path) == 1 ? kCalibrationFound : kCalibrationMissing;
}

DWORD CopyCalibrationFileThread(LPVOID resultWord) {
    auto* result = static_cast<std::atomic<int>*>(resultWord);
    const std::string name = FirstMatch(kFloppyPattern);
    std::string target = FolderSetting("System_Path");
    // When System_Path is set, a separator is appended before the file name is added; otherwise
    // the installation's folder is used as it stands.
    target = target.empty() ? ovxservice::Installation().installFolder : target + "\\";
    const bool copied =
        !name.empty() && !target.empty() && CopyFileA((std::string("a:\\") + name).c_str(), (target + name).c_str(), FALSE);
    result->store(copied ? 1 : 0);
    return 0;
}

INT_PTR CopyFilesDialog::DoModal(HWND owner) {
    const INT_PTR result = DialogBoxParamA(ovx::settings::CurrentResourceHandle(), "WAITDLG", owner, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    // The worker writes result_, which lives in this object, so DoModal waits for the thread to
    // end before closing its handle and returning, even after the dialog has closed.
    if (worker_) {
        WaitForSingleObject(worker_, INFINITE);
        CloseHandle(worker_);
        worker_ = nullptr;
    }
    return result;
}

INT_PTR CALLBACK CopyFilesDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = DialogOwner<CopyFilesDialog>(dialog, message, lParam);
    switch (message) {
    case WM_INITDIALOG:
        self->result_.store(-1);
        self->worker_ = CreateThread(nullptr, 0, CopyCalibrationFileThread, &self->result_, 0, nullptr);
        // If no thread starts, storing 0 lets the first timer tick end the dialog with 0 instead
        // of waiting forever.
        if (!self->worker_) self->result_.store(0);
        SetTimer(dialog, kCopyTimer, kCopyPollMs, nullptr);
        return TRUE;
    case WM_TIMER:
        if (!self || wParam != kCopyTimer) return FALSE;
        // Each tick kills and re-arms the timer, so the word is checked every kCopyPollMs. A copy
        // taking 1.2 s is still pending at the 0.5 s and 1.0 s ticks and ends the dialog at the
        // 1.5 s tick.
        KillTimer(dialog, kCopyTimer);
        if (self->result_.load() == -1) {
            SetTimer(dialog, kCopyTimer, kCopyPollMs, nullptr);
        } else {
            EndDialog(dialog, self->result_.load() == 1 ? 1 : 0);
        }
        return TRUE;
    default: return FALSE;
    }
}

bool InstallCalibrationFileAction(HWND owner, std::string* fileName) {
    bool installed = false;
    std::string name;
    // Through the control no file name is known, so name stays empty, both in the report line and
    // in fileName.
    if (ovxservice::GetInstallationKind() == ovxservice::kKindDicom) {
        installed = InstallThroughControl();
    } else {
        const std::string prompt = UiString(IDS_INSERT_CALIBRATION_DISK,
                                            "To proceed, please do the following:\n1. Insert disk containing the Sensor "
                                            "Calibration File in the floppy drive\n2. Click 'OK'");
        MessageBoxA(owner, prompt.c_str(), UiString(IDS_UTILITY_MESSAGE, "Diagnostic Utility Message").c_str(), MB_OK);
        // The floppy is checked once, after the user confirms the prompt. With no match, no copy
        // is attempted and the action fails.
        name = FirstMatch(kFloppyPattern);
        if (name.empty()) {
            const std::string text = UiString(
                IDS_NO_CALIBRATION_DISK, "Drive a: is not ready or disk doesn't contain the Sensor Calibration File.");
            MessageBoxA(owner, text.c_str(), UiString(IDS_UTILITY_ERROR, "Diagnostic Utility Error").c_str(),
                        MB_OK | MB_ICONSTOP);
        } else {
            installed = CopyFilesDialog().DoModal(owner) != 0;
        }
    }
    AppendReportLine(installed ? FormatUi(IDS_CALIBRATION_INSTALLED,
                                          "Action: The Sensor Calibration File %s is installed successfully.", name.c_str())
                               : FormatUi(IDS_CALIBRATION_FAILED, "Error: Failed to install the Sensor Calibration File %s.",
                                          name.c_str()));
    if (fileName) *fileName = name;
    return installed;
}

}  // namespace ovxdiag
