#pragma once
// Calibration files in a folder, as the control lists, installs and
// gathers them: files matching "st*.cor" (any case), named by the sensor's
// serial number. Only the header's image size and the file's date are read.

#include <win/kernel.h>

#include <string>
#include <vector>

namespace ovxxray {

// One listed file: the serial text of its name, its size from the header
// (0 x 0 when it cannot be read) and its last-write date ("Unknown" when
// the file cannot be opened).
struct CalibrationFileEntry {
    std::string serial;
    std::string path;
    int width = 0;
    int height = 0;
    std::string date;
};

// The serial text a file name shows: without its first two characters,
// then without the four that start at its first "." (st1234.cor: 1234).
std::string SerialTextOf(const std::string& fileName);

// The files of the folder, one per serial text (the first found wins,
// serials compared without regard to case). A folder that is missing or
// cannot be read lists nothing.
std::vector<CalibrationFileEntry> ListCalibrationFiles(const std::string& folder);

// The full paths of every "st*.cor" file of the folder, as found.
std::vector<std::string> FindCalibrationFiles(const std::string& folder);

// The file's last write time as stored (UTC, never shifted to local
// time); false when the file cannot be opened.
bool FileWriteTime(const std::string& path, SYSTEMTIME& time);
// A date as the control shows one: "MM/DD/YYYY".
std::string ShortDateText(const SYSTEMTIME& date);

// `folder` + "\" (unless it ends with one) + `name`.
std::string JoinPath(const std::string& folder, const std::string& name);

// The part of a path after its last "\" or "/".
std::string FileNameOf(const std::string& path);

// Whether two folders are the same: one trailing "\" dropped from each,
// compared without regard to case.
bool SameFolder(const std::string& a, const std::string& b);

// Copies `source` into `folder` under its own file name; never overwrites.
bool CopyIntoFolder(const std::string& source, const std::string& folder);

}  // namespace ovxxray
