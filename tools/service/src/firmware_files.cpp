#include <ovxservice/firmware_files.h>

#include <ovxusb/firmware_files.h>

#include <win/kernel.h>
#include <win/resources.h>

#include <memory>

namespace ovxservice {
namespace {

constexpr const char* kFileType = "FILE";

// Frees a module opened as data when it goes out of scope.
struct DataModule {
    explicit DataModule(HMODULE m) : module(m) {}
    ~DataModule() {
        if (module) FreeLibrary(module);
    }
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE module;
};

ovxusb::PrivateTempFolder& RunFolder() {
    static ovxusb::PrivateTempFolder folder("ovxflash");
    return folder;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

int WriteFileResource(HMODULE module, const std::string& resourceName, const std::string& folder,
                      const std::string& fileName) {
    if (!IsPlainFileName(resourceName) || !IsPlainFileName(fileName)) return kResourceMissing;
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) return kResourceNotLoaded;
    HRSRC resource = FindResourceA(module, resourceName.c_str(), kFileType);
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    if (!resource || size == 0) return kResourceMissing;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return kResourceNotLoaded;

    const std::string path = folder + fileName;
    // A file (or a link) already there goes first, a read-only file after
    // its attributes were made normal (a link is gone by then, so they are
    // never set through one); the new file is created exclusively, so a
    // link planted under its name is never followed.
    if (!DeleteFileA(path.c_str()) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return kResourceNotLoaded;
    DWORD written = 0;
    const bool whole = WriteFile(out, bytes, size, &written, nullptr) && written == size;
    const bool closed = CloseHandle(out) != FALSE;
    if (whole && closed) return kResourceWritten;
    DeleteFileA(path.c_str());
    return kResourceNotLoaded;
}

std::string TempFolder() {
    std::string path = RunFolder().Path();
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

bool ExtractFirmwareResource(const char* name) {
    const std::string folder = TempFolder();
    if (!name || folder.empty()) return false;
    DataModule library(ovxusb::OpenDriverInterfaceAsData());
    if (!library.module) return false;
    return WriteFileResource(library.module, name, folder + "\\", name) == kResourceWritten;
}

void DeleteTempFile(const char* name) {
    const std::string folder = TempFolder();
    if (!name || folder.empty() || !IsPlainFileName(name)) return;
    DeleteFileA((folder + "\\" + name).c_str());
}

bool FileExists(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty()) return false;
    return GetFileAttributesA((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace ovxservice
