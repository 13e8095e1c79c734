// Pictures of windows: a sample dialog rendered to PNG, measured by
// ImageMagick and read back, and a printed page written as a PDF whose
// structure (and, where Ghostscript is installed, whose text) is checked.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/fifo.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/png_picture.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/user.h>

#include "dialog_template.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Runs a shell command and returns everything it wrote to stdout, read 512 bytes at a time by
// fgets; its exit status is dropped, so callers judge the command only by its output.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // If the pipe cannot be opened, the empty string comes back, so a comparison with expected
    // output fails instead of crashing.
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

using ovx::testing::Picture;
using ovx::testing::ReadPng;

// On WM_INITDIALOG it sets the progress bar (id 4) to 60, checks the checkbox (id 3) and adds one
// line to the list box (id 5); these ids match the template items built in the tests. Every other
// message returns FALSE, leaving it to the dialog manager.
INT_PTR CALLBACK SampleProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessageA(dlg, 4, PBM_SETPOS, 60, 0);
        CheckDlgButton(dlg, 3, BST_CHECKED);
        SendDlgItemMessageA(dlg, 5, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Warning: low disk space"));
        return TRUE;
    }
    return FALSE;
}

TEST(Render, SampleDialogBecomesAPngWithItsControlsAndTexts) {
    // Registers the common-control classes, so the template's msctls_progress32 item can be
    // created.
    InitCommonControls();
    ovx::test::DialogTemplateBuilder b("Sensor Information", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 10, 10, 220, 130);
    // Item classes 0x80, 0x81, 0x82 and 0x83 are the dialog template atoms for button, edit,
    // static and list box. The progress bar has no atom, so it is named by its class string.
    b.Item(0x82, "", "Serial number: 12345", 1, SS_LEFT, 7, 7, 150, 10)
        .Item(0x81, "", "Size 2", 2, WS_BORDER, 7, 20, 100, 14)
        .Item(0x80, "", "Sensor locked", 3, BS_AUTOCHECKBOX, 7, 38, 100, 10)
        .Item(0, "msctls_progress32", "", 4, 0, 7, 52, 150, 10)
        .Item(0x83, "", "", 5, WS_BORDER, 7, 66, 200, 30)
        .Item(0x80, "", "OK", IDOK, BS_DEFPUSHBUTTON, 160, 110, 50, 14);
    // Created modeless with no owner, so the test keeps running while the dialog stays on screen.
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, SampleProc, 0);
    ASSERT_NE(dlg, nullptr);
    std::string path = ovx::testing::RootPath() + "/sample.png";
    // Comparing the GDI object count before and after the render means the render must release
    // every object it creates.
    long before = ovx::ui::LiveGdiObjects();
    ASSERT_TRUE(ovx::ui::RenderToPng(dlg, path));
    EXPECT_EQ(ovx::ui::LiveGdiObjects(), before);
    RECT wr;
    GetWindowRect(dlg, &wr);
    // The window rect includes frame and caption, and the PNG is expected to have exactly this
    // size.
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    // ImageMagick (installed with the project's packages) reads the file as a
    // PNG of the window's size.
    std::string id = Shell("identify -format '%m %w %h' '" + path + "' 2>/dev/null");
    // The format has no newline, so a matching output is just "PNG w h". If identify is missing or
    // fails, stderr is discarded, the output is empty and this check fails.
    EXPECT_EQ(id, "PNG " + std::to_string(w) + " " + std::to_string(h));
    Picture pic = ReadPng(path);
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    // The caption bar, its white text; the static's black text on the button face.
    POINT client{0, 0};
    ClientToScreen(dlg, &client);
    // Client origin in picture coordinates, where pixel (0,0) is the window's top-left corner. The
    // caption lies at negative offsets from cy.
    int cx = client.x - wr.left, cy = client.y - wr.top;
    // Ten rows above the client area falls inside the caption bar, which must be navy.
    EXPECT_EQ(pic.At(cx + 2, cy - 10), RGB(0, 0, 128));
    int captionWhite = 0, labelBlack = 0, bar = 0, checkMark = 0;
    // A band of 16 rows ending 2 rows above the client area, 150 pixels wide; white pixels there
    // are the caption text.
    for (int y = cy - 18; y < cy - 2; ++y)
        for (int x = cx; x < cx + 150; ++x) captionWhite += pic.At(x, y) == RGB(255, 255, 255);
    for (int y = cy + 11; y < cy + 24; ++y)
        for (int x = cx + 10; x < cx + 200; ++x) labelBlack += pic.At(x, y) == RGB(0, 0, 0);
    // One row through the progress bar. The accepted count of 124 to 136 includes 132, which is
    // 60% of 220.
    for (int x = cx + 11; x < cx + 235; ++x) bar += pic.At(x, cy + 90) == RGB(0, 0, 128);
    // A 13×13 pixel square at the checkbox; its black pixels are the check mark set in SampleProc.
    for (int y = cy + 62; y < cy + 75; ++y)
        for (int x = cx + 11; x < cx + 24; ++x) checkMark += pic.At(x, y) == RGB(0, 0, 0);
    // The thresholds are only lower bounds, so small font or layout shifts do not break them.
    EXPECT_GT(captionWhite, 40);
    EXPECT_GT(labelBlack, 60);
    EXPECT_NEAR(bar, 130, 6);  // 60 % of the bar's 220 inner pixels
    EXPECT_GT(checkMark, 20);
    DestroyWindow(dlg);
}

