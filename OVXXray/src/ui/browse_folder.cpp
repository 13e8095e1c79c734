/*
 * Wraps the shell folder browser: it optionally preselects a starting folder, turns the chosen
 * item into a file-system path and appends a trailing backslash.
 */
#include "ui/browse_folder.h"

#include <win/shellapi.h>

namespace ovxxray {
namespace {

// Preselects the starting folder once the browser is ready.
int CALLBACK PreselectFolder(HWND browser, UINT message, LPARAM, LPARAM start) {
    // With wParam TRUE, lParam is a path string, namely the caller's `path`, which outlives the
    // browser.
    if (message == BFFM_INITIALIZED && start) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, start);
    return 0;
}

}  // namespace

bool BrowseForDirectory(std::string& path, const char* title, HWND owner, UINT flags) {
    char display[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = flags;
    // The callback is installed only when there is a starting folder.
    if (!path.empty()) {
        info.lpfn = &PreselectFolder;
        info.lParam = reinterpret_cast<LPARAM>(path.c_str());
    }
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (!chosen) return false;
    char folder[MAX_PATH] = {};
    // Fails for items with no file-system path; the ID list is freed either way.
    const bool ok = SHGetPathFromIDListA(chosen, folder) != FALSE;
    ILFree(chosen);
    if (!ok) return false;
    path = folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    return true;
}

}  // namespace ovxxray
