#pragma once
// What the loader offers other platform libraries: the resource library
// opens files "as data" (LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE)
// without running their code, and reads the resources of loaded modules
// from their files.

#include <win/types.h>

#include <string>
#include <string_view>

namespace ovx::platform {

struct DataFileModuleHooks {
    // Opens the host file as data; a non-null module handle that the loader
    // hands out as is, or null with SetLastError.
    HMODULE (*open)(const std::string& hostPath) = nullptr;
    // Releases a handle that `open` gave; false when it is not one of them.
    bool (*close)(HMODULE module) = nullptr;
    // The host path of a handle that `open` gave; false when it is not one.
    bool (*hostPath)(HMODULE module, std::string& path) = nullptr;
};
// Without hooks, loading as data fails with ERROR_NOT_SUPPORTED.
void RegisterDataFileModuleHooks(const DataFileModuleHooks& hooks);

// The host file a module name resolves to by the loader's rules ("OVXGRAB.DLL"
// -> ".../OVXGRAB.so"); empty when there is none.
std::string ResolveModuleFile(std::string_view moduleName);
// The host path of a loaded module (the program for null); empty when the
// handle is no module.
std::string ModuleHostPath(HMODULE module);
// The module that holds an address of its code or data; null when none.
HMODULE ModuleFromAddress(const void* address);

}  // namespace ovx::platform