// A frame static draws its border only: what its dialog painted inside it
// (here a red fill of the dialog's whole client area) shows through.
INT_PTR CALLBACK RedProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    // For any message other than WM_PAINT, it returns TRUE only for WM_INITDIALOG.
    if (msg != WM_PAINT) return msg == WM_INITDIALOG;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(dlg, &ps);
    RECT client{};
    GetClientRect(dlg, &client);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &client, red);
    // The brush was never selected into dc, so it can be deleted right after FillRect.
    DeleteObject(red);
    EndPaint(dlg, &ps);
    return TRUE;
}

TEST(Render, FrameStaticsShowWhatTheirDialogPaintedInside) {
    ovx::test::DialogTemplateBuilder b("Frames", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 80);
    // SS_BLACKFRAME draws only a border; SS_BLACKRECT fills its whole rectangle black.
    b.Item(0x82, "", "", 1, SS_BLACKFRAME, 10, 10, 80, 50).Item(0x82, "", "", 2, SS_BLACKRECT, 110, 10, 80, 50);
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, RedProc, 0);
    ASSERT_NE(dlg, nullptr);
    const std::string path = ovx::testing::RootPath() + "/frames.png";
    ASSERT_TRUE(ovx::ui::RenderToPng(dlg, path));
    const Picture pic = ReadPng(path);
    RECT window{}, frame{}, rect{};
    GetWindowRect(dlg, &window);
    GetWindowRect(GetDlgItem(dlg, 1), &frame);
    GetWindowRect(GetDlgItem(dlg, 2), &rect);
    // Control centres in picture coordinates. For example, a frame spanning screen x 100 to 200 in
    // a window whose left edge is 40 gives fx = 150 − 40 = 110.
    const int fx = (frame.left + frame.right) / 2 - window.left, fy = (frame.top + frame.bottom) / 2 - window.top;
    const int rx = (rect.left + rect.right) / 2 - window.left, ry = (rect.top + rect.bottom) / 2 - window.top;
    EXPECT_EQ(pic.At(fx, fy), RGB(255, 0, 0)) << "inside the frame";
    // The frame's left edge column, at the frame's middle height.
    EXPECT_EQ(pic.At(frame.left - window.left, fy), RGB(0, 0, 0)) << "the frame's border";
    EXPECT_EQ(pic.At(rx, ry), RGB(0, 0, 0)) << "a filled rectangle covers it";
    DestroyWindow(dlg);
}

