#pragma once
// The platform loader, referenced weakly: a process whose base library
// does not carry it yet still links, and activation of servers through
// the registry then reports CO_E_DLLNOTFOUND.

#include <win/kernel.h>

HMODULE LoadLibraryA(LPCSTR fileName) __attribute__((weak));
BOOL FreeLibrary(HMODULE module) __attribute__((weak));
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) __attribute__((weak));
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) __attribute__((weak));
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) __attribute__((weak));

namespace ovx::com {
inline bool LoaderPresent() { return &LoadLibraryA != nullptr && &GetProcAddress != nullptr; }
}  // namespace ovx::com
