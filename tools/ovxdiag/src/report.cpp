#include "report.h"

#include "resource_ids.h"
#include "text_wrap.h"
#include "ui_text.h"

#include <win/kernel.h>
#include <win/shell.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <exception>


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

// The report file read line by line through a buffer of fixed size, so
// that what a read holds never grows with the file: a line ends at CR LF
// (a lone CR or LF stays in it), a last line without CR LF counts, a NUL
// reads as a blank (a list line would end at it), and a line longer than
// kReportLineLimit keeps its head and the mark of a cut line.
class ReportLineReader {
public:
    explicit ReportLineReader(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ReportLineReader() {
        if (IsOpen()) CloseHandle(file_);
    }
    ReportLineReader(const ReportLineReader&) = delete;
    ReportLineReader& operator=(const ReportLineReader&) = delete;

    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE && file_ != nullptr; }

    // The next line; false at the end of the file.
    bool Next(std::string& line) {
        line.clear();
        bool any = false, cut = false;
        for (;;) {
            if (at_ == filled_ && !Fill()) break;
            any = true;
            if (pendingReturn_) {
                pendingReturn_ = false;
                if (buffer_[at_] == '\n') {
                    ++at_;
                    MarkIfCut(line, cut);
                    return true;
                }
                Keep(line, "\r", 1, cut);
            }
            const char* from = buffer_ + at_;
            const auto* found = static_cast<const char*>(std::memchr(from, '\r', filled_ - at_));
            const std::size_t run = found ? static_cast<std::size_t>(found - from) : filled_ - at_;
            Keep(line, from, run, cut);
            at_ += static_cast<DWORD>(run);
            if (found) {
                pendingReturn_ = true;
                ++at_;
            }
        }
        if (pendingReturn_) {
            pendingReturn_ = false;
            Keep(line, "\r", 1, cut);
        }
        if (!any) return false;
        MarkIfCut(line, cut);
        return true;
    }

private:
    bool Fill() {
        at_ = filled_ = 0;
        return ReadFile(file_, buffer_, sizeof buffer_, &filled_, nullptr) && filled_ > 0;
    }
    static void Keep(std::string& line, const char* bytes, std::size_t count, bool& cut) {
        const std::size_t room = kReportLineLimit - line.size();
        if (count > room) cut = true;
        const std::size_t start = line.size();
        line.append(bytes, std::min(count, room));
        std::replace(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), '\0', ' ');
    }
    static void MarkIfCut(std::string& line, bool cut) {
        if (cut) line += kReportLineCutMark;
    }

    HANDLE file_;
    char buffer_[65536];
    DWORD filled_ = 0, at_ = 0;
    bool pendingReturn_ = false;  // a CR was read: the line ends when an LF follows
};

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
        runStamp.assign(1, ' ').append(time, 0, time.size() - 1);  // without the time's newline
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
    ReportLineReader reader(path);
    if (!reader.IsOpen()) return lines;
    if (!all && runStamp.empty()) return lines;

    // Without `all`, lines are kept from the run stamp on. Two runs can
    // carry the same header (both began within one second): the later one
    // is this run, so each header that matches starts the view again.
    bool keeping = all, cut = false;
    std::size_t kept = 0;
    std::string line;
    while (reader.Next(line)) {
        if (!all && line == runStamp) {
            lines.clear();
            kept = 0;
            cut = false;
            keeping = true;
        }
        if (!keeping || cut) continue;
        if (lines.size() >= kReportViewLineLimit || line.size() > kReportViewTextLimit - kept) {
            cut = true;
            if (all) break;  // nothing later can start the view again
            continue;
        }
        kept += line.size();
        lines.push_back(std::move(line));
    }
    if (cut) lines.emplace_back(kReportViewCutMark);
    return lines;
}

void LoadReport(HWND list, bool all) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // Short of memory, the list keeps what it was given and the mark of a
    // cut view, if even that fits: the page goes on either way.
    try {
        for (const std::string& line : ReadReportLines(all))
            for (const std::string& piece : WrapText(line, kReportListWidth))
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
    } catch (const std::exception&) {
        try {
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kReportViewCutMark));
        } catch (const std::exception&) {
        }
    }
}

}  // namespace ovxdiag
