// The configuration report: its lines and runs against files kept beside
// the tests (under a fixed wall clock and time zone), the list views of the
// run and of the whole file with their wrapping (against a reference wrap),
// hostile report files and the limits of a view, the printout read back
// with Ghostscript, and the detection of the system.
#include "report.h"
#include "report_print.h"
#include "check_page.h"
#include "text_wrap.h"
#include "windows_version.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/system_version.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/host_file_text.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ovxdiag;

using ovx::testing::ReadHostFile;

std::string ReportBytes() { return ReadHostFile(ovx::platform::HostPath(ReportFilePath())); }

void WriteReportBytes(const std::string& bytes) {
    std::ofstream file(ovx::platform::HostPath(ReportFilePath()), std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

// Mon Mar 14 2005, 09:30:15 in Central Europe (08:30:15 UTC).
constexpr std::int64_t kMorning = 1110789015;
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetLocalTimeZone(kCentralEurope);
        ovx::platform::FixWallClock(kMorning);
        list_ = CreateWindowExA(0, "ListBox", "", WS_CHILD, 0, 0, 400, 300, Host(), nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(host_);
        ovx::platform::UseHostWallClock();
    }
    HWND Host() {
        if (!host_) host_ = CreateWindowExA(0, "Static", "host", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        return host_;
    }
    std::vector<std::string> Shown(bool all) {
        LoadReport(list_, all);
        return ovx::ui::Items(list_);
    }
    HWND host_ = nullptr;
    HWND list_ = nullptr;
};

// ---- wrapping -------------------------------------------------------------------------

TEST(WrapText, CutsAtTheLastBlankBeforeTheWidthOrAtTheWidth) {
    const std::string a40(40, 'a'), b40(40, 'b'), x120(120, 'x');
    const struct {
        const char* what;
        std::string text;
        std::size_t width;
        std::vector<std::string> pieces;
    } cases[] = {
        {"fits", "short line", 110, {"short line"}},
        {"exactly the width", std::string(110, 'y'), 110, {std::string(110, 'y')}},
        {"blank before the width", a40 + " " + b40 + " " + std::string(40, 'c'), 100,
         {a40 + " " + b40, "        " + std::string(40, 'c')}},
        {"no blank: cut at the width", x120, 100, {std::string(100, 'x'), "        " + std::string(20, 'x')}},
        {"only a leading blank", " " + x120, 100, {" " + std::string(99, 'x'), "        " + std::string(21, 'x')}},
        {"continuation without blank after its indent", a40 + " " + std::string(150, 'z'), 100,
         {a40, "        " + std::string(92, 'z'), "        " + std::string(58, 'z')}},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.pieces) << c.what;
}

// The wrapping rule read plainly, as a reference: a piece is the rest's
// first `width` characters, cut instead at the last blank among positions
// `minimum` to `width - 1` when there is one; the rest goes on after that
// blank (or after the width) behind eight blanks.
std::vector<std::string> ReferenceWrap(std::string_view text, std::size_t width) {
    std::vector<std::string> pieces;
    std::string indent;
    std::size_t minimum = 1;
    while (indent.size() + text.size() > width) {
        std::size_t blank = std::string::npos;
        for (std::size_t position = minimum; position < width; ++position) {
            const char c = position < indent.size() ? indent[position] : text[position - indent.size()];
            if (c == ' ') blank = position;
        }
        const std::size_t cut = blank == std::string::npos ? width : blank;
        const std::size_t resume = blank == std::string::npos ? width : blank + 1;
        pieces.push_back(indent + std::string(text.substr(0, cut - indent.size())));
        text.remove_prefix(resume - indent.size());
        indent = "        ";
        minimum = 8;
    }
    pieces.push_back(indent + std::string(text));
    return pieces;
}

// Two megabytes in one line: words of every length from 1 to 250 (some
// wider than a piece), single and double blanks. Copying the rest at
// every cut would take seconds here.
TEST(WrapText, ALongLineIsWrappedAsTheRuleSays) {
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < 2'000'000) {
        state = state * 1103515245u + 12345u;
        text.append(1 + (state >> 16) % 250, static_cast<char>('a' + (state >> 8) % 26));
        text.append((state & 0x10) ? 2 : 1, ' ');
    }
    const std::vector<std::string> pieces = WrapText(text, kReportListWidth);
    EXPECT_GT(pieces.size(), 20'000u);
    EXPECT_EQ(pieces, ReferenceWrap(text, kReportListWidth));
}

// ---- the report file ---------------------------------------------------------------------

TEST_F(ReportTest, TwoRunsMatchTheKeptFileByteForByte) {
    for (int i = 1; i <= 9; ++i) AppendReportLine("Action: check " + std::to_string(i) + " passed.");
    AppendReportLine("Warning: check 10 is close to its limit.");
    AppendReportLine("Error: check 11 failed.");
    AppendReportLine("End of Session");
    ovx::platform::FixWallClock(kMorning + 60);
    AppendReportLine("Action: check 1 passed.");
    AppendReportLine("Error: check 11 failed.");
    AppendReportLine("End of Session");
    EXPECT_EQ(ReportBytes(), ReadHostFile(DATA_DIR "/two_runs.log"));
}

TEST_F(ReportTest, TheCurrentViewShowsOnlyTheRunInProgress) {
    WriteReportBytes(" Sun Mar 13 10:00:00 2005\r\n\r\n 1. Action: an earlier run.\r\n End of Session\r\n\r\n");
    AppendReportLine("Action: first.");
    AppendReportLine("Warning: second.");
    const std::vector<std::string> current{" Mon Mar 14 09:30:15 2005", "", " 1. Action: first.", " 2. Warning: second."};
    EXPECT_EQ(Shown(false), current);
    const std::vector<std::string> all = Shown(true);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0], " Sun Mar 13 10:00:00 2005");
    EXPECT_EQ(all[8], " 2. Warning: second.");
}

