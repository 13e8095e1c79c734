#pragma once
// The configuration report "config.log" in the common application-data
// folder: every check of the wizard appends a line to the run in progress,
// which begins with a header of the local date and time and ends with
// "End of Session". The report page shows the run or the whole file.

#include <win/types.h>

#include <string>
#include <vector>

namespace ovxdiag {

// Lines wider than this are continued in the report list.
inline constexpr std::size_t kReportListWidth = 100;

// "<common application data>\Tamvik Technologies\OVX\config.log"; empty
// when the folder's path cannot be had.
std::string ReportFilePath();

// Appends one line to the run in progress (a new run begins with its
// header when the line counter is 1); string 2077 "End of Session" ends the
// run. A line that cannot be written (the folder is missing) is dropped
// without a message; the counter still advances.
void AppendReportLine(const std::string& text);

// The header of the run in progress (a blank and the time); empty before
// the first line of the process.
const std::string& ReportRunStamp();

// The file's lines (split at CR LF; a last line without it counts; a NUL
// reads as a blank), all of them or those of the run in progress.
std::vector<std::string> ReadReportLines(bool all);

// Fills the list with ReadReportLines, wrapping lines wider than 100
// characters.
void LoadReport(HWND list, bool all);

}  // namespace ovxdiag
