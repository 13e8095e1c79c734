/*
 * Lists the calibration files of a folder and copies them between folders. FindCalibrationFiles
 * collects the non-directory matches of the folder's search pattern. ListCalibrationFiles keeps
 * the first file for each serial text and only then opens it for its write date and header size.
 * The remaining helpers build and split paths, compare folders and copy a file into a folder.
 */
#include "calibration/calibration_folder.h"

#include <ovx/platform/text.h>
#include <win/kernel.h>

#include <cstdint>
#include <cstdio>

namespace ovxxray {
namespace {

// The header fields the list shows: width and height, 16-bit little-endian.
constexpr DWORD kWidthOffset = 10;
// Reading exactly 14 bytes covers the width at bytes 10-11 and the height at bytes 12-13; a
// shorter read leaves both at 0.
constexpr DWORD kHeaderBytes = 14;

// Only one trailing backslash is removed, so a folder ending in two still keeps one.
std::string WithoutTrailingBackslash(std::string folder) {
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string SearchPattern(const std::string& folder) { return folder + "\\st*.cor"; }

void ReadHeaderAndDate(CalibrationFileEntry& entry) {
    // The date is set to "Unknown" first, so a file whose time cannot be read still shows text.
    entry.date = "Unknown";
    SYSTEMTIME date{};
    if (FileWriteTime(entry.path, date)) entry.date = ShortDateText(date);
    HANDLE file = CreateFileA(entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::uint8_t header[kHeaderBytes] = {};
    DWORD read = 0;
    if (ReadFile(file, header, kHeaderBytes, &read, nullptr) && read == kHeaderBytes) {
        // The low byte comes first: bytes 0x00 0x04 at offset 10 give a width of 1024.
        entry.width = header[kWidthOffset] | (header[kWidthOffset + 1] << 8);
        entry.height = header[kWidthOffset + 2] | (header[kWidthOffset + 3] << 8);
    }
    CloseHandle(file);
}

}  // namespace

bool FileWriteTime(const std::string& path, SYSTEMTIME& time) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    // The conversion runs only when GetFileTime succeeds, and the handle is closed either way.
    const bool known = GetFileTime(file, nullptr, nullptr, &written) && FileTimeToSystemTime(&written, &time);
    CloseHandle(file);
    return known;
}

std::string ShortDateText(const SYSTEMTIME& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", unsigned(date.wMonth), unsigned(date.wDay),
                  unsigned(date.wYear));
    return text;
}

std::string SerialTextOf(const std::string& fileName) {
    // A name of two characters or fewer gives empty text. Because erase removes four characters
    // from the first dot, "st12.ab.cor" gives "12cor".
    std::string serial = fileName.size() > 2 ? fileName.substr(2) : std::string();
    const std::size_t dot = serial.find('.');
    if (dot != std::string::npos) serial.erase(dot, 4);
    return serial;
}

std::vector<std::string> FindCalibrationFiles(const std::string& folder) {
    std::vector<std::string> paths;
    const std::string pattern = SearchPattern(folder);
    // Paths are made of the pattern's own folder part, as searched.
    const std::string directory = pattern.substr(0, pattern.rfind('\\'));
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return paths;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) paths.push_back(directory + "\\" + found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return paths;
}

std::vector<CalibrationFileEntry> ListCalibrationFiles(const std::string& folder) {
    std::vector<CalibrationFileEntry> entries;
    for (const std::string& path : FindCalibrationFiles(folder)) {
        CalibrationFileEntry entry;
        entry.serial = SerialTextOf(FileNameOf(path));
        bool known = false;
        // A duplicate serial, compared without regard to case, is skipped before its file is
        // opened.
        for (const CalibrationFileEntry& seen : entries)
            known = known || ovx::platform::AnsiEqualNoCase(seen.serial, entry.serial);
        if (known) continue;
        entry.path = path;
        ReadHeaderAndDate(entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string FileNameOf(const std::string& path) {
    // Either separator ends a folder: "a/../x" names x, never a path.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFolder(const std::string& a, const std::string& b) {
    return ovx::platform::AnsiEqualNoCase(WithoutTrailingBackslash(a), WithoutTrailingBackslash(b));
}

bool CopyIntoFolder(const std::string& source, const std::string& folder) {
    // TRUE makes CopyFileA fail when the destination name already exists, so this answers false
    // instead of replacing the file there.
    return CopyFileA(source.c_str(), JoinPath(folder, FileNameOf(source)).c_str(), TRUE) != FALSE;
}

}  // namespace ovxxray