// Two runs begun within one second carry the same header: the view of the
// run in progress still shows only the later one.
TEST_F(ReportTest, ARunWithTheHeaderOfAnEarlierOneShowsOnlyItself) {
    AppendReportLine("Action: first run.");
    AppendReportLine("End of Session");
    AppendReportLine("Action: second run.");
    const std::vector<std::string> current{" Mon Mar 14 09:30:15 2005", "", " 1. Action: second run."};
    EXPECT_EQ(Shown(false), current);
}

TEST_F(ReportTest, ALongLineShowsAsTwoListLines) {
    // " 1. " + 60 A + blank + 30 B + blank + 10 C + blank + 43 D: 150 characters.
    const std::string text = std::string(60, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C') + " " +
                             std::string(43, 'D');
    AppendReportLine(text);
    const std::vector<std::string> shown = Shown(false);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2], " 1. " + std::string(60, 'A') + " " + std::string(30, 'B'));
    EXPECT_EQ(shown[3], "        " + std::string(10, 'C') + " " + std::string(43, 'D'));
}

TEST_F(ReportTest, HostileFilesLoadAsLinesAndLoseNothing) {
    const std::string longLine(5000, 'q');
    using namespace std::string_literals;
    WriteReportBytes(longLine + "\r\nbytes \xE9\xFF\x80 high\r\nnul\0inside\r\nlone\rcr and\nlf\r\nno final line end\0"s);
    const std::vector<std::string> shown = Shown(true);
    // 5000 characters: one piece of 100, then continuations of 8 + 92.
    std::size_t longPieces = 1 + (4900 + 91) / 92;
    ASSERT_EQ(shown.size(), longPieces + 4);
    std::string rebuilt = shown[0];
    for (std::size_t i = 1; i < longPieces; ++i) rebuilt += shown[i].substr(8);
    EXPECT_EQ(rebuilt, longLine);
    EXPECT_EQ(shown[longPieces], "bytes \xE9\xFF\x80 high");
    EXPECT_EQ(shown[longPieces + 1], "nul inside");
    EXPECT_EQ(shown[longPieces + 2], "lone\rcr and\nlf");
    EXPECT_EQ(shown[longPieces + 3], "no final line end ");
}

// A line beyond the line limit keeps its head and ends with the mark; one
// at the limit is whole, and the lines after them are read as ever.
TEST_F(ReportTest, ALineBeyondTheLimitIsCutAndMarked) {
    const std::string atLimit(kReportLineLimit, 'p');
    WriteReportBytes(atLimit + "\r\n" + std::string(kReportLineLimit + 5000, 'q') + "\r\nnext\r\n");
    const std::vector<std::string> lines = ReadReportLines(true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], atLimit);
    EXPECT_EQ(lines[1], std::string(kReportLineLimit, 'q') + kReportLineCutMark);
    EXPECT_EQ(lines[2], "next");
    // The list shows the mark at the end of the cut line's last piece.
    const std::vector<std::string> shown = Shown(true);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), "next");
    const std::string& lastPiece = shown[shown.size() - 2];
    EXPECT_EQ(lastPiece.substr(lastPiece.size() - std::string(kReportLineCutMark).size()), kReportLineCutMark);
}

