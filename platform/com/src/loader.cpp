/*
 * Thin wrappers over the Win32 loader for in-process servers: a module is opened by path, its
 * exports are found by name, and it is closed when no longer needed. Symbol lookup and close both
 * accept the null handle left by a failed open.
 */
#include "loader.h"

namespace ovx::com::detail {

ServerModule OpenServerModule(const std::string& path) { return {LoadLibraryA(path.c_str())}; }

void* ServerSymbol(const ServerModule& module, const char* name) {
    if (!module.handle) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module.handle, name));
}

void CloseServerModule(const ServerModule& module) {
    if (module.handle) FreeLibrary(module.handle);
}

// UNCHANGED_REFCOUNT takes no reference on the module, so nothing has to be freed afterwards; if
// no module contains the address the result is empty.
std::string ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return {};
    char path[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, n);
}

}  // namespace ovx::com::detail
