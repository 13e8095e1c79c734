#pragma once
// What the utility says about a program file: its size and date, its
// product version, and the check of the selected installation's program
// that the hardware page makes (the configuration page reads the same
// facts of its files).

#include "check_page.h"

#include <ovxusb/firmware_files.h>

#include <string>

namespace ovxdiag {

// The file's "\StringFileInfo\040904B0\ProductVersion"; the text is empty
// when the file has none. The driver-interface library reads it the same way.
using ovxusb::GetFileProductVersion;

// A size as the utility writes it: "%d Bytes" below 1024 bytes, "%d
// KBytes" (bytes / 1024) up to 0xFFFFF, else "%d MBytes" (bytes / 1048576).
std::string SizeText(unsigned long long bytes);

// False when the file is not found (a name with wildcards names no file).
// `size`: "%d Bytes" below 1024 bytes, "%d KBytes" (size / 1024) up to
// 0xFFFFF, else "%d MBytes" (size / 1048576); `date` (optional): month,
// day and four-digit year of its last write in local time, "%d/%d/%d".
bool FileSizeAndDate(const std::string& file, std::string& size, std::string* date);

// The selected program's file as the hardware page checks it.
struct ProgramFileCheck {
    std::string path;         // its registered path; empty when not installed
    RowStatus status = kRowOk;
    std::string line;         // the warning or error for the check list; empty when fine
    std::string versionText;  // "version size date" when all three are known; else empty
};
ProgramFileCheck CheckProgramFile(const std::string& programFileName);

}  // namespace ovxdiag
