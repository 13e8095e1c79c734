#pragma once
// The shell's notification icons and folder browser.

#include <win/user.h>

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;
// Icons are kept per (window, id); the automation interface lists them and
// sends their callback messages.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);

// The folder browser: answered by the automation interface (a Windows path),
// cancelled when unanswered.
struct ITEMIDLIST_;
using LPITEMIDLIST = ITEMIDLIST_*;
using LPCITEMIDLIST = const ITEMIDLIST_*;
using BFFCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM, LPARAM);
struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_NEWDIALOGSTYLE 0x0040
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONA (WM_USER + 102)
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST idList, LPSTR path);
// Item lists are allocated with malloc: ILFree (or a free()-based
// CoTaskMemFree) releases them.
void ILFree(LPITEMIDLIST idList);
