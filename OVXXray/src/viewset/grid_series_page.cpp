/*
 * The grid-series page reads a working copy's items back into counts of horizontal and vertical
 * boxes by rows and columns, and rebuilds the copy from those counts. ReadGrid scans each
 * orientation's items with Scan and fills the fields, the two type lists and the on-top radio
 * buttons. Rebuild takes the four fields and asks PlanGrid for the boxes; only when they fit does
 * it reset the copy and append one numbered item per box. IsLayoutChange says which control
 * notifications count as a change of the layout.
 */
#include "viewset/grid_series_page.h"

#include "control/view_type_name.h"
#include "ui/context_help.h"
#include "ui/numeric_fields.h"
#include "view_set_editor_ids.h"
#include "viewset/grid_layout.h"

#include <ovx/settings/ui_strings.h>

#include <optional>

namespace ovxxray {
namespace {

constexpr SHORT kHorizontalTypes[] = {1, 2, 3, 4, 5, 6, 7, 8};
// Center Maxillary, Center Mandibular, Left Bitewing, Right Bitewing.
constexpr SHORT kVerticalTypes[] = {2, 7, 4, 5};

const HelpPopup kHelp[] = {
    {IDC_HORIZONTAL_ROWS, IDH_HORIZONTAL_GRID}, {IDC_HORIZONTAL_COLUMNS, IDH_HORIZONTAL_GRID},
    {IDC_HORIZONTAL_TYPE, IDH_HORIZONTAL_GRID}, {IDC_VERTICAL_ROWS, IDH_VERTICAL_GRID},
    {IDC_VERTICAL_COLUMNS, IDH_VERTICAL_GRID},  {IDC_VERTICAL_TYPE, IDH_VERTICAL_GRID},
    {IDC_HORIZONTALS_ON_TOP, IDH_HORIZONTALS_ON_TOP}, {IDC_VERTICALS_ON_TOP, IDH_VERTICALS_ON_TOP},
};

template <std::size_t N>
void FillTypeList(HWND list, const SHORT (&types)[N]) {
    for (SHORT type : types) {
        // The type rides in the entry's item data, so it reads back the same whatever position the
        // list gives the entry.
        const LRESULT at =
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ViewTypeName(type).c_str()));
        if (at >= 0) SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), type);
    }
    // The first type is the default until SelectType finds the scanned one.
    SendMessageA(list, CB_SETCURSEL, 0, 0);
}

void SelectType(HWND list, long type) {
    // 0 means no item of that orientation gave a type, so the default stays.
    if (type <= 0) return;
    const auto count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == type) {
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
}

