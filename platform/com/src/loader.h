#pragma once
// How COM reaches the platform loader. The base library's loader
// (LoadLibraryA and its companions) is referenced weakly: until a process
// carries it, servers are opened with the host's dynamic loader by their
// file path, so activation through the registry works either way.

#include <win/kernel.h>

#include <string>

HMODULE LoadLibraryA(LPCSTR fileName) __attribute__((weak));
BOOL FreeLibrary(HMODULE module) __attribute__((weak));
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) __attribute__((weak));
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) __attribute__((weak));
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) __attribute__((weak));

namespace ovx::com::detail {

struct ServerModule {
    void* handle = nullptr;
    bool platform = false;  // opened through the platform loader
};

ServerModule OpenServerModule(const std::string& path);
void* ServerSymbol(const ServerModule& module, const char* name);
void CloseServerModule(const ServerModule& module);
std::string ModuleFileOf(const void* address);

}  // namespace ovx::com::detail
