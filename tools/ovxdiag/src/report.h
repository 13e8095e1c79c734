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

// What a view of the file holds at most. The wizard writes lines of a few
// hundred characters and tens of kilobytes a run; a file beyond these
// bounds was damaged or written by something else, and showing its head
// serves better than running out of memory.
inline constexpr std::size_t kReportLineLimit = 64 * 1024;            // characters of one line
inline constexpr std::size_t kReportViewLineLimit = 50000;            // lines of a view
inline constexpr std::size_t kReportViewTextLimit = 4 * 1024 * 1024;  // characters of a view
// Ends a line cut at kReportLineLimit.
inline constexpr const char* kReportLineCutMark = " [line cut]";
// The last line of a view cut at its limits.
inline constexpr const char* kReportViewCutMark = "[report cut: the rest of the file is not shown]";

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
// reads as a blank), all of them or those of the run in progress, read
// line by line. A line beyond kReportLineLimit keeps its head and ends with
// kReportLineCutMark; a view beyond kReportViewLineLimit lines or
// kReportViewTextLimit characters keeps its head and ends with the line
// kReportViewCutMark. Throws std::bad_alloc when memory runs short.
std::vector<std::string> ReadReportLines(bool all);

// Fills the list with ReadReportLines, wrapping lines wider than 100
// characters. Throws nothing: short of memory, the list keeps what it was
// given, followed by kReportViewCutMark when that still fits.
void LoadReport(HWND list, bool all);

}  // namespace ovxdiag
