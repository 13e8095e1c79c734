/*
 * Reads a module's minimum-version record from a custom resource and a file's fixed version
 * information, and compares the two. CheckResourceVersion first takes the file's version, then
 * finds the requiring module among those loaded (by module name, or as the program's own path),
 * loads its record through LoadResourceVersion and compares major, minor, build and revision in
 * that order down to a given depth. A file without a version gives -1; a module that is not
 * loaded, a missing record or an all-zero record means no minimum and gives 0.
 */
#include "ovx/settings/resource_version.h"

#include <win/kernel.h>

#include <cstring>
#include <vector>

#include <ovx/platform/text.h>

namespace ovx::settings {
namespace {

// The loaded module with that file name; the program answers to its own
// file name too.
HMODULE LoadedModule(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    if (HMODULE module = GetModuleHandleA(fileName)) return module;
    char program[4096];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    // A return equal to the buffer size means the path was cut, so only a complete path is
    // compared with the name.
    if (n > 0 && n < sizeof program && ovx::platform::AnsiEqualNoCase(program, fileName))
        return GetModuleHandleA(nullptr);
    return nullptr;
}

}  // namespace

bool LoadResourceVersion(HMODULE module, const char* resourceName, ResourceVersion* version) {
    if (!version || !resourceName) return false;
    HRSRC resource = FindResourceA(module, resourceName, kResourceVersionType);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) return false;
    const void* data = LockResource(loaded);
    if (!data) return false;
    // Never more than the resource holds: a short record leaves the
    // remaining fields at 0 rather than reading what follows it.
    const std::size_t size = SizeofResource(module, resource);
    version->Zero();
    std::memcpy(version, data, size < sizeof *version ? size : sizeof *version);
    return true;
}

bool GetFileVersion(const char* fileName, VS_FIXEDFILEINFO* info) {
    if (!fileName || !*fileName || !info) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
    if (size == 0) return false;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(fileName, handle, size, block.data())) return false;
    void* fixed = nullptr;
    UINT length = 0;
    // The root block "\\" holds the fixed version structure; a block shorter than that structure
    // is refused rather than copied.
    if (!VerQueryValueA(block.data(), "\\", &fixed, &length) || !fixed || length < sizeof *info) return false;
    std::memcpy(info, fixed, sizeof *info);
    return true;
}

int CheckResourceVersion(const char* fileName, const char* moduleFileName, const char* resourceName, int depth) {
    VS_FIXEDFILEINFO file{};
    if (!GetFileVersion(fileName, &file)) return -1;

    // The minimum of the requiring module, which is loaded in this process.
    HMODULE module = LoadedModule(moduleFileName);
    if (!module) return 0;
    ResourceVersion minimum;
    if (!LoadResourceVersion(module, resourceName, &minimum) || minimum.IsZero()) return 0;

    const std::uint16_t have[4] = {HIWORD(file.dwFileVersionMS), LOWORD(file.dwFileVersionMS),
                                   HIWORD(file.dwFileVersionLS), LOWORD(file.dwFileVersionLS)};
    const std::uint16_t need[4] = {minimum.Major(), minimum.Minor(), minimum.Build(), minimum.Revision()};
    for (int field = 0; field < 4; ++field) {
        if (have[field] < need[field]) return -1;
        if (have[field] > need[field]) return 1;
        if (field == depth) return 0;
    }
    return 0;
}

}  // namespace ovx::settings