TEST(Print, PagesBecomeAPdfDocument) {
    // The queued answer makes PrintDlgA return as if the user pressed Print.
    ovx::ui::QueuePrintDialogAnswer(true);
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE;
    ASSERT_TRUE(PrintDlgA(&pd));
    ASSERT_NE(pd.hDC, nullptr);
    HDC dc = pd.hDC;
    // The print DC is 300 dpi with a 75-pixel margin (a quarter inch). VERTRES is the 3300-pixel
    // height of an 11-inch page minus 75 at the top and 75 at the bottom.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 75);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3300 - 150);
    // With 3150 printable rows, h = 52 and the title font is 78 pixels tall.
    int h = GetDeviceCaps(dc, VERTRES) / 60;
    HFONT title = CreateFontA(h * 3 / 2, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    std::string path = ovx::testing::RootPath() + "/report.pdf";
    // lpszOutput names the file that the printed document is written to.
    DOCINFOA di{sizeof di, "Configuration Report", path.c_str(), nullptr, 0};
    ASSERT_GT(StartDocA(dc, &di), 0);
    for (int page = 1; page <= 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        HGDIOBJ old = SelectObject(dc, title);
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        EXPECT_EQ(tm.tmHeight, h * 3 / 2);
        std::string line = "Configuration Report page " + std::to_string(page);
        TextOutA(dc, 0, 0, line.c_str(), static_cast<int>(line.size()));
        SelectObject(dc, old);
        // The rule is drawn 10 pixels below the title, across the full printable width.
        MoveToEx(dc, 0, tm.tmHeight + 10, nullptr);
        LineTo(dc, GetDeviceCaps(dc, HORZRES), tm.tmHeight + 10);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteObject(title);
    DeleteDC(dc);
    EXPECT_EQ(ovx::ui::PrintedDocuments().back(), path);

    std::ifstream f(path, std::ios::binary);
    std::string pdf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // rfind from position 0 only matches at the start, so this is a prefix test.
    ASSERT_EQ(pdf.rfind("%PDF-1.4", 0), 0u);
    // Every cross-reference entry points at its object.
    size_t xref = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
    ASSERT_EQ(pdf.compare(xref, 4, "xref"), 0);
    // Skipping "xref" and its line end leaves the subsection header "first count".
    std::istringstream table(pdf.substr(xref + 5));
    int first, count;
    table >> first >> count;
    std::string off, gen, kind;
    table >> off >> gen >> kind;  // the free entry
    for (int i = 1; i < count; ++i) {
        table >> off >> gen >> kind;
        // Entry i must point at the text "i 0 obj", whose length is the digit count plus 6; for
        // example, object 12 is the 8 characters "12 0 obj". This assumes the table starts at
        // object 0.
        EXPECT_EQ(pdf.compare(std::stoul(off), std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
    }
    // The page tree must count the two pages the loop printed.
    EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
    // Ghostscript (installed with the project's packages) reads the text back.
    std::string text = Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + path + "' 2>/dev/null");
    EXPECT_NE(text.find("Configuration Report page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Configuration Report page 2"), std::string::npos);
}

// A FIFO where a picture or a printout goes: nothing ever reads it, so a
// writer that opened it would wait for ever.
TEST(Render, AFifoIsNoPlaceForAPictureOrAPrintout) {
    ovx::test::DialogTemplateBuilder b("Picture", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 100, 50);
    b.Item(0x80, "", "OK", IDOK, BS_DEFPUSHBUTTON, 20, 20, 50, 14);
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.Get(), nullptr, SampleProc, 0);
    ASSERT_NE(dlg, nullptr);
    const std::string picture = ovx::testing::RootPath() + "/picture.png";
    // A named pipe at the output path, with no reader behind it.
    ASSERT_TRUE(ovx::testing::MakeFifo(picture));
    // Preset to true, so the EXPECT_FALSE below passes only if RenderToPng actually ran and
    // reported failure.
    bool rendered = true;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {picture}, [&] { rendered = ovx::ui::RenderToPng(dlg, picture); }));
    EXPECT_FALSE(rendered);
    DestroyWindow(dlg);

    ovx::ui::QueuePrintDialogAnswer(true);
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDC;
    ASSERT_TRUE(PrintDlgA(&pd));
    const std::string printout = ovx::testing::RootPath() + "/printout.pdf";
    ASSERT_TRUE(ovx::testing::MakeFifo(printout));
    DOCINFOA di{sizeof di, "Report", printout.c_str(), nullptr, 0};
    ASSERT_GT(StartDocA(pd.hDC, &di), 0);
    ASSERT_GT(StartPage(pd.hDC), 0);
    TextOutA(pd.hDC, 0, 0, "page", 4);
    ASSERT_GT(EndPage(pd.hDC), 0);
    // Preset to 1, so EXPECT_LE passes only if EndDoc ran and returned zero or an error.
    int ended = 1;
    EXPECT_TRUE(ovx::testing::ReturnsWithin(1000, {printout}, [&] { ended = EndDoc(pd.hDC); }));
    EXPECT_LE(ended, 0);
    DeleteDC(pd.hDC);
}

TEST(Print, CancelledPrintDialogGivesNoPrinter) {
    // A false answer cancels: PrintDlgA returns FALSE and leaves hDC null.
    ovx::ui::QueuePrintDialogAnswer(false);
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDC;
    EXPECT_FALSE(PrintDlgA(&pd));
    EXPECT_EQ(pd.hDC, nullptr);
    // No answer is queued and no flags are set, so this call must also return FALSE.
    PRINTDLGA unanswered{};
    unanswered.lStructSize = sizeof unanswered;
    EXPECT_FALSE(PrintDlgA(&unanswered));
}

TEST(CommonDialogs, OpenFileAndFolderAnsweredOrCancelled) {
    // The record list spans all tests, so new records are counted from this size.
    size_t before = ovx::ui::CommonDialogs().size();
    char file[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ovx::ui::QueueOpenFileAnswer(std::string("C:\\OVX\\calib\\sensor.dat"));
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "C:\\OVX\\calib\\sensor.dat");
    // "C:\OVX\calib\" is 13 characters, so the name starts at 13; "sensor." adds 7, so the
    // extension starts at 20.
    EXPECT_EQ(ofn.nFileOffset, 13);
    EXPECT_EQ(ofn.nFileExtension, 20);
    ovx::ui::QueueOpenFileAnswer(std::nullopt);
    // A cancelled dialog returns FALSE with extended error 0, which tells a cancel apart from a
    // failure.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    char tiny[4];
    ofn.lpstrFile = tiny;
    ofn.nMaxFile = sizeof tiny;
    ovx::ui::QueueOpenFileAnswer(std::string("C:\\long.txt"));
    // Four bytes cannot hold the 11-character path and its terminator, so the call fails with
    // FNERR_BUFFERTOOSMALL.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    auto records = ovx::ui::CommonDialogs();
    // Each call above, cancelled or failed, adds one record, in call order.
    ASSERT_EQ(records.size(), before + 3);
    EXPECT_TRUE(records[before].ok);
    EXPECT_EQ(records[before].kind, "open");
    EXPECT_FALSE(records[before + 1].ok);
}

}  // namespace
