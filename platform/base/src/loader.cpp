// Loading libraries and binding entry points by name.
//
// A Windows module name ("OVXGRAB.DLL", "hhctrl.ocx", "usbovx.sys", "ovxdi",
// any case) maps to the built file <NAME>.so. A bare name is looked for
// beside the program, then beside this library (the system's bin folder),
// then in the current directory; a name with a path is looked for in that
// folder of the machine (or the host). File names match without regard to
// case. An HMODULE is the address at which the module is mapped, as on
// Windows, so GetModuleHandleExA(FROM_ADDRESS) and LoadLibraryA agree.
// GetModuleFileNameA gives the real file (".so"): callers take their folder
// from it or open it for its resources and version.

#include <ovx/platform/debug_output.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/module_seams.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>

#include "internal.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace ovx::platform {
namespace {

struct Module {
    void* handle = nullptr;  // dlopen handle
    std::string hostPath;
    int loads = 0;  // LoadLibrary calls not yet freed
};

struct Loader {
    std::recursive_mutex lock;
    std::map<ULONG_PTR, Module> modules;
    DataFileModuleHooks hooks;
};
Loader& TheLoader() {
    static Loader* l = new Loader;
    return *l;
}

HMODULE BaseOfAddress(const void* address, std::string* path = nullptr) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fbase) return nullptr;
    if (path) *path = info.dli_fname ? info.dli_fname : "";
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    return BaseOfAddress(map->l_ld);
}

HMODULE ProgramModule() {
    static HMODULE program = [] {
        void* self = dlopen(nullptr, RTLD_NOW);
        return self ? BaseOfHandle(self) : nullptr;
    }();
    return program;
}

bool IsMappedExtension(std::string_view ext) {
    for (std::string_view known : {"dll", "ocx", "sys", "exe", "drv", "cpl"})
        if (AnsiEqualNoCase(ext, known)) return true;
    return false;
}

// "OVXGRAB.DLL" -> "OVXGRAB.so"; "name" -> "name.so"; "x.so" stays.
std::string MappedFileName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view ext = name.substr(dot + 1);
        if (ext == "so") return std::string(name);
        if (IsMappedExtension(ext)) return std::string(name.substr(0, dot)) + ".so";
    }
    return std::string(name) + ".so";
}

std::string FindInFolder(const std::string& folder, std::string_view name) {
    if (folder.empty()) return {};
    const std::string mapped = MappedFileName(name);
    std::string found = detail::FindNoCase(folder, mapped);
    if (found.empty()) found = detail::FindNoCase(folder, std::string(name));  // not a module name: as written
    if (found.empty()) return {};
    // Only a file loads: dlopen of a FIFO would wait for a writer for ever.
    const std::string path = folder + "/" + found;
    return detail::HostIsRegularFile(path) ? path : std::string();
}

