#pragma once
// Known folders of the shell, each a fixed folder under the machine root.

#include <win/hresult.h>
#include <win/types.h>

#define CSIDL_PERSONAL 0x0005        // the user's documents
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_COMMON_DOCUMENTS 0x002E
#define CSIDL_FLAG_CREATE 0x8000

// Writes the folder (no trailing backslash) into a MAX_PATH buffer.
// Returns S_OK (0), or E_FAIL / E_INVALIDARG as an HRESULT.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create);
