// Common dialogs and the shell's notification icons and folder browser,
// answered by the automation interface.

#include <win/commdlg.h>
#include <win/shellapi.h>

#include "automation_internal.h"

#include <ovx/platform/machine_root.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace ovx::user {
namespace {
// Answers the file open and save, print and folder-browse dialogs and the tray-icon calls from
// queued automation answers instead of showing any window. Each dialog takes one answer, fills the
// caller's structure from it and mostly reports the outcome through RecordCommonDialog. A missing
// or empty answer is treated as a cancel. The per-thread error below is cleared on entry to the
// file and print dialogs and read back by CommDlgExtendedError. Folder results are heap blocks
// that SHGetPathFromIDListA reads and ILFree releases.
thread_local DWORD t_commDlgError = 0;

// A null title or a resource ID, which is not a readable string, falls back to the default text.
std::string Title(LPCSTR title, const char* fallback) { return title && !IS_INTRESOURCE(title) ? title : fallback; }

BOOL FileDialog(LPOPENFILENAMEA ofn, bool save) {
    t_commDlgError = 0;
    // A bad buffer fails before an answer is taken, so the queued answer is kept for the next call
    // and nothing is recorded.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    auto answer = TakeOpenFileAnswer();
    ovx::ui::CommonDialogRecord rec{save ? "save" : "open", Title(ofn->lpstrTitle, save ? "Save As" : "Open"), "", false};
    if (!answer || !*answer) {
        RecordCommonDialog(rec);
        return FALSE;  // cancelled (CommDlgExtendedError stays 0)
    }
    const std::string& path = **answer;
    // Only open dialogs check that the file exists, and they stat the host-mapped path.
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !save) {
        struct stat st;
        if (::stat(ovx::platform::HostPath(path).c_str(), &st) != 0) {
            RecordCommonDialog(rec);
            return FALSE;
        }
    }
    // The path needs room for its terminator, so a 10-character path needs nMaxFile of at least
    // 11.
    if (path.size() + 1 > ofn->nMaxFile) {
        // The buffer's first two bytes then hold the size needed.
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, 2);
        }
        RecordCommonDialog(rec);
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of("\\/");
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    // For "C:\d\a.txt", nameAt is 5, the dot is at 6 and the extension offset is 7. For
    // "C:\d.x\f", the dot at 4 lies before nameAt 7, so the offset points at the terminator.
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > nameAt ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        std::string name = path.substr(nameAt);
        // The file title is truncated to fit the buffer, leaving one byte for the terminator.
        size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, name.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    rec.answer = path;
    rec.ok = true;
    RecordCommonDialog(rec);
    return TRUE;
}

}  // namespace
}  // namespace ovx::user

using namespace ovx::user;

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return FileDialog(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return FileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return t_commDlgError; }

BOOL PrintDlgA(LPPRINTDLGA pd) {
    t_commDlgError = 0;
    // Sizes down to the full structure minus two handle-sized fields are accepted.
    if (!pd || pd->lStructSize < sizeof(PRINTDLGA) - 2 * sizeof(HGLOBAL)) return FALSE;
    bool ok;
    // Asking for defaults succeeds without taking an answer or recording anything.
    if (pd->Flags & PD_RETURNDEFAULT) {
        ok = true;
    } else {
        auto answer = TakePrintAnswer();
        ok = answer && *answer;
        RecordCommonDialog(ovx::ui::CommonDialogRecord{"print", "Print", ok ? "OVX Printer" : "", ok});
    }
    if (!ok) return FALSE;
    if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) pd->hDC = CreateDCA("WINSPOOL", "OVX Printer", nullptr, nullptr);
    if (pd->nCopies == 0) pd->nCopies = 1;
    return TRUE;
}

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    if (!data || !data->hWnd) return FALSE;
    ovx::ui::TrayIconRecord rec;
    rec.hwnd = data->hWnd;
    rec.id = data->uID;
    if (data->uFlags & NIF_MESSAGE) rec.callbackMessage = data->uCallbackMessage;
    if (data->uFlags & NIF_ICON) rec.icon = data->hIcon;
    // The tip may fill the array without a terminator, so its length is bounded by the array size.
    if (data->uFlags & NIF_TIP) rec.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip));
    switch (message) {
        // The three booleans select add, modify or delete. Delete passes no field flags.
        case NIM_ADD: return TrayIconSet(rec, true, false, false, data->uFlags) ? TRUE : FALSE;
        case NIM_MODIFY: return TrayIconSet(rec, false, true, false, data->uFlags) ? TRUE : FALSE;
        case NIM_DELETE: return TrayIconSet(rec, false, false, true, 0) ? TRUE : FALSE;
    }
    return FALSE;
}

// The item list is only a fixed path buffer. SHBrowseForFolderA allocates it with malloc, which is
// why ILFree uses free.
struct ITEMIDLIST_ {
    char path[MAX_PATH];
};

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info) return nullptr;
    auto answer = TakeFolderAnswer();
    ovx::ui::CommonDialogRecord rec{"folder", Title(info->lpszTitle, "Browse for Folder"), "", false};
    // Paths of MAX_PATH characters or more are refused so that the copy plus its terminator fits
    // in the buffer.
    if (!answer || !*answer || (*answer)->size() >= MAX_PATH) {
        RecordCommonDialog(rec);
        return nullptr;
    }
    auto* list = static_cast<ITEMIDLIST_*>(std::malloc(sizeof(ITEMIDLIST_)));
    if (!list) return nullptr;
    std::memcpy(list->path, (*answer)->c_str(), (*answer)->size() + 1);
    if (info->pszDisplayName) {
        std::string p = **answer;
        size_t slash = p.find_last_of("\\/");
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        // The copy stops at MAX_PATH bytes, and the last byte is forced to a terminator in case
        // the name was cut.
        std::memcpy(info->pszDisplayName, name.c_str(), std::min<size_t>(name.size() + 1, MAX_PATH));
        info->pszDisplayName[MAX_PATH - 1] = 0;
    }
    rec.answer = **answer;
    rec.ok = true;
    RecordCommonDialog(rec);
    return list;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (!list || !path) return FALSE;
    // At most MAX_PATH-1 characters and a terminator are copied, so the caller's buffer must hold
    // MAX_PATH bytes.
    std::memcpy(path, list->path, strnlen(list->path, MAX_PATH - 1) + 1);
    path[MAX_PATH - 1] = 0;
    return TRUE;
}

void ILFree(LPITEMIDLIST list) { std::free(list); }
