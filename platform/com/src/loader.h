#pragma once
// How COM opens in-process servers: through the platform loader, which maps
// module names and paths ("OVXData.DLL", a registered path) to the built
// libraries.

#include <win/kernel.h>

#include <string>

namespace ovx::com::detail {

struct ServerModule {
    HMODULE handle = nullptr;
};

ServerModule OpenServerModule(const std::string& path);
void* ServerSymbol(const ServerModule& module, const char* name);
void CloseServerModule(const ServerModule& module);
// The file of the module that holds `address`.
std::string ModuleFileOf(const void* address);

}  // namespace ovx::com::detail
