// What the library's firmware download reads: the sensor firmware names,
// the library's FILE resources and the folders it looks in.
#include "firmware/firmware_images.h"

#include "core/library.h"
#include "firmware/firmware_loader.h"

#include <ovx/platform/module_seams.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <cstdio>

#ifndef FILE_ATTRIBUTE_TEMPORARY
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#endif

namespace ovxdi {
namespace {

// The module that holds this code: OVXDI itself, or the program that links
// the library's code.
HMODULE LibraryModule() {
    return ovx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&LibraryModule));
}

}  // namespace

std::string SensorFirmwareName(int technology, std::uint8_t revision, bool* byRevision) {
    struct Names { int technology; const char* early; const char* byRevision; };
    static const Names names[] = {
        {1, "ccddrv", "ccd%x"},     {2, "apsdrv", "aps%x"},       {5, "vlstdrv", "vlsta%x"},
        {6, "vlstbdrv", "vlstb%x"}, {8, "wireldrv", "wirel%x"},   {9, "selfdrv17", "selfdrv%x"},
    };
    // Revisions below 0x24, and 0xFF, take the fixed name; for example, technology 5 gives
    // "vlstdrv" at revision 0x10 and "vlsta34" at revision 0x34 (lowercase hex).
    const bool early = revision < 0x24 || revision == 0xFF;
    // This is set before the lookup, so a caller gets it even when no technology matches.
    if (byRevision) *byRevision = !early;
    for (const Names& n : names) {
        if (n.technology != technology) continue;
        if (early) return n.early;
        char name[32];
        std::snprintf(name, sizeof name, n.byRevision, static_cast<unsigned>(revision));
        // The return copies the local buffer into the std::string before the buffer goes out of
        // scope.
        return name;
    }
    // An unknown technology gives an empty name, which the loader treats as having no firmware.
    return {};
}

std::span<const std::uint8_t> FirmwareResource(const char* name) {
    if (!name || !*name) return {};
    HMODULE module = LibraryModule();
    HRSRC resource = FindResourceA(module, name, "FILE");
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(module, resource);
    // The span points straight into the loaded module's resource data; nothing is copied or freed
    // here.
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, resource);
    // A zero-length resource counts as absent.
    if (!data || size == 0) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

bool ExtractResourceToTemp(const char* folder, const char* name) {
    if (!folder || !name || !*folder || !*name) return false;
    std::string path = folder;
    // No separator is added here, so a folder without a trailing backslash fails.
    if (path.back() != '\\') return false;
    // The name is a resource name, never a path of its own.
    std::string file = name;
    if (file.find_first_of("\\/:") != std::string::npos || file == "." || file == "..") return false;
    auto image = FirmwareResource(name);
    // This is checked before the file is created, so a missing resource leaves no empty file
    // behind.
    if (image.empty()) return false;
    path += file;
    // CREATE_ALWAYS replaces any existing file of that name, and FILE_SHARE_READ lets others read
    // it during the write.
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL good = WriteFile(out, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
    CloseHandle(out);
    // The resource goes out in a single WriteFile call, and a short write counts as failure.
    return good && written == image.size();
}

namespace firmware_files {

// One helper serves both folders: nullptr stands for the host program, and LibraryModule() for the
// module holding this code.
std::string ProgramFolder() { return ModuleFolder(nullptr); }
std::string LibraryFolder() { return ModuleFolder(LibraryModule()); }

}  // namespace firmware_files
}  // namespace ovxdi