// A view holds at most kReportViewLineLimit lines and kReportViewTextLimit
// characters: beyond either, its head and the mark of a cut view.
TEST_F(ReportTest, AFileBeyondTheViewsLimitsIsCutAndMarked) {
    const std::string wide(60'000, 'w');  // 69 of them fit in 4 MiB (4,194,304 characters), 70 do not
    const struct {
        const char* what;
        std::string line;
        std::size_t count;
        std::size_t kept;
    } cases[] = {
        {"empty lines", "", 3 * kReportViewLineLimit, kReportViewLineLimit},
        {"short lines", "Action: a check passed.", kReportViewLineLimit + 1, kReportViewLineLimit},
        {"wide lines", wide, 80, 69},
        {"short lines up to the limit", "Action: a check passed.", kReportViewLineLimit, kReportViewLineLimit},
    };
    for (const auto& c : cases) {
        std::string bytes;
        for (std::size_t i = 0; i < c.count; ++i) bytes += c.line + "\r\n";
        WriteReportBytes(bytes);
        std::vector<std::string> expected(c.kept, c.line);
        if (c.kept < c.count) expected.emplace_back(kReportViewCutMark);
        EXPECT_EQ(ReadReportLines(true), expected) << c.what;
    }
}

// Many empty lines before the run in progress: the view of the run shows
// the run, whatever came before it; the whole file's view is cut.
TEST_F(ReportTest, ManyEmptyLinesBeforeTheRunLeaveItsViewWhole) {
    std::string emptyLines;
    for (std::size_t i = 0; i < 2 * kReportViewLineLimit; ++i) emptyLines += "\r\n";
    WriteReportBytes(emptyLines);
    AppendReportLine("Action: first.");
    AppendReportLine("Warning: second.");
    const std::vector<std::string> current{" Mon Mar 14 09:30:15 2005", "", " 1. Action: first.", " 2. Warning: second."};
    EXPECT_EQ(Shown(false), current);
    const std::vector<std::string> all = Shown(true);
    ASSERT_EQ(all.size(), kReportViewLineLimit + 1);
    EXPECT_EQ(std::count(all.begin(), all.end() - 1, ""), static_cast<long>(kReportViewLineLimit));
    EXPECT_EQ(all.back(), kReportViewCutMark);
}

// Without the report folder a line is dropped without a message; the
// numbering goes on as if it had been written.
TEST_F(ReportTest, ALineThatCannotBeWrittenIsDroppedAndCounted) {
    const std::string folder = ReportFilePath().substr(0, ReportFilePath().rfind('\\'));
    ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
    ovx::ui::ClearMessageBoxes();
    AppendReportLine("Action: lost.");
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
    EXPECT_TRUE(Shown(false).empty());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    AppendReportLine("Action: kept.");
    EXPECT_EQ(ReportBytes(), " 2. Action: kept.\r\n");
}

// ---- printing ------------------------------------------------------------------------------

// The printer (300 dpi Letter, 2400 x 3150 printable, offsets 75) gives a
// body font 3150 / 60 = 52 high and 26 wide: 2100 / 26 - 5 = 75 characters
// a line and 2850 / 52 - 4 = 50 lines a page; the first page's lines start
// at line 9, below the header.
TEST_F(ReportTest, ThePrintoutJoinsContinuationsAndPaginates) {
    const std::string text = std::string(60, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C') + " " +
                             std::string(43, 'D');
    AppendReportLine(text);
    for (int i = 2; i <= 60; ++i) AppendReportLine("Action: line " + std::to_string(i) + ".");
    LoadReport(list_, false);
    ovx::ui::QueuePrintDialogAnswer(true);
    const std::size_t printedBefore = ovx::ui::PrintedDocuments().size();
    ASSERT_TRUE(PrintReport(Host(), ovx::ui::Items(list_)));
    ASSERT_EQ(ovx::ui::PrintedDocuments().size(), printedBefore + 1);
    const std::string pdf = ovx::ui::PrintedDocuments().back();
    EXPECT_NE(pdf.find("Configuration Report"), std::string::npos);
    const auto page = [&](int n) {
        return Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -dFirstPage=" + std::to_string(n) +
                   " -dLastPage=" + std::to_string(n) + " -sOutputFile=- '" + pdf + "' 2>/dev/null");
    };
    const std::string first = page(1), second = page(2);
    EXPECT_NE(first.find("OVX Configuration Report"), std::string::npos) << first;
    EXPECT_NE(first.find("Tamvik Technologies, Inc"), std::string::npos);
    EXPECT_NE(first.find("Mon Mar 14 09:30:15 2005"), std::string::npos);
    // Joined again and cut at 75: "B.. C.." share a printed line, which the list had split.
    const std::size_t head = first.find("1. " + std::string(60, 'A'));
    ASSERT_NE(head, std::string::npos) << first;
    EXPECT_EQ(first.substr(head, first.find('\n', head) - head).find('B'), std::string::npos);
    EXPECT_NE(first.find(std::string(30, 'B') + " " + std::string(10, 'C')), std::string::npos) << first;
    EXPECT_NE(first.find(std::string(43, 'D')), std::string::npos);
    // Header lines 9 and 10, the long line on 11 to 13, line n on 12 + n: 38 is the last on page 1.
    EXPECT_NE(first.find("38. Action: line 38."), std::string::npos);
    EXPECT_EQ(first.find("39. Action"), std::string::npos);
    EXPECT_EQ(second.find("OVX Configuration Report"), std::string::npos) << second;
    EXPECT_EQ(second.find("39. Action: line 39."), second.find_first_not_of(" \n")) << second;
    EXPECT_NE(second.find("60. Action: line 60."), std::string::npos);
    EXPECT_EQ(page(3).find("Action"), std::string::npos);
}

TEST_F(ReportTest, ACancelledPrintDialogPrintsNothing) {
    AppendReportLine("Action: something.");
    LoadReport(list_, false);
    ovx::ui::QueuePrintDialogAnswer(false);
    const std::size_t printedBefore = ovx::ui::PrintedDocuments().size();
    const long gdiBefore = ovx::ui::LiveGdiObjects();
    EXPECT_FALSE(PrintReport(Host(), ovx::ui::Items(list_)));
    EXPECT_EQ(ovx::ui::PrintedDocuments().size(), printedBefore);
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), gdiBefore);
}

