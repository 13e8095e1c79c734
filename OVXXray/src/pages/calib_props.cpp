/*
 * Lists, installs and gathers the calibration files of the folder shown, and hands that folder to
 * every object on Apply. Calibration() gives the first object's ICalibProps, and each action
 * returns early when there is none. Initialise builds the report list on WM_INITDIALOG. Install,
 * ChangePath and Scan then refill it through FillList after a change. folder_ outlives the dialog
 * window, so Apply can still write it after WM_DESTROY has cleared list_.
 */
#include "pages/calib_props.h"

#include "calibration/calibration_folder.h"
#include "control/bstr_text.h"
#include "device/device_library.h"
#include "ui/browse_folder.h"

#include <ovx/settings/ui_strings.h>
#include <win/commctrl.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <array>
#include <cstdio>
#include <vector>

namespace ovxxray {
namespace {

// One list column: the title's string id and the text passed with it to LoadUiString.
struct Column {
    UINT title;
    const char* fallback;
};
const Column kColumns[] = {{IDS_COLUMN_SERIAL, "Serial Number"},
                           {IDS_COLUMN_WIDTH, "Width"},
                           {IDS_COLUMN_HEIGHT, "Height"},
                           {IDS_COLUMN_DATE, "Calibration Date"}};

// Guards the install button against re-entry through the file dialog's
// own message loop (one per module, as the dialog is).
bool g_installing = false;

// The message-box caption for the page's questions.
std::string Caption() { return ovx::settings::LoadUiString(IDS_APP_NAME, "OVXXray"); }

// Sets the text of sub-item `column` in row `row`; the row must already exist.
void SetCell(HWND list, int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The application folders of older installations, as the acquisition
// library finds them in the registry (none when it cannot say).
std::vector<std::string> ApplicationFolders() {
    // A null list makes GetAllDirectoriesEx return only how many folders there are, so buffers can
    // be allocated before the real call.
    DeviceLibrary& library = TheDeviceLibrary();
    const int count = library.GetAllDirectoriesEx(nullptr);
    if (count <= 0) return {};
    // One zero-filled buffer of kOvxPathOptionBytes per folder; the library writes into these
    // through the pointer array.
    std::vector<std::array<char, kOvxPathOptionBytes>> buffers(static_cast<std::size_t>(count));
    std::vector<char*> pointers;
    for (auto& buffer : buffers) {
        buffer.fill('\0');
        pointers.push_back(buffer.data());
    }
    char** list = pointers.data();
    const int found = library.GetAllDirectoriesEx(&list);
    std::vector<std::string> folders;
    // Capped at count as well, since the second call could report more folders than there are
    // buffers.
    for (int i = 0; i < found && i < count; ++i) {
        // Forces a terminator even if the library filled the whole buffer.
        buffers[static_cast<std::size_t>(i)].back() = '\0';
        folders.emplace_back(buffers[static_cast<std::size_t>(i)].data());
    }
    return folders;
}

// The question before one copy: the text's "%s" is the file.
std::string CopyQuestion(const std::string& file) {
    // Only the first "%s" is replaced, and the file name is never used as a format string, so a
    // '%' in a path stays literal.
    std::string text = ovx::settings::LoadUiString(
        IDS_SCAN_COPY_QUESTION, "Do you want to copy the calibration file from\n%s\n to the Calibration File Path folder?");
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, file);
    return text;
}

}  // namespace

// Null when there are no objects or the first one lacks ICalibProps; every action checks for this
// first.
ovx::com::ComPtr<ICalibProps> CalibProps::Calibration() const {
    ovx::com::ComPtr<ICalibProps> calibration;
    if (!objects_.empty() && objects_.front())
        objects_.front()->QueryInterface(ICalibProps::iid, calibration.PutVoid());
    return calibration;
}

STDMETHODIMP CalibProps::Apply() {
    // folderKnown_ is set only once Initialise has read SysPath, so applying a page that was never
    // shown writes no empty folder.
    if (folderKnown_) {
        // One BSTR serves every object and is freed after the loop; objects without ICalibProps
        // are skipped.
        BSTR path = SysAllocString(ovx::platform::AnsiToWide(folder_).c_str());
        for (const auto& object : objects_) {
            ovx::com::ComPtr<ICalibProps> calibration;
            if (object && SUCCEEDED(object->QueryInterface(ICalibProps::iid, calibration.PutVoid())))
                calibration->put_SysPath(path);
        }
        SysFreeString(path);
    }
    SetDirty(false);
    return S_OK;
}

void CalibProps::Initialise() {
    list_ = Item(IDC_CALIBRATION_LIST);
    ovx::com::ComPtr<ICalibProps> calibration = Calibration();
    if (!calibration) return;
    // A folder chosen but not yet applied stays when the page shows again.
    if (!Dirty()) {
        BSTR path = nullptr;
        calibration->get_SysPath(&path);
        folder_ = Narrow(path);
        SysFreeString(path);
    }
    folderKnown_ = true;
    SetDlgItemTextA(Window(), IDC_CALIBRATION_PATH, folder_.c_str());

    // Clears the view-type and sort bits and sets report view; list rows then keep their order of
    // insertion.
    LONG_PTR style = GetWindowLongPtrA(list_, GWL_STYLE);
    style = (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_SORTASCENDING | LVS_SORTDESCENDING)) | LVS_REPORT |
            LVS_SHOWSELALWAYS;
    SetWindowLongPtrA(list_, GWL_STYLE, style);
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    RECT client{};
    GetClientRect(list_, &client);
    // Four equal columns, each a quarter of the client width: a 400-pixel list gives columns 100
    // pixels wide.
    const int width = static_cast<int>((client.right - client.left) * 0.25);
    for (int i = 0; i < 4; ++i) {
        const std::string title = ovx::settings::LoadUiString(kColumns[i].title, kColumns[i].fallback);
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = const_cast<char*>(title.c_str());
        column.iSubItem = i;
        SendMessageA(list_, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    FillList();
}

void CalibProps::FillList() {
    // Does nothing once WM_DESTROY has cleared list_.
    if (!list_) return;
    SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (const CalibrationFileEntry& file : ListCalibrationFiles(folder_)) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<char*>(file.serial.c_str());
        // Sub-items go to the index the list returns, and row advances only on a successful
        // insert, so a failed row leaves no gap.
        const int index = static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        if (index < 0) continue;
        SetCell(list_, index, 1, std::to_string(file.width));
        SetCell(list_, index, 2, std::to_string(file.height));
        SetCell(list_, index, 3, file.date);
        ++row;
    }
}

void CalibProps::Install() {
    if (g_installing) return;
    ovx::com::ComPtr<ICalibProps> calibration = Calibration();
    if (!calibration) return;
    // Set across the call so a click during the control's dialog returns at once, and cleared
    // whatever the result.
    g_installing = true;
    VARIANT source;
    VariantInit(&source);
    VARIANT_BOOL installed = 0;
    // The source is an empty VARIANT; the list is refilled only when the call succeeds and reports
    // an install.
    const HRESULT hr = calibration->InstallCalibrationFile(source, &installed);
    g_installing = false;
    if (SUCCEEDED(hr) && installed) FillList();
}

void CalibProps::ChangePath() {
    if (!Calibration()) return;
    std::string folder;
    // folder starts empty, so the browser opens with no preselected folder; a cancel leaves the
    // page unchanged.
    if (!BrowseForDirectory(folder, nullptr, Window(), 0)) return;
    folder_ = folder;
    SetDlgItemTextA(Window(), IDC_CALIBRATION_PATH, folder_.c_str());
    FillList();
    // The controls get the folder when the frame applies the page.
    SetDirty(true);
}

bool CalibProps::Gather(const std::string& file, bool ask) {
    if (ask) {
        // Yes copies, No skips this file but keeps the scan going, and Cancel stops it. Without
        // `ask`, every file is copied.
        const int answer = MessageBoxA(Window(), CopyQuestion(file).c_str(), Caption().c_str(), MB_YESNOCANCEL);
        if (answer == IDCANCEL) return false;
        if (answer == IDNO) return true;
    }
    CopyIntoFolder(file, folder_);
    FillList();
    return true;
}

void CalibProps::Scan() {
    ovx::com::ComPtr<ICalibProps> calibration = Calibration();
    if (!calibration) return;
    const int answer = MessageBoxA(Window(), ovx::settings::LoadUiString(IDS_SCAN_PROMPT).c_str(), Caption().c_str(),
                                   MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    // Yes at the first question means a question per file; No means copying every file without
    // asking.
    const bool ask = answer == IDYES;

    // Searched in order: older installations' folders, the control's SysPath, the current
    // directory, and XPath from ovx.ini when set.
    std::vector<std::string> folders = ApplicationFolders();
    BSTR sysPath = nullptr;
    calibration->get_SysPath(&sysPath);
    folders.push_back(Narrow(sysPath));
    SysFreeString(sysPath);
    char current[MAX_PATH] = {};
    if (GetCurrentDirectoryA(sizeof current, current)) folders.emplace_back(current);
    // Read whole: a cut value would name another folder.
    char xpath[MAX_PATH] = {};
    GetPrivateProfileStringA("OVX", "XPath", "", xpath, sizeof xpath, "ovx.ini");
    if (xpath[0]) folders.emplace_back(xpath);

    for (std::string folder : folders) {
        // The trailing backslash is dropped so "C:\A\" and "C:\A" compare as one folder.
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        // Never the folder shown onto itself.
        if (SameFolder(folder, folder_)) continue;
        for (const std::string& file : FindCalibrationFiles(folder)) {
            // Also skips a found file that already lies in the folder shown. A path with no
            // backslash compares whole.
            if (SameFolder(file.substr(0, file.rfind('\\')), folder_)) continue;
            if (!Gather(file, ask)) return;
        }
    }
}

INT_PTR CalibProps::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            Initialise();
            return TRUE;
        case WM_COMMAND:
            // Only button clicks are handled; other notifications go to the dialog manager.
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            switch (LOWORD(wParam)) {
                case IDC_INSTALL_CALIBRATION:
                    Install();
                    return TRUE;
                case IDC_CHANGE_PATH:
                    ChangePath();
                    return TRUE;
                case IDC_SCAN_CALIBRATION:
                    Scan();
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DESTROY:
            // The list dies with the window; clearing the handle keeps FillList from using a stale
            // one.
            list_ = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace ovxxray
