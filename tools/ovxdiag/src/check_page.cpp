/*
 * Runs a wizard page's checks on each activation and keeps their outcome: a status per row, error
 * and warning counts, check-list lines and report lines. OnSetActive resets rows and counts, then
 * calls the page's RunChecks, which records results through PassCheck and FailCheck, and closes
 * the list with a summary. OnPaint draws each row's bitmap. state_ moves from kPageCreated to
 * kPageChecked and, on leaving, to kPageLeft; it decides when images are reloaded and when lines
 * are reported.
 */
#include "check_page.h"

#include "report.h"
#include "resource_ids.h"
#include "text_wrap.h"
#include "ui_text.h"
#include "wizard_sheet.h"

#include <ovx/settings/module_state.h>
#include <win/gdi.h>

namespace ovxdiag {
namespace {

constexpr int kRowAnchors[] = {1038, 1039, 1040, 1041, 1042, 1043, IDC_ROW_SEVENTH, IDC_ROW_EIGHTH};
// The constructor caps the row count at this number of anchors, so kRowAnchors[row] always stays
// in range.
constexpr int kMaxRows = static_cast<int>(sizeof kRowAnchors / sizeof kRowAnchors[0]);
constexpr int kImageSize = 16;

HBITMAP LoadStatusBitmap(int id) {
    HBITMAP image = LoadBitmapA(ovx::settings::CurrentResourceHandle(), MAKEINTRESOURCEA(id));
    // The bitmap is loaded from the current resource module, falling back to the program's own
    // module when that one lacks it.
    return image ? image : LoadBitmapA(ovx::settings::ModuleInstance(), MAKEINTRESOURCEA(id));
}

}  // namespace

CheckPage::CheckPage(const Layout& layout)
    : WizardPage(layout.templateName),
      layout_(layout),
      rows_(static_cast<std::size_t>(layout.rows < kMaxRows ? layout.rows : kMaxRows), layout.startStatus) {}

CheckPage::~CheckPage() { DeleteStatusImages(); }

void CheckPage::AddCheckLine(HWND list, const std::string& text) {
    for (const std::string& piece : WrapText(text, kCheckListWidth))
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
}

void CheckPage::Report(const std::string& line, unsigned reportStates) {
    // kPageRule defers to Reporting(). Any other mask is tested against the current state, and
    // states outside 0..31 never report, since the shift would be out of range.
    const bool now = reportStates == kPageRule ? Reporting()
                                               : state_ >= 0 && state_ < 32 && (reportStates & ReportIn(state_)) != 0;
    if (now) AppendReportLine(line);
}

void CheckPage::SetRow(int row, RowStatus status) {
    // A row out of range, such as the -1 used for checks without a row, changes nothing.
    if (row >= 0 && row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(row)] = status;
}

void CheckPage::PassCheck(int row, const std::string& line, unsigned reportStates) {
    SetRow(row, kRowOk);
    Report(line, reportStates);
}

void CheckPage::FailCheck(int row, RowStatus status, const std::string& line, unsigned reportStates) {
    SetRow(row, status);
    (status == kRowWarning ? warnings_ : errors_)++;
    AddCheckLine(Item(IDC_CHECK_LIST), line);
    Report(line, reportStates);
}

BOOL CheckPage::OnInitDialog() {
    state_ = kPageCreated;
    return TRUE;
}

LRESULT CheckPage::OnSetActive() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Images are loaded in the kPageCreated and kPageLeft states, that is, on first activation and
    // after Leave has freed them; a repeat activation while checked keeps the loaded images.
    if (state_ < kPageChecked) LoadStatusImages();
    for (RowStatus& row : rows_) row = layout_.startStatus;
    errors_ = warnings_ = 0;
    HWND list = Item(IDC_CHECK_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    RunChecks();
    // A blank line separates the failure lines from the summary; when nothing failed, the summary
    // stands alone.
    if (errors_ + warnings_ > 0) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
    AddCheckLine(list, FormatUi(layout_.summaryId, layout_.summaryFallback, errors_, warnings_));
    if (DiagWizardSheet* sheet = TheWizardSheet()) sheet->SetWizardButtons(layout_.buttons);
    // This is set only after RunChecks, so under the default rule lines are reported during the
    // first activation alone, while state_ is still kPageCreated.
    state_ = kPageChecked;
    InvalidateRect(Window(), nullptr, TRUE);
    SetCursor(previous);
    return 0;
}

void CheckPage::Leave() {
    DeleteStatusImages();
    state_ = kPageLeft;
}

LRESULT CheckPage::OnWizardBack() {
    Leave();
    return 0;
}

LRESULT CheckPage::OnWizardNext() {
    Leave();
    return 0;
}

void CheckPage::OnCancel() { Leave(); }

void CheckPage::OnDestroy() { DeleteStatusImages(); }

void CheckPage::LoadStatusImages() {
    DeleteStatusImages();
    errorImage_ = LoadStatusBitmap(IDB_STATUS_ERROR);
    warningImage_ = LoadStatusBitmap(IDB_STATUS_WARNING);
    okImage_ = LoadStatusBitmap(IDB_STATUS_OK);
}

void CheckPage::DeleteStatusImages() {
    for (HBITMAP* image : {&okImage_, &warningImage_, &errorImage_}) {
        if (*image) DeleteObject(*image);
        *image = nullptr;
    }
}

// PaintStatus: each row's image at the left edge of the first anchor and
// the top edge of the row's own anchor.
BOOL CheckPage::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(Window(), &paint);
    HWND first = Item(kRowAnchors[0]);
    // Nothing is drawn until the images are loaded, for example after Leave has freed them.
    if (dc && first && okImage_) {
        RECT left{};
        GetWindowRect(first, &left);
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&left), 2);
        HDC images = CreateCompatibleDC(dc);
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            // When the Layout supplies its own anchors, each row reads its own entry, so that
            // array must hold at least the capped row count.
            HWND anchor = Item(layout_.anchors ? layout_.anchors[row] : kRowAnchors[row]);
            if (!anchor) continue;
            RECT at{};
            GetWindowRect(anchor, &at);
            MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&at), 2);
            HBITMAP image = rows_[row] == kRowOk ? okImage_ : rows_[row] == kRowWarning ? warningImage_ : errorImage_;
            HGDIOBJ old = SelectObject(images, image);
            BitBlt(dc, left.left, at.top, kImageSize, kImageSize, images, 0, 0, SRCCOPY);
            SelectObject(images, old);
        }
        DeleteDC(images);
    }
    EndPaint(Window(), &paint);
    return TRUE;
}

}  // namespace ovxdiag
