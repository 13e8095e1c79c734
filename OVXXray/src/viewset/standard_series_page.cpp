// The standard series page as a dialog: its controls, the counts they
// stand for, and when the layout is rebuilt. The layout itself is in
// standard_series_layout.cpp.

#include "viewset/standard_series_page.h"

#include "ui/context_help.h"
#include "ui/numeric_fields.h"
#include "view_set_editor_ids.h"
#include "viewset/layout_items.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ovxxray {
namespace {

// The edit of each mouth area (index = area; 0 unused).
constexpr int kAreaEdits[9] = {0,
                               IDC_MAXILLARY_LEFT,
                               IDC_MAXILLARY_CENTER,
                               IDC_MAXILLARY_RIGHT,
                               IDC_BITEWING_LEFT,
                               IDC_BITEWING_RIGHT,
                               IDC_MANDIBULAR_LEFT,
                               IDC_MANDIBULAR_CENTER,
                               IDC_MANDIBULAR_RIGHT};
// The order in which the edits are taken (and so which refusal shows first).
constexpr int kTakeOrder[8] = {7, 2, 4, 6, 1, 5, 8, 3};
// Largest counts the edits accept: side areas 3, bitewings 2, center areas 5 when vertical and 3
// when horizontal. The constructor starts the centers at 5 and Rebuild sets them from the anterior
// radio button before taking the fields.
constexpr std::int16_t kSideMaximum = 3;
constexpr std::int16_t kBitewingMaximum = 2;
constexpr std::int16_t kVerticalCenterMaximum = 5;
constexpr std::int16_t kHorizontalCenterMaximum = 3;

// Each edit and radio button mapped to its help topic; all three maxillary edits share one topic,
// as do the two bitewing and the three mandibular edits.
const HelpPopup kHelp[] = {
    {IDC_MAXILLARY_RIGHT, IDH_MAXILLARY_BOXES},  {IDC_MAXILLARY_CENTER, IDH_MAXILLARY_BOXES},
    {IDC_MAXILLARY_LEFT, IDH_MAXILLARY_BOXES},   {IDC_BITEWING_RIGHT, IDH_BITEWING_BOXES},
    {IDC_BITEWING_LEFT, IDH_BITEWING_BOXES},     {IDC_MANDIBULAR_RIGHT, IDH_MANDIBULAR_BOXES},
    {IDC_MANDIBULAR_CENTER, IDH_MANDIBULAR_BOXES}, {IDC_MANDIBULAR_LEFT, IDH_MANDIBULAR_BOXES},
    {IDC_VERTICAL_BITEWINGS, IDH_VERTICAL_BITEWINGS}, {IDC_HORIZONTAL_BITEWINGS, IDH_HORIZONTAL_BITEWINGS},
    {IDC_VERTICAL_ANTERIOR, IDH_VERTICAL_ANTERIOR}, {IDC_HORIZONTAL_ANTERIOR, IDH_HORIZONTAL_ANTERIOR},
};

// Areas 2 and 7 are the maxillary and mandibular centers, 4 and 5 the bitewings, in kAreaEdits
// order.
bool IsCenter(int t) { return t == 2 || t == 7; }
bool IsBitewing(int t) { return t == 4 || t == 5; }

// An item's mouth area and orientation (0 and -1 when unreadable).
struct ItemKind {
    long type;
    long orientation;
};

// Kinds are in view-set order; an unreadable property gives type 0 or orientation -1, which the
// callers skip.
std::vector<ItemKind> KindsOf(const LateBound& viewSet) {
    std::vector<ItemKind> kinds;
    for (const LateBound& item : ItemsOf(viewSet))
        kinds.push_back(ItemKind{item.GetNumber(dispid::kItemType).value_or(0),
                                 item.GetNumber(dispid::kItemOrientation).value_or(-1)});
    return kinds;
}

}  // namespace

StandardSeriesPage::StandardSeriesPage(LateBound workingCopy, bool mirrored)
    : SeriesPage(IDD_STANDARD_SERIES, std::move(workingCopy), mirrored) {
    for (int t = 1; t < kAreas; ++t)
        maxima_[t] = IsCenter(t) ? kVerticalCenterMaximum : IsBitewing(t) ? kBitewingMaximum : kSideMaximum;
    const std::vector<ItemKind> kinds = KindsOf(WorkingCopy());
    // Types outside 1 to 8 and orientations other than 0 or 1 are not counted: items (2,
    // vertical), (2, vertical), (4, horizontal) give vertical_[2] = 2 and horizontal_[4] = 1.
    for (const auto& [type, orientation] : kinds) {
        if (type < 1 || type >= kAreas) continue;
        if (orientation == kHorizontal) ++horizontal_[type];
        else if (orientation == kVertical) ++vertical_[type];
    }
    // Counts every item, including those skipped above.
    itemCounter_ = static_cast<std::int16_t>(kinds.size());
}

