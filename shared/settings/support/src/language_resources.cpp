/*
 * Decides once per process which language resource library this module uses, from the values of
 * the Language key under HKEY_LOCAL_MACHINE, and keeps that library loaded.
 * LoadLanguageResourceDll runs Decide under a once flag and caches the resulting handle in a
 * function-local state. UseLanguageResources then installs that handle as the module's current
 * resource handle. LanguageLibraryPath builds the candidate file name from the module's own file
 * name, and the library must pass a version check against the module's minimum record before it is
 * loaded.
 */
#include "ovx/settings/language_resources.h"

#include <win/kernel.h>
#include <win/registry.h>

#include <memory>
#include <mutex>

#include <ovx/platform/text.h>

#include "ovx/settings/library_holder.h"
#include "ovx/settings/module_state.h"
#include "ovx/settings/registry_settings.h"
#include "ovx/settings/resource_version.h"

namespace ovx::settings {
namespace {

constexpr int kValueBuffer = 1024;
// A built path of this length or more is refused, so an accepted path fits a MAX_PATH buffer
// together with its terminator.
constexpr std::size_t kMaxPath = 260;

struct PathParts {
    std::string drive;   // "C:" or empty
    std::string folder;  // with its final separator
    std::string base;    // without extension
};

// The C runtime's split of a path into drive, folder, name and extension.
PathParts Split(const std::string& path) {
    // For "C:\\App\\Tool.dll" this gives drive "C:", folder "\\App\\" and base "Tool". A name
    // without a dot keeps the whole name as its base.
    PathParts p;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        p.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    std::size_t slash = rest.find_last_of("\\/");
    std::string name = rest;
    if (slash != std::string::npos) {
        p.folder = rest.substr(0, slash + 1);
        name = rest.substr(slash + 1);
    }
    std::size_t dot = name.find_last_of('.');
    p.base = dot == std::string::npos ? name : name.substr(0, dot);
    return p;
}

struct LanguageState {
    std::once_flag once;
    std::unique_ptr<LibraryHolder> holder;  // freed when the module goes away
    HMODULE handle = nullptr;
};

// The function-local static is built on first use. Its holder keeps the chosen library loaded
// until static destruction.
LanguageState& State() {
    static LanguageState state;
    return state;
}

std::string ReadLanguageValue(RegistrySettings& settings, const char* name, const char* defaultText) {
    char buffer[kValueBuffer] = {0};
    settings.ReadStringDefault("Language", name, buffer, sizeof buffer, defaultText);
    return buffer;
}

// Each early return leaves the module without a language library: English (also the default when
// the value is unset), an unknown module file, an empty suffix, a path that is too long, or a
// library that fails the version check down to build depth.
HMODULE Decide() {
    RegistrySettings settings(HKEY_LOCAL_MACHINE);
    const std::string language = ReadLanguageValue(settings, "Language", "English");
    if (ovx::platform::AnsiEqualNoCase(language, "English")) return nullptr;

    // The file of the module that compiles this code, not the program's.
    const std::string moduleFile = ModuleFileName();
    if (moduleFile.empty()) return nullptr;
    const std::string subDir = ReadLanguageValue(settings, "SubDir", "");
    const std::string suffix = ReadLanguageValue(settings, "SuffixCode", "");
    const std::string path = LanguageLibraryPath(moduleFile, subDir, suffix);
    if (path.empty()) return nullptr;
    if (CheckResourceVersion(path.c_str(), moduleFile.c_str(), kMinimumResourceVersionName, 2) < 0) return nullptr;

    LanguageState& s = State();
    s.holder = std::make_unique<LibraryHolder>(path.c_str());
    return s.holder->Handle();
}

}  // namespace

std::string LanguageLibraryPath(const std::string& moduleFileName, const std::string& subDir,
                                const std::string& suffix) {
    // With module "C:\\App\\Tool.dll" and suffix "XX", an empty SubDir gives "ToolXX.DLL",
    // "D:\\Res" gives "D:\\Res\\ToolXX.DLL", and "Lang" gives "C:\\App\\Lang\\ToolXX.DLL".
    if (suffix.empty()) return {};
    const PathParts p = Split(moduleFileName);
    std::string path;
    if (subDir.empty()) {
        path = p.base + suffix + ".DLL";
    } else if (subDir.find(':') != std::string::npos) {
        path = subDir + "\\" + p.base + suffix + ".DLL";
    } else {
        path = p.drive + p.folder + subDir + "\\" + p.base + suffix + ".DLL";
        // A module outside the machine's drives has a host path; its
        // sub-folder is then written with the host's separator.
        if (p.drive.empty() && !p.folder.empty() && p.folder[0] == '/')
            for (char& c : path)
                if (c == '\\') c = '/';
    }
    if (path.size() >= kMaxPath) return {};  // would not fit in MAX_PATH
    return path;
}

HMODULE LoadLanguageResourceDll() {
    LanguageState& s = State();
    // call_once makes concurrent first callers wait for a single decision. A null result is cached
    // as well, so a failed lookup is not tried again.
    std::call_once(s.once, [&] { s.handle = Decide(); });
    return s.handle;
}

HMODULE UseLanguageResources() {
    HMODULE previous = CurrentResourceHandle();
    // Without a language library the current handle stays as it is. The returned previous handle
    // lets a caller restore it.
    if (HMODULE language = LoadLanguageResourceDll()) SetCurrentResourceHandle(language);
    return previous;
}

}  // namespace ovx::settings
