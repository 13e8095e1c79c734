#pragma once
// The result columns of the patient query dialog: the one column table of
// the process (titles and ascending flags), the widths per search level,
// the comparison that sorts the rows, and the arrangement kept in the
// current user's registry from one opening to the next.

#include <ovx/platform/dialog_classes.h>
#include <win/commctrl.h>

namespace ovxdata::data_list {

inline constexpr int kColumnCount = 8;
inline constexpr int kDateColumn = 3;

// The string id of a column's title.
UINT ColumnTitleId(int column);
// A column's ascending flag; the flags belong to the process and survive
// between dialogs.
bool& Ascending(int column);

// The widths of the eight columns for a search level (the level box's
// selection, -1 for none) and the list's window width.
void ColumnWidths(int level, int listWidth, int widths[kColumnCount]);

// What the list's sort hands to CompareRows.
struct SortParameters {
    HWND list = nullptr;
    int column = 0;
    bool ascending = false;
};
// The list's sort callback (item data a and b). Dates in the date column
// compare as calendar dates, a text that is no date after every date;
// every other column compares its texts without regard to case.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM sortParameters);
// Sorts the list by a column with its ascending flag and marks the column.
void SortByColumn(HWND list, CFlatHeaderCtrl& header, int column);

// Column order, widths, ascending flags and the sort column, kept under
// HKEY_CURRENT_USER.
void SaveColumnState(HWND list, const CFlatHeaderCtrl& header);
void LoadColumnState(HWND list, CFlatHeaderCtrl& header);

}  // namespace ovxdata::data_list