bool StandardSeriesPage::IsLayoutChange(int id, int code) const {
    // Relies on the eight edit ids forming one range from IDC_MAXILLARY_RIGHT to
    // IDC_MANDIBULAR_LEFT, and the four radio ids one range from IDC_HORIZONTAL_BITEWINGS to
    // IDC_VERTICAL_ANTERIOR.
    const bool edit = id >= IDC_MAXILLARY_RIGHT && id <= IDC_MANDIBULAR_LEFT && code == EN_CHANGE;
    const bool radio = id >= IDC_HORIZONTAL_BITEWINGS && id <= IDC_VERTICAL_ANTERIOR && code == BN_CLICKED;
    return edit || radio;
}

bool StandardSeriesPage::ShowPopup(const HELPINFO& help) { return ShowHelpPopup(m_hWnd, help, kHelp); }

BOOL StandardSeriesPage::OnInitDialog() {
    // Vertical anterior and horizontal bitewings unless an item says otherwise; a later item
    // overrides an earlier one, so the last bitewing or center item decides.
    int anterior = IDC_VERTICAL_ANTERIOR;
    int bitewings = IDC_HORIZONTAL_BITEWINGS;
    for (const auto& [type, orientation] : KindsOf(WorkingCopy())) {
        if (orientation != kHorizontal && orientation != kVertical) continue;
        const bool vertical = orientation == kVertical;
        if (IsBitewing(type)) bitewings = vertical ? IDC_VERTICAL_BITEWINGS : IDC_HORIZONTAL_BITEWINGS;
        if (IsCenter(type)) anterior = vertical ? IDC_VERTICAL_ANTERIOR : IDC_HORIZONTAL_ANTERIOR;
    }
    CheckRadioButton(m_hWnd, IDC_HORIZONTAL_BITEWINGS, IDC_VERTICAL_BITEWINGS, bitewings);
    CheckRadioButton(m_hWnd, IDC_HORIZONTAL_ANTERIOR, IDC_VERTICAL_ANTERIOR, anterior);

    // Vertical boxes of a side area have no edit: they are not shown.
    for (int t = 1; t < kAreas; ++t) {
        const bool both = IsCenter(t) || IsBitewing(t);
        // A center area with 2 vertical and 1 horizontal boxes shows 3; a side area shows only its
        // horizontal count.
        values_[t] = static_cast<unsigned>(horizontal_[t] + (both ? vertical_[t] : 0));
        SetDlgItemInt(m_hWnd, kAreaEdits[t], values_[t], FALSE);
    }

    // Mirrored, the patient's left comes first on screen.
    if (Mirrored()) {
        ExchangePositions(IDC_LABEL_LEFT, IDC_LABEL_RIGHT);
        ExchangePositions(IDC_MAXILLARY_LEFT, IDC_MAXILLARY_RIGHT);
        ExchangePositions(IDC_BITEWING_LEFT, IDC_BITEWING_RIGHT);
        ExchangePositions(IDC_MANDIBULAR_LEFT, IDC_MANDIBULAR_RIGHT);
    }
    return TRUE;
}

// Each control moves to the other's top-left corner and keeps its size.
void StandardSeriesPage::ExchangePositions(int first, int second) {
    HWND a = Item(first);
    HWND b = Item(second);
    if (!a || !b) return;
    RECT ra{}, rb{};
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    // Screen coordinates to the page's client coordinates, which SetWindowPos takes for a child
    // window.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&ra), 2);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rb), 2);
    SetWindowPos(a, nullptr, rb.left, rb.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(b, nullptr, ra.left, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool StandardSeriesPage::Rebuild() {
    const bool verticalAnterior = IsDlgButtonChecked(m_hWnd, IDC_VERTICAL_ANTERIOR) == BST_CHECKED;
    const bool verticalBitewings = IsDlgButtonChecked(m_hWnd, IDC_VERTICAL_BITEWINGS) == BST_CHECKED;
    // Set before the fields are taken, so the center edits are checked against the maximum for the
    // orientation now chosen.
    maxima_[2] = maxima_[7] = verticalAnterior ? kVerticalCenterMaximum : kHorizontalCenterMaximum;

    unsigned taken[kAreas] = {};
    // Taken into a local array; the first refused field returns false and leaves values_, the
    // counts and the working copy as they were.
    for (int t : kTakeOrder)
        if (!TakeUnsignedField(m_hWnd, kAreaEdits[t], 0, static_cast<unsigned>(maxima_[t]), taken[t])) return false;
    std::copy(std::begin(taken), std::end(taken), std::begin(values_));

    for (int t = 0; t < kAreas; ++t) horizontal_[t] = vertical_[t] = 0;
    for (int t : {1, 3, 6, 8}) horizontal_[t] = static_cast<std::int16_t>(values_[t]);
    // A center or bitewing count goes wholly to the one orientation chosen, so a mixed area read
    // in the constructor becomes all one way.
    for (int t : {2, 7}) (verticalAnterior ? vertical_ : horizontal_)[t] = static_cast<std::int16_t>(values_[t]);
    for (int t : {4, 5}) (verticalBitewings ? vertical_ : horizontal_)[t] = static_cast<std::int16_t>(values_[t]);

    // BuildLayout empties the working copy and lays it out again from the new counts; only then is
    // the editor told.
    BuildLayout();
    TellEditor();
    return true;
}

}  // namespace ovxxray
