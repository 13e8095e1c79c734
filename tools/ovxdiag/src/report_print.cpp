/*
 * Prints the report on a printer picked in the common print dialog. Three fonts are sized from the
 * page's vertical resolution, and the first page gets a title and maker block. The list's wrapped
 * lines are then joined back by JoinContinuations and wrapped again at a column count taken from
 * the body font's average width. Each line goes at the printable offset plus a fixed margin, with
 * the index k stepping by the body line height.
 */
#include "report_print.h"

#include "resource_ids.h"
#include "text_wrap.h"
#include "ui_text.h"

#include <win/commdlg.h>
#include <win/gdi.h>
#include <win/kernel.h>

namespace ovxdiag {
namespace {

constexpr int kMargin = 300;           // device units beyond the unprintable offset
constexpr int kFontDivisor = 60;       // body font height: vertical resolution / 60
constexpr int kSpareLines = 4;         // lines per page kept free at the bottom
constexpr int kSpareColumns = 5;       // characters per line kept free at the right
constexpr int kFirstBodyLine = 9;      // below the first page's header

// a x b / c, rounded.
int ScaleRounded(int a, int b, int c) {
    // Rounds half away from zero: 7*1/2 gives 4 and -7*1/2 gives -4, as half the divisor is added
    // or taken away to match the quotient's sign. The 64-bit product keeps a*b from overflowing
    // int, and a zero divisor yields -1.
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c > 0 ? c : -c) / 2;
    return static_cast<int>((product >= 0) == (c > 0) ? (product + (c > 0 ? half : -half)) / c
                                                      : (product - (c > 0 ? half : -half)) / c);
}

HFONT MakeFont(int height, int weight) {
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

int LineHeight(HDC dc) {
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

void Out(HDC dc, int x, int y, const std::string& text) { TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size())); }

std::size_t LeadingBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text.size() : first;
}

// The list lines with their continuations (a line whose second character
// is a blank) joined back onto the line they continue.
std::vector<std::string> JoinContinuations(const std::vector<std::string>& lines) {
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text = lines[i];
        // Each continuation loses its leading blanks and is joined with one blank, so a line the
        // list split at 100 characters is whole again before the printer's width applies.
        while (i + 1 < lines.size() && lines[i + 1].size() >= 2 && lines[i + 1][1] == ' ') {
            text += " " + lines[i + 1].substr(LeadingBlanks(lines[i + 1]));
            ++i;
        }
        joined.push_back(std::move(text));
    }
    return joined;
}

void ReleaseDialogData(PRINTDLGA& dialog) {
    // Frees the device-mode and device-names memory the dialog may have allocated, on the cancel
    // path too, and nulls both handles so a second call frees nothing.
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
    dialog.hDevMode = dialog.hDevNames = nullptr;
}

}  // namespace

bool PrintReport(HWND owner, const std::vector<std::string>& listLines) {
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.Flags = PD_ALLPAGES | PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE |
                   PD_USEDEVMODECOPIESANDCOLLATE;
    if (!PrintDlgA(&dialog) || !dialog.hDC) {
        ReleaseDialogData(dialog);
        return false;
    }
    HDC dc = dialog.hDC;
    const int horizontal = GetDeviceCaps(dc, HORZRES);
    const int vertical = GetDeviceCaps(dc, VERTRES);
    // With a vertical resolution of 6600 units, h is 110, so the body and heading fonts are 110
    // high and the title 165.
    const int h = vertical / kFontDivisor;
    HFONT title = MakeFont(h * 3 / 2, FW_BOLD);
    HFONT heading = MakeFont(h, FW_BOLD);
    HFONT body = MakeFont(h, FW_NORMAL);
    // The physical offset is scaled by printable over physical width before the margin is added; a
    // zero physical width makes ScaleRounded return -1.
    const int x0 = ScaleRounded(horizontal, GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALWIDTH)) + kMargin;
    const int y0 = ScaleRounded(vertical, GetDeviceCaps(dc, PHYSICALOFFSETY), GetDeviceCaps(dc, PHYSICALHEIGHT)) + kMargin;

    DOCINFOA document{};
    document.cbSize = sizeof document;
    document.lpszDocName = "Configuration Report";
    bool printed = StartDocA(dc, &document) > 0 && StartPage(dc) > 0;
    HGDIOBJ original = SelectObject(dc, title);
    if (printed) {
        Out(dc, x0, y0, UiString(IDS_REPORT_TITLE, "OVX Configuration Report"));
        Out(dc, x0, y0 + LineHeight(dc), " ");
        SelectObject(dc, heading);
        const int L = LineHeight(dc);
        Out(dc, x0, y0 + 2 * L, UiString(IDS_REPORT_MAKER, "Tamvik Technologies, Inc"));
        Out(dc, x0, y0 + 3 * L, UiString(IDS_REPORT_ADDRESS1, ""));
        Out(dc, x0, y0 + 4 * L, UiString(IDS_REPORT_ADDRESS2, ""));
        Out(dc, x0, y0 + 5 * L, UiString(IDS_REPORT_PHONE, ""));
        Out(dc, x0, y0 + 6 * L, " ");
        Out(dc, x0, y0 + 7 * L, UiString(IDS_REPORT_FAX_REQUEST, ""));
        Out(dc, x0, y0 + 8 * L, " ");

        SelectObject(dc, body);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        const int lineHeight = LineHeight(dc) > 0 ? LineHeight(dc) : 1;
        const int perPage = (vertical - kMargin) / lineHeight - kSpareLines;
        const int averageWidth = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 1;
        const int columns = (horizontal - kMargin) / averageWidth - kSpareColumns;
        int k = kFirstBodyLine;
        for (const std::string& text : JoinContinuations(listLines)) {
            for (const std::string& piece :
                 WrapText(text, columns > 0 ? static_cast<std::size_t>(columns) : 1, LeadingBlanks(text))) {
                if (k > perPage) {
                    // Later pages carry no header: their lines begin at the top margin.
                    EndPage(dc);
                    StartPage(dc);
                    SelectObject(dc, body);
                    k = 1;
                }
                Out(dc, x0, y0 + k * lineHeight, piece);
                ++k;
            }
        }
        printed = EndPage(dc) > 0 && EndDoc(dc) > 0;
    }
    // The original object is put back before the fonts are deleted, since GDI will not delete a
    // font that is still selected into a DC.
    SelectObject(dc, original);
    DeleteObject(title);
    DeleteObject(heading);
    DeleteObject(body);
    ReleaseDialogData(dialog);
    DeleteDC(dc);
    return printed;
}

}  // namespace ovxdiag