// The loaded object whose file has this base name (any case).
HMODULE FindLoadedByName(std::string_view name) {
    struct Search {
        std::string wanted;
        std::string program;
        HMODULE found = nullptr;
    } search{Utf8ToAnsi(MappedFileName(name)), {}, nullptr};
    // The program is asked for by its Windows name ("ovxdiag.exe").
    const std::string& programPath = detail::ProgramHostPath();
    const std::string programName = programPath.substr(programPath.rfind('/') + 1);
    if (AnsiEqualNoCase(programName + ".so", search.wanted) || AnsiEqualNoCase(programName, name)) return ProgramModule();
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            std::string_view path(info->dlpi_name);
            const std::string_view base = path.substr(path.rfind('/') + 1);
            if (!AnsiEqualNoCase(Utf8ToAnsi(base), s->wanted)) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    s->found = BaseOfAddress(reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
                    return s->found ? 1 : 0;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

}  // namespace

namespace detail {
const std::string& BaseLibraryFolder() {
    static const std::string* folder = [] {
        std::string path;
        BaseOfAddress(reinterpret_cast<const void*>(&BaseLibraryFolder), &path);
        return new std::string(path.empty() ? std::string() : HostDirName(path));
    }();
    return *folder;
}
}  // namespace detail

std::string ResolveModuleFile(std::string_view moduleName) { return detail::ResolveModuleFile(moduleName, true); }

namespace detail {
std::string ResolveModuleFile(std::string_view moduleName, bool searchCurrentDirectory) {
    std::string name(moduleName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return {};
    const std::size_t sep = name.find_last_of("\\/:");
    if (sep != std::string::npos) {
        // A path: its folder through the machine's mapping (host paths stay).
        std::string folder = name.substr(0, sep + 1);
        const std::string file = name.substr(sep + 1);
        folder = HostPath(folder);
        return FindInFolder(folder, file);
    }
    for (const std::string& folder :
         {detail::HostDirName(detail::ProgramHostPath()), detail::BaseLibraryFolder(),
          searchCurrentDirectory ? HostPath(".") : std::string()}) {
        std::string found = FindInFolder(folder, name);
        if (!found.empty()) return found;
    }
    return {};
}
}  // namespace detail

void RegisterDataFileModuleHooks(const DataFileModuleHooks& hooks) {
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    l.hooks = hooks;
}

std::string ModuleHostPath(HMODULE module) {
    if (!module || module == ProgramModule()) return detail::ProgramHostPath();
    Loader& l = TheLoader();
    {
        std::lock_guard guard(l.lock);
        auto it = l.modules.find(reinterpret_cast<ULONG_PTR>(module));
        if (it != l.modules.end()) return it->second.hostPath;
        std::string path;
        if (l.hooks.hostPath && l.hooks.hostPath(module, path)) return path;
    }
    std::string path;
    if (BaseOfAddress(module, &path) == module) return path;
    return {};
}

HMODULE ModuleFromAddress(const void* address) { return BaseOfAddress(address); }

}  // namespace ovx::platform

using namespace ovx::platform;

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD flags) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = detail::ResolveModuleFile(fileName, !(flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Loader& l = TheLoader();
    constexpr DWORD kAsData = LOAD_LIBRARY_AS_DATAFILE | 0x00000020 /*AS_IMAGE_RESOURCE*/ |
                              0x00000040 /*AS_DATAFILE_EXCLUSIVE*/;
    if (flags & kAsData) {
        DataFileModuleHooks hooks;
        {
            std::lock_guard guard(l.lock);
            hooks = l.hooks;
        }
        if (!hooks.open) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        return hooks.open(path);
    }
    std::lock_guard guard(l.lock);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        OutputDebugStringA(("LoadLibrary: " + std::string(why ? why : path) + "\n").c_str());
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    HMODULE base = BaseOfHandle(handle);
    if (!base) {
        dlclose(handle);
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    Module& m = l.modules[reinterpret_cast<ULONG_PTR>(base)];
    if (m.loads > 0) dlclose(m.handle);  // one dlopen reference per module is enough
    m.handle = handle;
    m.hostPath = path;
    ++m.loads;
    return base;
}

HMODULE LoadLibraryA(LPCSTR fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
    if (!module) return detail::Fail(ERROR_INVALID_HANDLE);
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    auto it = l.modules.find(reinterpret_cast<ULONG_PTR>(module));
    if (it == l.modules.end()) {
        if (l.hooks.close && l.hooks.close(module)) return TRUE;
        // A module this loader did not load (the program, a library linked
        // at start): nothing to release.
        return BaseOfAddress(module) == module ? TRUE : detail::Fail(ERROR_INVALID_HANDLE);
    }
    if (--it->second.loads <= 0) {
        void* handle = it->second.handle;
        l.modules.erase(it);
        dlclose(handle);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // entry points are bound by name only
        return nullptr;
    }
    void* handle = nullptr;
    bool close = false;
    {
        Loader& l = TheLoader();
        std::lock_guard guard(l.lock);
        auto it = l.modules.find(reinterpret_cast<ULONG_PTR>(module));
        if (it != l.modules.end()) handle = it->second.handle;
    }
    if (!handle) {
        std::string path;
        if (!module || module == ProgramModule()) {
            handle = dlopen(nullptr, RTLD_NOW);
        } else if (BaseOfAddress(module, &path) == module) {
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        }
        close = handle != nullptr;
        if (!handle) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    dlerror();
    void* symbol = dlsym(handle, procName);
    // Only the module's own symbols: dlsym also searches its dependencies.
    if (symbol && BaseOfAddress(symbol) != (module ? module : ProgramModule())) symbol = nullptr;
    if (close) dlclose(handle);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return ProgramModule();
    std::string name(moduleName);
    const std::size_t sep = name.find_last_of("\\/:");
    if (sep != std::string::npos) {
        const std::string path = ResolveModuleFile(name);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        name = path.substr(path.rfind('/') + 1);
    }
    HMODULE found = FindLoadedByName(name);
    if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
    return found;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) {
    if (!module) return detail::Fail(ERROR_INVALID_PARAMETER);
    *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? ModuleFromAddress(moduleNameOrAddress)
                                                               : GetModuleHandleA(moduleNameOrAddress);
    if (!*module) return detail::Fail(ERROR_MOD_NOT_FOUND);
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        // Counts as a load, which FreeLibrary releases.
        const std::string path = ModuleHostPath(*module);
        if (*module != ProgramModule() && !path.empty()) {
            Loader& l = TheLoader();
            std::lock_guard guard(l.lock);
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
                Module& m = l.modules[reinterpret_cast<ULONG_PTR>(*module)];
                if (m.loads > 0) dlclose(m.handle);
                m.handle = handle;
                m.hostPath = path;
                ++m.loads;
            }
        }
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path = ModuleHostPath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    path = WindowsPath(path);
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        // Cut and terminated, returning the size, as Windows does since XP.
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}
