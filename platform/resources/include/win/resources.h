#pragma once
// Resources of a module: found by type and name (or id), case-insensitively,
// in a loaded module or in a file opened only as data
// (LoadLibraryExA(..., LOAD_LIBRARY_AS_DATAFILE)). The data of each
// resource type has the standard binary layout of its type (string blocks
// of 16, dialog templates, menus, bitmaps without their file header, icon
// groups, VS_VERSIONINFO), so the window system and the version functions
// read them as Windows does.

#include <win/types.h>

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_DLGINIT MAKEINTRESOURCEA(240)
#define RT_TOOLBAR MAKEINTRESOURCEA(241)

// A null module is the program. Names may be MAKEINTRESOURCEA ids or texts
// ("#123" is the id 123); texts compare without regard to case.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// String tables: copies at most size-1 characters and a NUL; returns the
// length copied, 0 when the string does not exist. size 0 is not supported.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// Version information (the VS_VERSIONINFO resource of a file).
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO; "\StringFileInfo\040904B0\ProductVersion"
// and the like give texts; "\VarFileInfo\Translation" the language pairs.
// The block is one that GetFileVersionInfoA filled (texts are converted into
// the room it leaves after the block) or a locked RT_VERSION resource.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
