/*
 * Keeps the results list's column table for the whole process, sizes the columns per search level,
 * sorts rows through a list-view callback and stores the column arrangement in the current user's
 * registry. Sorting reads texts back from the list: CompareRows finds each row by its item data,
 * so rows need distinct item data. LoadColumnState expects every column to be inserted already,
 * and SaveColumnState needs the list still alive.
 */
#include "data_list_columns.h"

#include "data_list_ids.h"

#include <ovx/settings/registry_settings.h>
#include <win/oleauto.h>

#include <cstdio>
#include <string>

namespace ovxdata::data_list {
namespace {

const UINT kTitleIds[kColumnCount] = {IDS_DL_LAST_NAME, IDS_DL_FIRST_NAME, IDS_DL_PATIENT_ID, IDS_DL_STUDY_DATE,
                                       IDS_DL_DESCRIPTION, IDS_DL_COMMENTS, IDS_DL_ACCESSION, IDS_DL_STUDY_ID};
// Every flag starts false and is shared by all dialogs of the process. OnColumnClick toggles a
// flag before sorting, so the first click on a fresh column sorts ascending.
bool g_ascending[kColumnCount] = {};

constexpr char kBasePath[] = "Software\\Tamvik Technologies\\OVX DICOM for Windows";
constexpr char kDialogKey[] = "Data\\Data List Dialog";

std::string ColumnKey(int position) {
    char key[64];
    // The key is relative to the base path set on the registry object; position 3 gives Data\Data
    // List Dialog\Column3.
    std::snprintf(key, sizeof key, "Data\\Data List Dialog\\Column%d", position);
    return key;
}

// A stored number; -1 counts as absent, as does a value of another type.
bool ReadStored(ovx::settings::RegistrySettings& registry, const std::string& key, const char* name, int* value) {
    // The stored value starts at -1, so a failed read and a stored -1 look alike. On false, *value
    // keeps whatever default the caller put there.
    int stored = -1;
    if (!registry.ReadDword(key.c_str(), name, &stored) || stored == -1) return false;
    *value = stored;
    return true;
}

std::string CellText(HWND list, LPARAM itemData, int column) {
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = itemData;
    // LVM_SORTITEMS hands over item data rather than row indexes, so the row is looked up by
    // LVFI_PARAM from the start (-1). An item data that matches no row gives an empty text.
    const int row = int(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
    if (row < 0) return {};
    char text[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Windows-1252 letters folded to lower case.
unsigned char Fold(unsigned char c) {
    // Example: 'A' becomes 'a'; digits and punctuation come back unchanged.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
    if (c == 0x9F) return 0xFF;
    return c;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // Bytes compare as unsigned after folding. When one text is a prefix of the other, the shorter
    // comes first, so "smith" sorts before "Smithson".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool ParseDate(const std::string& text, DATE* date) {
    if (text.empty()) return false;
    std::u16string wide;
    // Each byte is widened as it stands, which keeps digits and separators exact. The user's
    // default locale is also the one AddResultRow writes dates with, so those dates parse back.
    for (unsigned char c : text) wide += char16_t(c);
    return SUCCEEDED(VarDateFromStr(wide.c_str(), LOCALE_USER_DEFAULT, 0, date));
}

int CompareDates(const std::string& a, const std::string& b, bool ascending) {
    DATE x = 0, y = 0;
    const bool hasX = ParseDate(a, &x), hasY = ParseDate(b, &y);
    // Texts that are no date sort after every date and equal to each other,
    // so the order stays consistent whatever the rows hold.
    if (!hasX || !hasY) return hasX == hasY ? 0 : hasX ? -1 : 1;
    if (x == y) return 0;
    // The ascending flag reverses only the order between two dates. With ascending false and x
    // earlier than y, (true == false) is false, so the result is 1 and x sorts after y.
    return (x < y) == ascending ? -1 : 1;
}

}  // namespace

UINT ColumnTitleId(int column) { return kTitleIds[column]; }
bool& Ascending(int column) { return g_ascending[column]; }

void ColumnWidths(int level, int listWidth, int widths[kColumnCount]) {
    const double w = listWidth;
    // Levels 1 to 3 give the description and comments columns 25% each and every other column 15%,
    // so a 600-pixel list gets 150 and 90. Any other level, -1 included, gives the first three
    // columns 35% (210 each) and the study columns zero width.
    const bool belowPatient = level >= 1 && level <= 3;
    for (int c = 0; c < kColumnCount; ++c) {
        double share;
        if (belowPatient) share = c == 4 || c == 5 ? 0.25 : 0.15;
        else share = c <= 2 ? 0.35 : 0.0;
        widths[c] = int(w * share);
    }
}

int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM sortParameters) {
    const auto* sort = reinterpret_cast<const SortParameters*>(sortParameters);
    if (!sort || sort->column < 0 || sort->column >= kColumnCount) return 0;
    const std::string x = CellText(sort->list, a, sort->column), y = CellText(sort->list, b, sort->column);
    if (sort->column == kDateColumn) return CompareDates(x, y, sort->ascending);
    return sort->ascending ? CompareNoCase(x, y) : CompareNoCase(y, x);
}

void SortByColumn(HWND list, CFlatHeaderCtrl& header, int column) {
    SortParameters sort{list, column, Ascending(column)};
    // The flag is read, not toggled. The parameter block lives on the stack, which works because
    // SendMessage returns only after the sort.
    SendMessageA(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&sort), reinterpret_cast<LPARAM>(&CompareRows));
    header.SetSortColumn(column, sort.ascending);
}

void SaveColumnState(HWND list, const CFlatHeaderCtrl& header) {
    ovx::settings::RegistrySettings registry(HKEY_CURRENT_USER);
    registry.SetBasePath(kBasePath);
    int order[kColumnCount];
    for (int i = 0; i < kColumnCount; ++i) order[i] = i;
    SendMessageA(list, LVM_GETCOLUMNORDERARRAY, kColumnCount, reinterpret_cast<LPARAM>(order));
    for (int i = 0; i < kColumnCount; ++i) {
        const std::string key = ColumnKey(i);
        // Under Column i, Order holds the column shown at position i, while Width and Ascending
        // belong to column i itself.
        registry.WriteDword(key.c_str(), "Order", order[i]);
        registry.WriteDword(key.c_str(), "Width", int(SendMessageA(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0)));
        registry.WriteDword(key.c_str(), "Ascending", Ascending(i) ? 1 : 0);
    }
    registry.WriteDword(kDialogKey, "Sort Column", header.GetSortColumn());
}

void LoadColumnState(HWND list, CFlatHeaderCtrl& header) {
    ovx::settings::RegistrySettings registry(HKEY_CURRENT_USER);
    registry.SetBasePath(kBasePath);
    int shown[kColumnCount];
    for (int i = 0; i < kColumnCount; ++i) shown[i] = i;
    SendMessageA(list, LVM_GETCOLUMNORDERARRAY, kColumnCount, reinterpret_cast<LPARAM>(shown));
    int order[kColumnCount];
    for (int i = 0; i < kColumnCount; ++i) {
        const std::string key = ColumnKey(i);
        order[i] = shown[i];
        ReadStored(registry, key, "Order", &order[i]);
        int width = -1;
        // A negative width would hide a column for good: only sizes are taken.
        if (ReadStored(registry, key, "Width", &width) && width >= 0)
            SendMessageA(list, LVM_SETCOLUMNWIDTH, WPARAM(i), width);
        int ascending = 0;
        if (ReadStored(registry, key, "Ascending", &ascending)) Ascending(i) = ascending != 0;
    }
    int sortColumn = -1;
    // The list may still be empty at this point; this sort mainly sets the header mark, which the
    // dialog applies again after filling.
    if (ReadStored(registry, kDialogKey, "Sort Column", &sortColumn) && sortColumn >= 0 && sortColumn < kColumnCount)
        SortByColumn(list, header, sortColumn);
    // A stored order is used only as a whole and only when it shows every
    // column once; anything else would lose columns from the header.
    bool seen[kColumnCount] = {};
    bool permutation = true;
    for (int i = 0; i < kColumnCount && permutation; ++i) {
        // Example: a stored order of 0,1,1,... stops at the second 1, and the whole current order
        // is kept.
        permutation = order[i] >= 0 && order[i] < kColumnCount && !seen[order[i]];
        if (permutation) seen[order[i]] = true;
    }
    SendMessageA(list, LVM_SETCOLUMNORDERARRAY, kColumnCount, reinterpret_cast<LPARAM>(permutation ? order : shown));
}

}  // namespace ovxdata::data_list
