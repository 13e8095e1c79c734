/*
 * Reads files whole under a size cap, makes and removes a private temporary folder, finds
 * OVXDI.dll beside the running program, reads a file's product version, finds the highest
 * initfw<n>.bin resource revision, and starts processes. ReadWhole reports missing, too-large and
 * failed reads separately, so each caller can give each case its own result. PrivateTempFolder
 * keeps only a folder it created itself, and its destructor deletes that folder's plain files and
 * the folder through RemoveFolderAndFiles. FindNewestFirmwareRevision scans the module it is
 * given, or else maps OVXDI.dll as a data file just for the scan and frees it afterwards.
 */
#include <ovxusb/firmware_files.h>

#include <ovx/platform/export_guard.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace ovxusb {

// Any result other than Read leaves bytes empty. A file of 4 GiB or more (high part nonzero) or
// over limit is TooLarge and is never read. A zero-length file is Read with empty bytes, and
// ReadFile is not called.
ReadResult ReadWhole(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return ReadResult::Missing;
    DWORD high = 0;
    DWORD size = GetFileSize(in, &high);
    ReadResult result = ReadResult::Read;
    if (size == INVALID_FILE_SIZE || high != 0 || size > limit) {
        result = ReadResult::TooLarge;
    } else {
        bytes.resize(size);
        DWORD read = 0;
        if (size && (!ReadFile(in, bytes.data(), size, &read, nullptr) || read != size)) {
            bytes.clear();
            result = ReadResult::Failed;
        }
    }
    CloseHandle(in);
    return result;
}

PrivateTempFolder::PrivateTempFolder(const char* prefix) {
    char temp[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns the length without the terminator, or the size it needs when the buffer
    // is too small. So a length at or above the buffer size means the path did not fit, and path_
    // stays empty.
    if (length == 0 || length >= sizeof temp) return;
    std::random_device entropy;
    // Up to 64 names are tried. Each is the prefix cut to 32 characters, the process id and 64
    // random bits, ending in a backslash that path_ keeps. For example, prefix "ovx" in process
    // 1234 gives ovx-1234- followed by 16 hex digits and a backslash. If all 64 fail, path_ stays
    // empty and the destructor removes nothing.
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "%.32s-%lu-%08x%08x\\", prefix ? prefix : "ovx",
                      static_cast<unsigned long>(GetCurrentProcessId()), entropy(), entropy());
        std::string candidate = std::string(temp, length) + name;
        // Made afresh or not at all: an existing folder (someone else's)
        // is never taken over.
        if (CreateDirectoryA(candidate.substr(0, candidate.size() - 1).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
}

PrivateTempFolder::~PrivateTempFolder() {
    // The removal runs inside Guarded, so nothing thrown while deleting leaves the destructor.
    ovx::platform::Guarded([this] {
        if (!path_.empty()) RemoveFolderAndFiles(path_);
    });
}

// Only plain files directly inside the folder are deleted, and failed deletes are ignored.
// Subfolders are not entered, so a folder that holds one is not empty when RemoveDirectoryA is
// called and stays in place.
void RemoveFolderAndFiles(const std::string& folder) {
    if (folder.empty()) return;
    std::string base = folder;
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((base + "*.*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string entry = found.cFileName;
            if (entry != "." && entry != ".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((base + entry).c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // The separator added above is cut off again, so "C:\t" and "C:\t\" both remove C:\t.
    RemoveDirectoryA(base.substr(0, base.size() - 1).c_str());
}

std::string ModuleFolder(HMODULE module) {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A zero length means failure, and a length equal to the buffer size means the path was cut
    // off. Either case gives an empty string, as does a path with no separator.
    if (length == 0 || length >= sizeof path) return {};
    std::string file(path, length);
    std::size_t slash = file.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    // The trailing separator is kept so callers can append a file name directly. For example,
    // C:\OVX\prog.exe gives C:\OVX\.
    return file.substr(0, slash + 1);
}

HMODULE OpenDriverInterfaceAsData() {
    const std::string folder = ModuleFolder(nullptr);
    if (folder.empty()) return nullptr;
    const std::string path = folder + "OVXDI.dll";
    // Loaded as a data file, so none of the library's code runs and only its resources can be
    // reached. The caller frees the handle.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

bool GetFileProductVersion(const char* file, std::string* text) {
    if (!text) return false;
    text->clear();
    if (!file) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    if (size == 0) return false;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(file, handle, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || !value)
        return false;
    const char* chars = static_cast<const char*>(value);
    // The reported length may count the terminating null, so strnlen stops at the first null
    // within length.
    text->assign(chars, strnlen(chars, length));
    return true;
}

namespace {

int NewestIn(HMODULE module) {
    char name[32];
    // Walks revisions from 100 down to 34 and returns the first whose initfw<n>.bin FILE resource
    // exists. With initfw36 and initfw40 present it returns 40. With none present it still returns
    // 34.
    for (int n = 100; n >= 34; --n) {
        std::snprintf(name, sizeof name, "initfw%d.bin", n);
        if (FindResourceA(module, name, "FILE")) return n;
    }
    return 34;
}

}  // namespace

int FindNewestFirmwareRevision(HMODULE module) {
    if (module) return NewestIn(module);
    // The service programs ask without the library loaded: its file beside
    // the program is read as data, by its full path.
    HMODULE data = OpenDriverInterfaceAsData();
    // 0 means only that the library file could not be loaded. A result of 34 may mean that no
    // resource matched.
    if (!data) return 0;
    int newest = NewestIn(data);
    FreeLibrary(data);
    return newest;
}

namespace {

// Shown normally, at normal priority, inheriting no handles. Without an
// application the command line's first word names the program.
bool Start(const char* application, const std::string& commandLine, PROCESS_INFORMATION& process) {
    // Zeroed first, so the handles in process read null when creation fails.
    process = PROCESS_INFORMATION{};
    // CreateProcessA takes a writable command line, so it gets a null-terminated copy rather than
    // the string's own storage.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // On success the caller owns hProcess and hThread in process and must close them.
    return CreateProcessA(application, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                          &startup, &process) != FALSE;
}

}  // namespace

bool StartProgram(const std::string& path, const std::string& commandLine, PROCESS_INFORMATION& process) {
    // An empty path is refused rather than passed on as a null application name, which would make
    // the command line's first word the program.
    if (path.empty()) {
        process = PROCESS_INFORMATION{};
        return false;
    }
    return Start(path.c_str(), commandLine, process);
}

bool StartCommandLine(const std::string& commandLine, PROCESS_INFORMATION& process) {
    return Start(nullptr, commandLine, process);
}

}  // namespace ovxusb
