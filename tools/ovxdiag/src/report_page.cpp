/*
 * Runs the wizard's last page, which keeps one flag choosing between the whole report file and the
 * run in progress. The list is reloaded from the file each time the page is shown. The mode
 * button's caption names the view that is not showing and the sheet title names the one that is,
 * and ToggleMode reads that caption back to decide which way to flip. Printing hands over the
 * list's lines as shown, wrapping included, and finishing closes the run in the report.
 */
#include "report_page.h"

#include "driver_files.h"
#include "report.h"
#include "report_print.h"
#include "resource_ids.h"
#include "ui_text.h"
#include "wizard_sheet.h"

#include <vector>

namespace ovxdiag {
namespace {

// Room for the caption read back in ToggleMode; the buffer adds one more character for the
// terminating NUL.
constexpr int kModeTextLimit = 20;

std::string AllReportsText() { return UiString(IDS_ALL_REPORTS, "All Reports"); }
std::string CurrentReportText() { return UiString(IDS_CURRENT_REPORT, "Current Report"); }

}  // namespace

BOOL ReportPage::OnInitDialog() {
    modeText_ = CurrentReportText();
    SetDlgItemTextA(Window(), IDC_REPORT_MODE, AllReportsText().c_str());
    all_ = false;
    return TRUE;
}

LRESULT ReportPage::OnSetActive() {
    if (DiagWizardSheet* sheet = TheWizardSheet()) {
        sheet->SetTitle(modeText_);
        sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    }
    // Reloading on every activation, not once, picks up lines appended to the file since the page
    // was last shown.
    LoadReport(Item(IDC_CHECK_LIST), all_);
    return 0;
}

// The button offers the view that is not showing; the title names the one that is.
void ReportPage::ToggleMode() {
    char text[kModeTextLimit + 1] = {};
    GetDlgItemTextA(Window(), IDC_REPORT_MODE, text, sizeof text);
    if (AllReportsText() != text) {
        all_ = false;
        SetDlgItemTextA(Window(), IDC_REPORT_MODE, AllReportsText().c_str());
        modeText_ = CurrentReportText();
    } else {
        all_ = true;
        SetDlgItemTextA(Window(), IDC_REPORT_MODE, CurrentReportText().c_str());
        modeText_ = AllReportsText();
    }
    OnSetActive();
}

void ReportPage::Print() {
    HWND list = Item(IDC_CHECK_LIST);
    std::vector<std::string> lines;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        lines.emplace_back(text.data());
    }
    PrintReport(Window(), lines);
}

BOOL ReportPage::OnCommand(WPARAM wParam) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_REPORT_MODE: ToggleMode(); return TRUE;
    case IDC_PRINT_REPORT: Print(); return TRUE;
    default: return FALSE;
    }
}

BOOL ReportPage::OnWizardFinish() {
    // This text sets the report's line counter back, so the next AppendReportLine starts a new run
    // with a fresh header.
    AppendReportLine(UiString(IDS_END_OF_SESSION, "End of Session"));
    DeleteDriverFiles();
    return FALSE;
}

}  // namespace ovxdiag
