#include "report.h"

#include "resource_ids.h"
#include "text_wrap.h"
#include "ui_text.h"

#include <win/kernel.h>
#include <win/shell.h>
#include <win/user.h>


namespace ovxdiag {
namespace {

constexpr const char* kReportFolder = "\\Tamvik Technologies\\OVX\\";
constexpr const char* kReportFile = "config.log";

int lineCounter = 1;
std::string runStamp;

// The local time in the runtime's asctime form ("Mon Mar 14 09:30:15 2005\n"),
// whose names never follow a locale.
std::string LocalTimeText() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatText("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[now.wDayOfWeek % 7], kMonths[(now.wMonth + 11) % 12],
                      static_cast<int>(now.wDay), static_cast<int>(now.wHour), static_cast<int>(now.wMinute),
                      static_cast<int>(now.wSecond), static_cast<int>(now.wYear));
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

std::string ReportFilePath() {
    char folder[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != S_OK) return {};
    return std::string(folder) + kReportFolder + kReportFile;
}

const std::string& ReportRunStamp() { return runStamp; }

void AppendReportLine(const std::string& text) {
    const std::string time = LocalTimeText();
    const std::string path = ReportFilePath();
    std::string bytes;
    if (lineCounter == 1) {
        runStamp = " " + time.substr(0, time.size() - 1);
        bytes = runStamp + "\r\n\r\n";
    }
    if (text == UiString(IDS_END_OF_SESSION, "End of Session")) {
        lineCounter = 0;
        bytes += " " + text + "\r\n\r\n";
    } else {
        bytes += FormatText("%s%d. %s", lineCounter <= 9 ? " " : "", lineCounter, text.c_str()) + "\r\n";
    }
    ++lineCounter;
    if (path.empty()) return;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) WriteAll(file, bytes);
    CloseHandle(file);
}

std::vector<std::string> ReadReportLines(bool all) {
    std::vector<std::string> lines;
    const std::string path = ReportFilePath();
    if (path.empty()) return lines;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string content;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) content.append(chunk, read);
    CloseHandle(file);

    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find("\r\n", start);
        const bool last = end == std::string::npos;
        if (last) end = content.size();
        std::string line = content.substr(start, end - start);
        // A list line ends at its first NUL: the byte shows as a blank, so
        // nothing after it is lost.
        for (char& c : line)
            if (c == '\0') c = ' ';
        lines.push_back(std::move(line));
        start = last ? end : end + 2;
    }
    if (all) return lines;
    // The run in progress begins at its header. Two runs can carry the same
    // header (both began within one second): the later one is this run.
    if (runStamp.empty()) return {};
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i] == runStamp) return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
    return {};
}

void LoadReport(HWND list, bool all) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : ReadReportLines(all))
        for (const std::string& piece : WrapText(line, kReportListWidth))
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
}

}  // namespace ovxdiag
