/*
 * Finds and describes the installation the utility works with, all through one shared
 * InstallationContext. It holds the selected program, its folder, the device type and the
 * temporary firmware folder. Program paths come from the registry's App Paths key for the
 * program's file name. The program name decides the installation kind, and the kind decides where
 * shared files and settings are looked for. GetFlashProgramPath searches several folders for the
 * flash programmer.
 */
#include <ovxservice/installation.h>

#include <win/kernel.h>
#include <win/registry.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace ovxservice {
namespace {

constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kSharedFolderValue = "SharedFolder";
constexpr const char* kFlashProgram = "ovxflash.exe";
// Paths the system keeps in fixed buffers of MAX_PATH bytes.
constexpr std::size_t kLongestPath = MAX_PATH - 1;

// Upper-cases through unsigned char, so bytes above 127 are passed to toupper without undefined
// behaviour.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A text value of a program's application-paths key (null: the default
// value), cut to the longest path; false when the key or value is missing.
bool ReadAppPathValue(const std::string& programFileName, const char* valueName, std::string& text) {
    text.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kAppPaths + programFileName).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    // The extra zero byte terminates a value that was stored without one, so the assign below
    // stays inside the buffer.
    std::vector<char> value(size + 1, '\0');
    // An empty value skips the second read and still succeeds, leaving the text empty.
    if (status == ERROR_SUCCESS && size > 0)
        status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    text.assign(value.data());  // up to its first zero
    if (text.size() > kLongestPath) text.resize(kLongestPath);
    return true;
}

// A backslash is added only when the folder is non-empty and lacks a trailing separator, so an
// empty folder gives the bare name.
std::string JoinFolder(std::string folder, const std::string& name) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + name;
}

}  // namespace

// Function-local static: every caller shares one context, built on the first call.
InstallationContext& Installation() {
    static InstallationContext context;
    return context;
}

std::string TempFirmwareFolder() {
    const auto& folder = Installation().tempFirmwareFolder;
    return folder ? folder->Path() : std::string();
}

bool NewTempFirmwareFolder() {
    auto& folder = Installation().tempFirmwareFolder;
    folder.reset();
    folder = std::make_unique<ovxusb::PrivateTempFolder>("ovxdiag");
    // A folder whose Path() is empty counts as a failed creation. The pointer is then left null,
    // so TempFirmwareFolder returns empty text.
    if (!folder->Path().empty()) return true;
    folder.reset();
    return false;
}

// Matching is case-insensitive, and the DICOM test runs first because that name also contains OVX.
// For example, "c:\\ovxdicom.exe" gives kKindDicom, "OvxView.exe" gives kKindNetwork, and any name
// without OVX other than exactly DAVO.EXE gives kKindPlain.
int InstallationKindOf(const std::string& programName) {
    const std::string upper = Upper(programName);
    if (upper.find("OVXDICOM") != std::string::npos) return kKindDicom;
    // The network variant's program is "DAVO.EXE": its settings live where
    // those of the other INI installations do.
    if (upper.find("OVX") != std::string::npos || upper == "DAVO.EXE") return kKindNetwork;
    return kKindPlain;
}

int GetInstallationKind() { return InstallationKindOf(Installation().selectedProgram); }

// Returns the length of the default value, or 0 when it is missing. An empty name returns 0 and
// leaves out untouched, while a missing value clears it.
int AppPathDefault(const std::string& programFileName, std::string& out) {
    if (programFileName.empty()) return 0;
    ReadAppPathValue(programFileName, nullptr, out);
    return static_cast<int>(out.size());
}

// Network installations take the file from the program's own folder, and DICOM ones from the
// SharedFolder value. For example, SharedFolder "d:\\data" with "x.ini" gives "d:\\data\\x.ini",
// and a missing value gives just "x.ini". Plain installations return 0 and leave out as it was.
int AppPathShared(const std::string& fileName, std::string& out) {
    const std::string& program = Installation().selectedProgram;
    switch (GetInstallationKind()) {
    case kKindNetwork: {
        std::string path;
        AppPathDefault(program, path);
        out = ProgramFolderOf(path) + fileName;
        break;
    }
    case kKindDicom: {
        std::string shared;
        ReadAppPathValue(program, kSharedFolderValue, shared);
        out = JoinFolder(shared, fileName);
        break;
    }
    default: return 0;
    }
    if (out.size() > kLongestPath) out.resize(kLongestPath);
    return static_cast<int>(out.size());
}

std::string ResolvedProgramPath(const std::string& path) {
    // A bare name without separators is returned unchanged instead of being resolved against the
    // current directory.
    if (path.find_first_of("\\/") == std::string::npos) return path;
    std::vector<char> full(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        // On success the count excludes the terminating zero, so length < size means the path fit.
        // For example, a 300-character path first returns 301, then the buffer grows and the loop
        // retries.
        if (length < full.size()) return std::string(full.data(), length);
        full.resize(length);  // too small: the length asked for counts the terminating zero
    }
}

// Keeps the trailing separator, so "c:\\a\\b.exe" gives "c:\\a\\". A bare name or an unresolvable
// path gives empty text.
std::string ProgramFolderOf(const std::string& path) {
    const std::string resolved = ResolvedProgramPath(path);
    const std::size_t separator = resolved.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : resolved.substr(0, separator + 1);
}

bool ProgramFileExists(const std::string& path) {
    const auto isFile = [](const std::string& candidate) {
        const DWORD attributes = GetFileAttributesA(candidate.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (path.empty()) return false;
    if (isFile(path)) return true;
    // A path ending in .EXE also counts when the same path without the extension names a file. For
    // example, "tool.exe" is accepted when only "tool" exists.
    const std::size_t dot = path.size() >= 4 ? path.size() - 4 : std::string::npos;
    return dot != std::string::npos && Upper(path.substr(dot)) == ".EXE" && isFile(path.substr(0, dot));
}

// Searches the program's folder, then its SharedFolder value, then this module's own folder. The
// result is empty when the program is not registered or none of these holds the flash program.
std::string GetFlashProgramPath(const std::string& programFileName) {
    std::string program;
    if (AppPathDefault(programFileName, program) == 0) return {};
    const std::string folder = ProgramFolderOf(program);
    std::string candidate = folder + kFlashProgram;
    if (!folder.empty() && ProgramFileExists(candidate)) return candidate;
    std::string shared;
    if (ReadAppPathValue(programFileName, kSharedFolderValue, shared) && !shared.empty()) {
        candidate = JoinFolder(shared, kFlashProgram);
        if (ProgramFileExists(candidate)) return candidate;
    }
    const std::string own = ovxusb::ModuleFolder(nullptr);
    if (!own.empty() && ProgramFileExists(own + kFlashProgram)) return own + kFlashProgram;
    return {};
}

}  // namespace ovxservice
