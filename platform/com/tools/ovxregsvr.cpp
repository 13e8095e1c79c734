// What regsvr32 does: loads an in-process server and asks it to register
// (or, with /u, unregister) itself. /s keeps quiet. Exit code 0 on success,
// 3 when the library cannot be loaded, 4 when the entry point is missing,
// 5 when the server reports a failure.

#include "../src/loader.h"

#include <win/kernel.h>
#include <win/objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsSwitch(const char* arg, const char* name) {
    return (arg[0] == '/' || arg[0] == '-') && std::strlen(arg + 1) == std::strlen(name) &&
           [&] {
               for (std::size_t i = 0; name[i]; ++i)
                   if ((arg[1 + i] | 0x20) != (name[i] | 0x20)) return false;
               return true;
           }();
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (IsSwitch(argv[i], "u"))
            unregister = true;
        else if (IsSwitch(argv[i], "s"))
            silent = true;
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: ovxregsvr [/u] [/s] <server library>\n");
        return 1;
    }
    CoInitialize(nullptr);
    const ovx::com::detail::ServerModule module = ovx::com::detail::OpenServerModule(path);
    if (!module.handle) {
        if (!silent) std::fprintf(stderr, "ovxregsvr: cannot load \"%s\"\n", path);
        CoUninitialize();
        return 3;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(ovx::com::detail::ServerSymbol(module, entryName));
    if (!entry) {
        if (!silent) std::fprintf(stderr, "ovxregsvr: \"%s\" has no %s\n", path, entryName);
        ovx::com::detail::CloseServerModule(module);
        CoUninitialize();
        return 4;
    }
    const HRESULT hr = entry();
    if (!silent) {
        if (SUCCEEDED(hr))
            std::printf("%s in \"%s\" succeeded.\n", entryName, path);
        else
            std::fprintf(stderr, "%s in \"%s\" failed: 0x%08X\n", entryName, path, unsigned(hr));
    }
    ovx::com::detail::CloseServerModule(module);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 5;
}
