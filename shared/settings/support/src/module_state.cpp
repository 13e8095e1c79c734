/*
 * Finds the module this code lives in and keeps that module's current resource handle. The handle
 * is a process-wide atomic that falls back to the module itself while it is unset or set to null.
 */
#include "ovx/settings/module_state.h"

#include <win/kernel.h>

#include <atomic>

namespace ovx::settings {
namespace {

std::atomic<HMODULE> g_resourceHandle{nullptr};

}  // namespace

HMODULE ModuleInstance() {
    HMODULE module = nullptr;
    // The address of this function identifies the module. The unchanged-refcount flag means the
    // handle is not reference-counted, so it needs no FreeLibrary.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleInstance), &module))
        return nullptr;
    return module;
}

std::string ModuleFileName() {
    std::string name(4096, '\0');
    DWORD n = GetModuleFileNameA(ModuleInstance(), name.data(), static_cast<DWORD>(name.size()));
    // A result that fills the 4096-character buffer may be truncated, so it is treated as unknown
    // and gives an empty name.
    if (n == 0 || n >= name.size()) return {};
    name.resize(n);
    return name;
}

HMODULE CurrentResourceHandle() {
    HMODULE h = g_resourceHandle.load();
    return h ? h : ModuleInstance();
}

void SetCurrentResourceHandle(HMODULE module) { g_resourceHandle.store(module); }

}  // namespace ovx::settings
