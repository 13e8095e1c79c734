#include "loader.h"

#include <dlfcn.h>

namespace ovx::com::detail {

namespace {
bool PlatformLoader() { return &LoadLibraryA != nullptr && &GetProcAddress != nullptr && &FreeLibrary != nullptr; }
}  // namespace

ServerModule OpenServerModule(const std::string& path) {
    if (PlatformLoader()) return {LoadLibraryA(path.c_str()), true};
    return {dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), false};
}

void* ServerSymbol(const ServerModule& module, const char* name) {
    if (!module.handle) return nullptr;
    if (module.platform) return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.handle), name));
    return dlsym(module.handle, name);
}

void CloseServerModule(const ServerModule& module) {
    if (!module.handle) return;
    if (module.platform)
        FreeLibrary(static_cast<HMODULE>(module.handle));
    else
        dlclose(module.handle);
}

std::string ModuleFileOf(const void* address) {
    if (&GetModuleHandleExA != nullptr && &GetModuleFileNameA != nullptr) {
        HMODULE module = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(address), &module)) {
            char path[MAX_PATH * 4] = {};
            const DWORD n = GetModuleFileNameA(module, path, sizeof path);
            if (n) return std::string(path, n);
        }
    }
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

}  // namespace ovx::com::detail