SHORT SelectedType(HWND list, SHORT otherwise) {
    const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives a negative value when nothing is selected.
    if (at < 0) return otherwise;
    return static_cast<SHORT>(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// One orientation's boxes read back as rows and columns: a new top opens a
// row; the boxes of the first row are the columns.
struct GridScan {
    int columns = 0;
    int rows = 0;
    long type = 0;
};

// For example, tops 10, 10, 10, 60, 60 give 3 columns (the equal tops of the first row) and 2
// rows; the type is the last matching item's.
GridScan Scan(const std::vector<LateBound>& items, long orientation) {
    GridScan scan;
    std::optional<long> previousTop;
    for (const LateBound& item : items) {
        if (item.GetNumber(dispid::kItemOrientation) != orientation) continue;
        const std::optional<long> top = item.GetNumber(dispid::kItemViewRectTop);
        // The first item has no previous top, so it opens row 1 and its first column.
        if (previousTop && top != previousTop) {
            ++scan.rows;
        } else {
            if (scan.rows < 1) scan.rows = 1;
            if (scan.rows == 1) ++scan.columns;
        }
        previousTop = top;
        scan.type = item.GetNumber(dispid::kItemType).value_or(0);
    }
    return scan;
}

}  // namespace

GridSeriesPage::GridSeriesPage(LateBound workingCopy, bool mirrored)
    : SeriesPage(IDD_GRID_SERIES, std::move(workingCopy), mirrored) {}

bool GridSeriesPage::IsLayoutChange(int id, int code) const {
    // An edit counts when its id lies in the range from IDC_HORIZONTAL_ROWS to
    // IDC_VERTICAL_COLUMNS.
    const bool edit = id >= IDC_HORIZONTAL_ROWS && id <= IDC_VERTICAL_COLUMNS && code == EN_CHANGE;
    const bool radio = (id == IDC_HORIZONTALS_ON_TOP || id == IDC_VERTICALS_ON_TOP) && code == BN_CLICKED;
    const bool list = (id == IDC_HORIZONTAL_TYPE || id == IDC_VERTICAL_TYPE) && code == CBN_SELCHANGE;
    return edit || radio || list;
}

bool GridSeriesPage::ShowPopup(const HELPINFO& help) { return ShowHelpPopup(m_hWnd, help, kHelp); }

BOOL GridSeriesPage::OnInitDialog() {
    FillTypeList(Item(IDC_HORIZONTAL_TYPE), kHorizontalTypes);
    FillTypeList(Item(IDC_VERTICAL_TYPE), kVerticalTypes);
    ReadGrid();
    return TRUE;
}

void GridSeriesPage::ReadGrid() {
    const std::vector<LateBound> items = ItemsOf(WorkingCopy());
    std::optional<long> first;
    if (!items.empty()) {
        first = items.front().GetNumber(dispid::kItemOrientation);
        // An orientation other than horizontal is scanned as vertical; the first item's
        // orientation is scanned first.
        const long firstScanned = first == kHorizontal ? kHorizontal : kVertical;
        for (long orientation : {firstScanned, 1 - firstScanned}) {
            const GridScan scan = Scan(items, orientation);
            const bool horizontal = orientation == kHorizontal;
            (horizontal ? horizontalColumns_ : verticalColumns_) = scan.columns;
            (horizontal ? horizontalRows_ : verticalRows_) = scan.rows;
            SelectType(Item(horizontal ? IDC_HORIZONTAL_TYPE : IDC_VERTICAL_TYPE), scan.type);
        }
    }
    // With no items, the fields show the counts the members already hold.
    SetDlgItemInt(m_hWnd, IDC_HORIZONTAL_COLUMNS, static_cast<UINT>(horizontalColumns_), TRUE);
    SetDlgItemInt(m_hWnd, IDC_HORIZONTAL_ROWS, static_cast<UINT>(horizontalRows_), TRUE);
    SetDlgItemInt(m_hWnd, IDC_VERTICAL_COLUMNS, static_cast<UINT>(verticalColumns_), TRUE);
    SetDlgItemInt(m_hWnd, IDC_VERTICAL_ROWS, static_cast<UINT>(verticalRows_), TRUE);
    // Verticals are on top only when the first item is vertical; an empty set puts horizontals on
    // top.
    CheckRadioButton(m_hWnd, IDC_HORIZONTALS_ON_TOP, IDC_VERTICALS_ON_TOP,
                     first == kVertical ? IDC_VERTICALS_ON_TOP : IDC_HORIZONTALS_ON_TOP);
}

bool GridSeriesPage::Rebuild() {
    int counts[4] = {};
    const int fields[4] = {IDC_HORIZONTAL_COLUMNS, IDC_HORIZONTAL_ROWS, IDC_VERTICAL_COLUMNS, IDC_VERTICAL_ROWS};
    // The first bad field stops the take, before any member count changes.
    for (int i = 0; i < 4; ++i)
        if (!TakeIntField(m_hWnd, fields[i], counts[i])) return false;
    horizontalColumns_ = counts[0];
    horizontalRows_ = counts[1];
    verticalColumns_ = counts[2];
    verticalRows_ = counts[3];

    GridRequest request;
    request.horizontalColumns = horizontalColumns_;
    request.horizontalRows = horizontalRows_;
    request.verticalColumns = verticalColumns_;
    request.verticalRows = verticalRows_;
    request.horizontalType = SelectedType(Item(IDC_HORIZONTAL_TYPE), kHorizontalTypes[0]);
    request.verticalType = SelectedType(Item(IDC_VERTICAL_TYPE), kVerticalTypes[0]);
    request.verticalsFirst = IsDlgButtonChecked(m_hWnd, IDC_VERTICALS_ON_TOP) == BST_CHECKED;
    const std::optional<std::vector<LayoutBox>> boxes = PlanGrid(request);
    if (!boxes) {
        const std::string text = ovx::settings::LoadUiString(IDS_TOO_MANY_VIEWS, "Too many views in this series.");
        const std::string caption = ovx::settings::LoadUiString(IDS_VIEW_SET_ERROR_CAPTION, "Error in Viewset");
        MessageBoxA(m_hWnd, text.c_str(), caption.c_str(), MB_OK);
        return false;
    }

    // The copy is reset only after the plan succeeds, so a refused grid leaves the copy as it was.
    ResetViewSet(WorkingCopy(), kGridSeries);
    SHORT number = 1;
    // The number advances only on a successful append, so the items keep consecutive numbers.
    for (const LayoutBox& box : *boxes)
        if (AppendLayoutItem(WorkingCopy(), box, number)) ++number;
    TellEditor();
    return true;
}

}  // namespace ovxxray
