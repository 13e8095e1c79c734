/*
 * Formats file sizes and dates for the check lists and checks the selected program's file.
 * CheckProgramFile looks up the registered path, then its size and date, then its product version,
 * and stops at the first step that fails with a warning or error line for the list.
 */
#include "file_checks.h"

#include "resource_ids.h"
#include "ui_text.h"

#include <ovxservice/installation.h>

#include <win/kernel.h>

namespace ovxdiag {

std::string SizeText(unsigned long long bytes) {
    if (bytes < 1024) return FormatText("%d %s", static_cast<int>(bytes), UiString(IDS_BYTES, "Bytes").c_str());
    // The KBytes band ends at 1048575 bytes and all divisions truncate: 5000 bytes gives 4 KBytes,
    // 2097152 gives 2 MBytes.
    if (bytes <= 0xFFFFF)
        return FormatText("%d %s", static_cast<int>(bytes / 1024), UiString(IDS_KBYTES, "KBytes").c_str());
    return FormatText("%d %s", static_cast<int>(bytes / 1048576), UiString(IDS_MBYTES, "MBytes").c_str());
}

bool FileSizeAndDate(const std::string& file, std::string& size, std::string* date) {
    // Wildcards are refused because FindFirstFileA would otherwise report some other matching
    // file.
    if (file.empty() || file.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(file.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    // Only the first match's data is needed, so the search handle is closed at once.
    FindClose(find);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const unsigned long long bytes = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    size = SizeText(bytes);
    if (date) {
        FILETIME local{};
        SYSTEMTIME when{};
        // A failed time conversion leaves the date empty while the function still returns true.
        if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &when)) {
            date->clear();
        } else {
            *date = FormatText("%d/%d/%d", when.wMonth, when.wDay, when.wYear);
        }
    }
    return true;
}

ProgramFileCheck CheckProgramFile(const std::string& programFileName) {
    ProgramFileCheck check;
    ovxservice::AppPathDefault(programFileName, check.path);
    if (check.path.empty()) {
        check.status = kRowWarning;
        check.line = UiString(IDS_NO_INSTALLATION_LINE, "Warning: No OVX installation detected");
        return check;
    }
    std::string size, date, version;
    if (!FileSizeAndDate(check.path, size, &date)) {
        check.status = kRowError;
        check.line = FormatUi(IDS_CANNOT_FIND_FILE, "Error: Cannot find %s file.", check.path.c_str());
        return check;
    }
    if (!GetFileProductVersion(check.path.c_str(), &version)) {
        check.status = kRowWarning;
        check.line = FormatUi(IDS_NO_FILE_VERSION, "Warning: Cannot define %s file version.", check.path.c_str());
        return check;
    }
    // versionText is filled only when every step succeeded, and the status then stays kRowOk.
    check.versionText = version + " " + size + " " + date;
    return check;
}

}  // namespace ovxdiag