// ---- the system -------------------------------------------------------------------------------

TEST(DetectWindowsVersion, FamiliesAndTexts) {
    using ovx::platform::WindowsVersion;
    const struct {
        WindowsVersion version;
        int family;
        const char* text;
    } cases[] = {
        {WindowsVersion::Win32s, -3, "Win32 on Windows 3.x"},
        {WindowsVersion::Windows95, -1, "Windows 95 4.0 Build 950"},
        {WindowsVersion::Windows98, 0, "Windows 98 4.10 Build 1998"},
        {WindowsVersion::WindowsMe, 0, "Windows Millennium Edition 4.90 Build 3000"},
        {WindowsVersion::WindowsNT4, 2, "Windows NT 4.0 Build 1381"},
        {WindowsVersion::Windows2000, 1, "Windows NT 5.0 Build 2195"},
        {WindowsVersion::WindowsXP, 1, "Windows NT 5.1 Build 2600"},
    };
    for (const auto& c : cases) {
        ovx::platform::SetWindowsVersion(c.version);
        std::string text;
        EXPECT_EQ(DetectWindowsVersion(&text), c.family) << c.text;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(DetectWindowsVersion(), c.family);
    }
}

TEST(DetectWindowsVersion, DebugElevenShowsTheRawNumbersFirst) {
    ovxservice::Installation().selectedProgram.clear();  // the INI file holds the setting
    ovx::ui::ClearMessageBoxes();
    ASSERT_TRUE(WritePrivateProfileStringA("USB", "debug", "11", "ovx.ini"));
    ovx::platform::SetWindowsVersion(ovx::platform::WindowsVersion::Windows98);
    EXPECT_EQ(DetectWindowsVersion(), 0);
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "dwPlatformId = 1 dwMajorVersion = 4 dwMinorVersion = 10");
    ASSERT_TRUE(WritePrivateProfileStringA("USB", "debug", "1", "ovx.ini"));
    DetectWindowsVersion();
    EXPECT_EQ(ovx::ui::MessageBoxes().size(), 1u);
}

}  // namespace
