// The controls' states and notifications: buttons, edits, list and combo
// boxes, list view with header, progress and status bars, date picker,
// menus, tray icons and a wizard.

#include <gtest/gtest.h>
#include <ovx/platform/ui_automation.h>
#include <win/commctrl.h>
#include <win/shellapi.h>
#include <win/user.h>

#include "dialog_template.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every WM_COMMAND the parent receives, as (control id, notification code) in arrival order; Count
// reads it and SetUp empties it.
std::vector<std::pair<int, int>> g_commands;  // control id, notification
// Every WM_NOTIFY the parent receives, as (sender id, code) in arrival order, including codes that
// also go to g_listChanges.
std::vector<std::pair<int, UINT>> g_notifies;  // control id, code
// Each LVN_ITEMCHANGED payload, stored by value so the record can still be read after the message
// has returned.
std::vector<NMLISTVIEW> g_listChanges;

// Records the message and then always passes it on to DefWindowProcA, so the parent still behaves
// like a plain window. WM_NOTIFY's lParam is read as an NMHDR, which every notification starts
// with.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND) g_commands.push_back({LOWORD(w), HIWORD(w)});
    if (m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        g_notifies.push_back({static_cast<int>(hdr->idFrom), hdr->code});
        // Only LVN_ITEMCHANGED is read as the larger NMLISTVIEW; other codes may carry a different
        // structure behind the same header.
        if (hdr->code == LVN_ITEMCHANGED) g_listChanges.push_back(*reinterpret_cast<NMLISTVIEW*>(l));
    }
    return DefWindowProcA(h, m, w, l);
}

class Controls : public ::testing::Test {
protected:
    // InitCommonControls must run before the list view, progress, status and date controls are
    // created. RegisterClassA fails on every test after the first because the class already
    // exists, which is harmless since its result is ignored. The records are cleared only after
    // the parent exists, so nothing from its creation remains.
    void SetUp() override {
        InitCommonControls();
        WNDCLASSA wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "OvxControlParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, "OvxControlParent", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        g_commands.clear();
        g_notifies.clear();
        g_listChanges.clear();
    }
    // Destroying the parent also destroys every child control that Make created.
    void TearDown() override { DestroyWindow(parent); }
    // Every control is a visible child of the parent at (10,10). The id travels in the HMENU
    // argument, which for a child window becomes the control id seen as LOWORD(wParam) in
    // WM_COMMAND and as idFrom in WM_NOTIFY.
    HWND Make(const char* cls, const char* text, DWORD style, int id, int w = 100, int h = 20) {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
    // Counts only WM_COMMAND records, never WM_NOTIFY ones. A menu choice arrives with
    // notification code 0, so Count(1812, 0) counts it.
    int Count(int id, int code) const {
        int n = 0;
        for (auto& c : g_commands) n += c.first == id && c.second == code;
        return n;
    }
    HWND parent = nullptr;
};

struct ButtonCase {
    const char* name;
    DWORD style;
    // The number of entries is also the number of BN_CLICKED notifications the test expects.
    std::vector<UINT> afterClicks;  // check state after each click
};
class ButtonStates : public Controls, public ::testing::WithParamInterface<ButtonCase> {};

// Each click must notify, even when the check state does not change, as happens with the plain
// check box and the push button.
TEST_P(ButtonStates, ClicksMoveTheStateAndNotify) {
    HWND b = Make("Button", "Choice", GetParam().style, 7);
    for (UINT expected : GetParam().afterClicks) {
        ovx::ui::Click(b);
        EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected));
    }
    EXPECT_EQ(Count(7, BN_CLICKED), static_cast<int>(GetParam().afterClicks.size()));
}

// The lambda turns each case's name into the test's name. Traced: the auto three-state box goes
// unchecked to checked, then indeterminate, then back to unchecked. The plain check box never
// changes its own state, so it stays unchecked.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ButtonStates,
    ::testing::Values(ButtonCase{"AutoCheckBox", BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
                      ButtonCase{"PlainCheckBoxLeavesItToTheOwner", BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED}},
                      ButtonCase{"AutoThreeState", BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
                      ButtonCase{"PushButton", BS_PUSHBUTTON, {BST_UNCHECKED}}),
    [](const auto& info) { return std::string(info.param.name); });

// WS_GROUP on A starts the group {A, B}, and WS_GROUP on C starts a group of its own. Clicking A
// leaves C checked, and clicking B clears only A.
TEST_F(Controls, AutoRadioButtonsAreExclusiveWithinTheirGroup) {
    HWND a = Make("Button", "A", BS_AUTORADIOBUTTON | WS_GROUP, 1);
    HWND b = Make("Button", "B", BS_AUTORADIOBUTTON, 2);
    HWND c = Make("Button", "C", BS_AUTORADIOBUTTON | WS_GROUP, 3);  // a new group
    ovx::ui::Click(c);
    ovx::ui::Click(a);
    EXPECT_TRUE(ovx::ui::IsChecked(a));
    ovx::ui::Click(b);
    EXPECT_FALSE(ovx::ui::IsChecked(a));
    EXPECT_TRUE(ovx::ui::IsChecked(b));
    EXPECT_TRUE(ovx::ui::IsChecked(c));
}

// A disabled button sends no BN_CLICKED; once it is enabled again, a single click sends exactly
// one.
TEST_F(Controls, DisabledButtonIgnoresClicks) {
    HWND b = Make("Button", "Go", BS_PUSHBUTTON, 9);
    EnableWindow(b, FALSE);
    ovx::ui::Click(b);
    EXPECT_EQ(Count(9, BN_CLICKED), 0);
    EnableWindow(b, TRUE);
    ovx::ui::Click(b);
    EXPECT_EQ(Count(9, BN_CLICKED), 1);
}

// Typing "abc" gives one EN_CHANGE per character, so 3 in total. The backspace leaves "ab".
// Selecting 0..1 covers "a", and replacing it gives "XYb" with the caret after the insert, so the
// selection collapses to 2..2.
TEST_F(Controls, EditTypingChangesAndNotifies) {
    HWND e = Make("Edit", "", ES_AUTOHSCROLL, 20);
    ovx::ui::Type(e, "abc");
    EXPECT_EQ(ovx::ui::Text(e), "abc");
    EXPECT_EQ(Count(20, EN_CHANGE), 3);
    EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
    ovx::ui::Type(e, "\b");
    EXPECT_EQ(ovx::ui::Text(e), "ab");
    SendMessageA(e, EM_SETSEL, 0, 1);
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("XY"));
    EXPECT_EQ(ovx::ui::Text(e), "XYb");
    DWORD start = 0, end = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u);
}

// Traced: "1" and "2" are kept, "a" is refused by ES_NUMBER, "3" and "4" are kept, and "5" hits
// the 4-character limit, raising EN_MAXTEXT. Once the edit is read-only, the backspace changes
// nothing.
TEST_F(Controls, EditLimitNumberOnlyAndReadOnly) {
    HWND e = Make("Edit", "", ES_NUMBER, 21);
    SendMessageA(e, EM_LIMITTEXT, 4, 0);
    ovx::ui::Type(e, "12a345");
    EXPECT_EQ(ovx::ui::Text(e), "1234");
    EXPECT_GE(Count(21, EN_MAXTEXT), 1);
    SendMessageA(e, EM_SETREADONLY, TRUE, 0);
    ovx::ui::Type(e, "\b");
    EXPECT_EQ(ovx::ui::Text(e), "1234");
}

TEST_F(Controls, MultiLineEditCountsLines) {
    HWND e = Make("Edit", "", ES_MULTILINE | ES_WANTRETURN, 22, 200, 80);
    SetWindowTextA(e, "one\r\ntwo\r\nthree");
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 2, 0), 10);
    EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, 10, 0), 5);
    // EM_GETLINE reads the buffer's capacity from its first WORD and copies without a terminator,
    // so only the returned 3 characters are compared.
    char line[16] = {};
    *reinterpret_cast<WORD*>(line) = sizeof line;
    EXPECT_EQ(SendMessageA(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
    EXPECT_EQ(std::string(line, 3), "two");
}

// LBS_SORT ignores case, giving Apple, apple pie, banana, pear. LB_FINDSTRINGEXACT also ignores
// case but needs a whole match, so "APPLE" finds 0 and "appl" finds nothing. LB_FINDSTRING starts
// after item 0 and matches a prefix, so "appl" finds item 1.
TEST_F(Controls, ListBoxSortsFindsAndKeepsItemData) {
    HWND l = Make("ListBox", "", LBS_NOTIFY | LBS_SORT | LBS_USETABSTOPS, 30, 150, 100);
    for (const char* s : {"pear", "Apple", "banana", "apple pie"})
        SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(ovx::ui::Items(l), (std::vector<std::string>{"Apple", "apple pie", "banana", "pear"}));
    EXPECT_EQ(SendMessageA(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("APPLE")), 0);
    EXPECT_EQ(SendMessageA(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("appl")), LB_ERR);
    EXPECT_EQ(SendMessageA(l, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("appl")), 1);  // after item 0, prefix
    // The item data belongs to index 2, which is "banana" after sorting.
    SendMessageA(l, LB_SETITEMDATA, 2, 0xBEEF);
    EXPECT_EQ(SendMessageA(l, LB_GETITEMDATA, 2, 0), 0xBEEF);
    int stops[2] = {40, 80};
    EXPECT_TRUE(SendMessageA(l, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)));
    // The y offset is 1 + 39 + 2 = 42, two pixels past the start of row 3, which is "pear"; the
    // click sends exactly one LBN_SELCHANGE.
    ovx::ui::ClickAt(l, 5, 1 + 13 * 3 + 2);  // the fourth row (13-pixel items of the default font)
    EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(Count(30, LBN_SELCHANGE), 1);
    // Index 9 is out of range, so LB_SETCURSEL fails, and the test expects the earlier selection
    // to be gone as well.
    EXPECT_EQ(SendMessageA(l, LB_SETCURSEL, 9, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), LB_ERR);
}

// There is no CBS_SORT, so "Sensor 1" stays at index 0 and keeps its item data after "Sensor 2" is
// chosen. Typed text leaves no current selection and gives one CBN_EDITCHANGE. CB_SELECTSTRING
// from -1 matches the prefix "sensor" regardless of case, at index 0.
TEST_F(Controls, ComboBoxItemDataEditTextAndSelection) {
    HWND c = Make("ComboBox", "", CBS_DROPDOWN, 40, 150, 100);
    int i = static_cast<int>(SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sensor 1")));
    SendMessageA(c, CB_SETITEMDATA, static_cast<WPARAM>(i), 1001);
    SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sensor 2"));
    EXPECT_TRUE(ovx::ui::Choose(c, "Sensor 2"));
    EXPECT_EQ(ovx::ui::Text(c), "Sensor 2");
    EXPECT_EQ(Count(40, CBN_SELCHANGE), 1);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 0, 0), 1001);
    ovx::ui::SetText(c, "typed");
    EXPECT_EQ(ovx::ui::Text(c), "typed");
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Count(40, CBN_EDITCHANGE), 1);
    EXPECT_EQ(SendMessageA(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("sensor")), 0);
    EXPECT_FALSE(ovx::ui::Choose(c, "Sensor 9"));
}

// A drop-down list has no edit field. Text that matches no item is refused with CB_ERR and the
// text stays empty, while "usb" matches regardless of case and shows the item's own spelling.
TEST_F(Controls, DropDownListShowsOnlyItsItems) {
    HWND c = Make("ComboBox", "", CBS_DROPDOWNLIST, 41, 150, 100);
    SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("USB"));
    EXPECT_EQ(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Serial")), CB_ERR);
    EXPECT_EQ(ovx::ui::Text(c), "");
    EXPECT_TRUE(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("usb")));
    EXPECT_EQ(ovx::ui::Text(c), "USB");
}

// Returns 1 when a < b, so larger item data sorts first. The data 10, 20 and 30 (Smith, Jones,
// Brown) sort as Brown, Jones, Smith.
int CALLBACK ByDataDescending(LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }

TEST_F(Controls, ListViewColumnsSubitemsSelectionAndSorting) {
    HWND lv = Make(WC_LISTVIEWA, "", LVS_REPORT | LVS_SINGLESEL, 50, 300, 150);
    const char* headers[] = {"Name", "Date", "Size"};
    for (int c = 0; c < 3; ++c) {
        // The fields in order are mask, fmt, cx, pszText, cchTextMax, iSubItem, iImage and iOrder:
        // each column is 80 wide and shows subitem c.
        LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<char*>(headers[c]), 0, c, 0, 0};
        EXPECT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col)), c);
    }
    const char* rows[][3] = {{"Smith", "2001", "10"}, {"Jones", "1999", "30"}, {"Brown", "2005", "20"}};
    for (int r = 0; r < 3; ++r) {
        // The fields in order are mask, iItem, iSubItem, state, stateMask, pszText, cchTextMax,
        // iImage, lParam and iIndent, so row r carries the data (r+1)*10 that the sort callback
        // compares.
        LVITEMA it{LVIF_TEXT | LVIF_PARAM, r, 0, 0, 0, const_cast<char*>(rows[r][0]), 0, 0, (r + 1) * 10, 0};
        // Each row is inserted at the end and must land at index r, because the subitem text below
        // is addressed by that index.
        ASSERT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), r);
        for (int s = 1; s < 3; ++s) {
            LVITEMA sub{};
            sub.iSubItem = s;
            sub.pszText = const_cast<char*>(rows[r][s]);
            // The row comes from wParam and the column from iSubItem; the struct's iItem is left
            // at zero.
            SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&sub));
        }
    }
    EXPECT_EQ(ovx::ui::Items(lv), (std::vector<std::string>{"Smith\t2001\t10", "Jones\t1999\t30", "Brown\t2005\t20"}));
    // Selection: one item at a time, each change notified.
    EXPECT_TRUE(ovx::ui::ChooseIndex(lv, 1));
    EXPECT_TRUE(ovx::ui::ChooseIndex(lv, 2));
    // With LVS_SINGLESEL, choosing row 2 deselects row 1, so exactly one row stays selected.
    EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(ovx::ui::Selection(lv), 2);
    ASSERT_FALSE(g_listChanges.empty());
    // The last item change recorded is row 2 gaining selection, so the deselection of row 1 was
    // reported before it.
    EXPECT_EQ(g_listChanges.back().iItem, 2);
    EXPECT_TRUE(g_listChanges.back().uNewState & LVIS_SELECTED);
    // Sorting with a callback on the item data; the selection moves with its item.
    SendMessageA(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&ByDataDescending));
    EXPECT_EQ(ovx::ui::Items(lv)[0], "Brown\t2005\t20");
    EXPECT_EQ(ovx::ui::Selection(lv), 0);
    // Column order is a display order of the header; the data keep their columns.
    int order[3] = {2, 0, 1};
    EXPECT_TRUE(SendMessageA(lv, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
    int back[3] = {};
    SendMessageA(lv, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(back));
    EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>(order, order + 3));
    // Column 0 appears twice, so the array is not a permutation and is refused.
    int bad[3] = {0, 0, 1};
    EXPECT_FALSE(SendMessageA(lv, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));
    // The fields in order are flags, psz, lParam, pt and vkDirection, so the search is for item
    // data 20. That is Jones, which sits at index 1 after the descending sort.
    LVFINDINFOA fi{LVFI_PARAM, nullptr, 20, {}, 0};
    EXPECT_EQ(SendMessageA(lv, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&fi)), 1);
    // The parent hears when the list gains and loses the focus.
    HWND edit = Make("Edit", "", 0, 53);
    // Cleared so that only the focus changes remain. The edit sends no WM_NOTIFY, so the list's
    // two notices are the only entries.
    g_notifies.clear();
    SetFocus(lv);
    SetFocus(edit);
    EXPECT_EQ(g_notifies, (std::vector<std::pair<int, UINT>>{{50, NM_SETFOCUS}, {50, NM_KILLFOCUS}}));
}

// Comparison callbacks a host might hand the list: ones that contradict
// themselves, and one that empties the list while it is asked.
int g_compareCalls = 0;
// Claims a < b for every pair, including both orders of the same pair.
int CALLBACK AlwaysLess(LPARAM, LPARAM, LPARAM) { return -1; }
// Gives -1, 0 or 1, depending on the pair and on a call count that keeps rising, so one pair can
// get different answers. With the nonnegative data from fill, the remainder is always between 0
// and 2.
int CALLBACK Erratic(LPARAM a, LPARAM b, LPARAM) { return int((a * 7 + b * 13 + ++g_compareCalls) % 3) - 1; }
HWND g_emptied = nullptr;
// On its third call, empties the list from inside the sort; otherwise it compares in ascending
// order, with a > b converting to 1 or 0.
int CALLBACK EmptiesTheList(LPARAM a, LPARAM b, LPARAM) {
    if (++g_compareCalls == 3) SendMessageA(g_emptied, LVM_DELETEALLITEMS, 0, 0);
    return a < b ? -1 : a > b;
}

TEST_F(Controls, ListViewSortSurvivesAnyCallback) {
    HWND lv = Make(WC_LISTVIEWA, "", LVS_REPORT, 52, 300, 150);
    LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<char*>("N"), 0, 0, 0, 0};
    SendMessageA(lv, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&col));
    // Each row's text and item data both equal its index, so every row's text parses back to a
    // distinct number between 0 and 39.
    const int kRows = 40;
    auto fill = [&] {
        SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0);
        for (int r = 0; r < kRows; ++r) {
            std::string text = std::to_string(r);
            LVITEMA it{LVIF_TEXT | LVIF_PARAM, r, 0, 0, 0, text.data(), 0, 0, r, 0};
            SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
        }
    };
    // Whatever the answers, the rows afterwards are the same rows, each once.
    for (PFNLVCOMPARE cmp : {&AlwaysLess, &Erratic}) {
        fill();
        for (UINT m : {UINT(LVM_SORTITEMS), UINT(LVM_SORTITEMSEX)}) {
            EXPECT_TRUE(SendMessageA(lv, m, 0, reinterpret_cast<LPARAM>(cmp)));
            std::vector<std::string> rows = ovx::ui::Items(lv);
            ASSERT_EQ(rows.size(), size_t(kRows));
            std::vector<int> seen(kRows, 0);
            // Counts each number seen; a lost or duplicated row leaves a count other than 1. Each
            // row has a single column, so its text has no tab in it.
            for (const std::string& r : rows) ++seen[size_t(std::stoi(r))];
            EXPECT_EQ(seen, std::vector<int>(kRows, 1));
        }
    }
    // A list changed during the sort is left as the callback made it.
    fill();
    g_emptied = lv;
    // Erratic has already advanced the shared counter, so it is reset here so that the third call
    // of this sort is the one that deletes.
    g_compareCalls = 0;
    // The sort reports failure and leaves the list exactly as the callback left it, with 0 items.
    EXPECT_FALSE(SendMessageA(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&EmptiesTheList)));
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(Controls, HeaderClickNotifiesColumnClickAndCarriesTheSortArrow) {
    HWND lv = Make(WC_LISTVIEWA, "", LVS_REPORT, 51, 300, 150);
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<char*>(c ? "B" : "A"), 0, c, 0, 0};
        SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // Both columns are 100 wide, so x = 150 falls in the second column, and y = 5 is within the
    // header row.
    ovx::ui::ClickAt(lv, 150, 5);  // the header's second column
    bool found = false;
    // The notice comes from the list view's id 51 rather than from the header.
    for (auto& n : g_notifies) found |= n.first == 51 && n.second == LVN_COLUMNCLICK;
    EXPECT_TRUE(found);
    HWND header = reinterpret_cast<HWND>(SendMessageA(lv, LVM_GETHEADER, 0, 0));
    HDITEMA hd{};
    hd.mask = HDI_FORMAT;
    // Only the format is written; HDM_GETITEMA with the same mask reads the sort flag back.
    hd.fmt = HDF_STRING | HDF_SORTDOWN;
    SendMessageA(header, HDM_SETITEMA, 1, reinterpret_cast<LPARAM>(&hd));
    HDITEMA got{};
    got.mask = HDI_FORMAT;
    SendMessageA(header, HDM_GETITEMA, 1, reinterpret_cast<LPARAM>(&got));
    EXPECT_TRUE(got.fmt & HDF_SORTDOWN);
}

TEST_F(Controls, ProgressBarRangePositionStepAndColours) {
    HWND p = Make(PROGRESS_CLASSA, "", PBS_VERTICAL, 60);
    // MAKELPARAM packs the low limit 0 and the high limit 255 into one LPARAM.
    SendMessageA(p, PBM_SETRANGE, 0, MAKELPARAM(0, 255));
    EXPECT_EQ(SendMessageA(p, PBM_SETPOS, 300, 0), 0);  // the previous position
    EXPECT_EQ(SendMessageA(p, PBM_GETPOS, 0, 0), 255);   // clamped
    PBRANGE r{};
    // TRUE asks for the low limit as the return value; the struct receives both limits.
    SendMessageA(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.iHigh, 255);
    SendMessageA(p, PBM_SETRANGE32, 0, 40);
    SendMessageA(p, PBM_SETPOS, 35, 0);
    SendMessageA(p, PBM_SETSTEP, 10, 0);
    SendMessageA(p, PBM_STEPIT, 0, 0);
    // Traced: 35 + 10 = 45 lies past the high limit of 40, and the test expects 45 - 40 = 5.
    EXPECT_EQ(SendMessageA(p, PBM_GETPOS, 0, 0), 5);  // past the end: round again
    // PBM_SETBARCOLOR returns the previous colour: CLR_DEFAULT the first time, then the 0xFF00
    // just set.
    EXPECT_EQ(SendMessageA(p, PBM_SETBARCOLOR, 0, 0xFF00), static_cast<LRESULT>(CLR_DEFAULT));
    EXPECT_EQ(SendMessageA(p, PBM_SETBARCOLOR, 0, 0x8CFF), 0xFF00);
}

TEST_F(Controls, StatusBarPartsAndTexts) {
    // "Ready" goes into part 0, and 70 becomes the control id.
    HWND s = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "Ready", parent, 70);
    // Each entry is the right edge of a part; -1 stretches the last part to the window's right
    // edge, so part 1 spans 100 to 200.
    int parts[3] = {100, 200, -1};
    SendMessageA(s, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    SendMessageA(s, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("Channel 3"));
    char buf[32] = {};
    // The low word of the result is the text length, which is 9 for "Channel 3".
    EXPECT_EQ(SendMessageA(s, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(buf)), 9);
    EXPECT_STREQ(buf, "Channel 3");
    EXPECT_EQ(SendMessageA(s, SB_GETPARTS, 0, 0), 3);
    RECT r;
    SendMessageA(s, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 200);
}

TEST_F(Controls, DatePickerKeepsValidDatesAndNotifiesChanges) {
    HWND d = Make(DATETIMEPICK_CLASSA, "", DTS_SHORTDATEFORMAT | DTS_SHOWNONE, 80);
    // The fields in order are wYear, wMonth, wDayOfWeek and wDay: 29 February 2024 is a leap day,
    // while the same day in 2023 does not exist and is refused.
    SYSTEMTIME t{2024, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SendMessageA(d, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)));
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageA(d, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
    SYSTEMTIME got{};
    EXPECT_EQ(SendMessageA(d, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_VALID);
    EXPECT_EQ(got.wDay, 29);
    // The test expects the short date format to read month/day/year, and SetText below is parsed
    // the same way.
    EXPECT_EQ(ovx::ui::Text(d), "02/29/2024");
    ovx::ui::SetText(d, "12/31/1999");
    SendMessageA(d, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.wYear, 1999);
    bool changed = false;
    for (auto& n : g_notifies) changed |= n.first == 80 && n.second == DTN_DATETIMECHANGE;
    EXPECT_TRUE(changed);
    // DTS_SHOWNONE allows the no-date state, so no SYSTEMTIME is passed, and reading back reports
    // GDT_NONE.
    EXPECT_TRUE(SendMessageA(d, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(SendMessageA(d, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_NONE);
}

TEST_F(Controls, MenusWithDynamicItemsCheckMarksAndAChosenPopup) {
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 118, "Always On Top");
    AppendMenuA(popup, MF_STRING, 116, "Mini Monitor");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    // Ids run from 1792 to 1812, so id 1812 is i = 20, whose text ends in 1020; the list holds 2
    // strings, 1 separator and 21 sizes, 24 items in all.
    for (int i = 0; i < 21; ++i) AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(1792 + i), ("Size 2   " + std::to_string(1000 + i)).c_str());
    EXPECT_EQ(GetMenuItemCount(popup), 24);
    // CheckMenuItem returns the state before the change, so the first call reports unchecked and
    // the second reports checked.
    EXPECT_EQ(CheckMenuItem(popup, 118, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_TRUE(GetMenuState(popup, 118, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(popup, 118, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    char text[32];
    GetMenuStringA(popup, 1812, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Size 2   1020");
    EnableMenuItem(popup, 116, MF_BYCOMMAND | MF_GRAYED);
    ovx::ui::QueuePopupMenuChoice(116);  // greyed: not choosable
    // With TPM_RETURNCMD the chosen id is the return value, and 0 means that nothing was chosen.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, parent, nullptr), 0);
    ovx::ui::QueuePopupMenuChoice(1812);
    // Without TPM_RETURNCMD the choice is posted to the parent as WM_COMMAND, so PumpPending must
    // deliver it before Count can see id 1812 with code 0.
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_LEFTALIGN, 10, 10, 0, parent, nullptr));
    ovx::ui::PumpPending();
    EXPECT_EQ(Count(1812, 0), 1);
    // Removing position 0 (id 118) makes 116 the first item.
    EXPECT_TRUE(DeleteMenu(popup, 0, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemID(popup, 0), 116u);
    DestroyMenu(popup);
    EXPECT_FALSE(IsMenu(popup));
}

TEST_F(Controls, TrayIconAddModifyDeleteAndCallback) {
    // The fields in order are cbSize, hWnd, uID, uFlags, uCallbackMessage, hIcon and szTip. The
    // window together with uID 1000 identifies the icon.
    NOTIFYICONDATAA nid{sizeof nid, parent, 1000, NIF_MESSAGE | NIF_ICON | NIF_TIP, 1280, LoadIconA(nullptr, IDI_APPLICATION), "OVX Wireless Monitor"};
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));  // once per window and id
    // With only NIF_TIP set, the change touches just the tip, so the callback message 1280 stays
    // as it was added.
    nid.uFlags = NIF_TIP;
    std::strcpy(nid.szTip, "Changed");
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &nid));
    auto icons = ovx::ui::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Changed");
    EXPECT_EQ(icons[0].callbackMessage, 1280u);
    EXPECT_TRUE(ovx::ui::SendTrayMouse(parent, 1000, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    EXPECT_TRUE(ovx::ui::TrayIcons().empty());
    // The icon is already gone, so deleting it again fails.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
}

// ---- A wizard ----------------------------------------------------------------------------------

int g_refuseCancel = 0;
// The names of the pages in the order they were activated, including repeat visits.
std::vector<std::string> g_pagesShown;

// All pages share this procedure. WM_INITDIALOG's lParam points to the page's PROPSHEETPAGEA,
// whose lParam is the page's index (0 to 2); it is kept in DWLP_USER so later notifications can
// find the name. A page's parent is the sheet.
INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM, LPARAM l) {
    static const char* names[] = {"Welcome", "Options", "Done"};
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<PROPSHEETPAGEA*>(l)->lParam);
        return TRUE;
    }
    if (msg != WM_NOTIFY) return FALSE;
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    HWND sheet = GetParent(page);
    auto index = GetWindowLongPtrA(page, DWLP_USER);
    switch (hdr->code) {
        case PSN_SETACTIVE:
            g_pagesShown.push_back(names[index]);
            // The first page gets only Next, the middle page Back and Next, and the last page Back
            // and Finish, which replaces Next.
            SendMessageA(sheet, PSM_SETWIZBUTTONS, 0,
                         index == 0 ? PSWIZB_NEXT : index == 1 ? (PSWIZB_BACK | PSWIZB_NEXT) : (PSWIZB_BACK | PSWIZB_FINISH));
            // DWLP_MSGRESULT carries the notification's answer; 0 accepts the activation.
            SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
            return TRUE;
        case PSN_QUERYCANCEL:
            // A nonzero result refuses the cancel, so the value of g_refuseCancel decides whether
            // Cancel closes the sheet.
            SetWindowLongPtrA(page, DWLP_MSGRESULT, g_refuseCancel);
            return TRUE;
    }
    return FALSE;
}

TEST_F(Controls, WizardGoesForwardAndBackRefusesCancelAndFinishes) {
    std::vector<ovx::test::DialogTemplateBuilder> templates;
    for (const char* text : {"Welcome to setup", "Choose options", "Ready"}) {
        templates.emplace_back("", WS_CHILD | DS_CONTROL, 0, 0, 200, 100);
        templates.back().Item(0x82, "", text, 1, SS_LEFT, 5, 5, 150, 10);
    }
    PROPSHEETPAGEA pages[3] = {};
    // Pointers from Get are taken only after the last emplace_back, so the vector no longer grows
    // while the pages hold them.
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEA);
        pages[i].dwFlags = PSP_DLGINDIRECT;
        pages[i].pResource = templates[static_cast<size_t>(i)].Get();
        pages[i].pfnDlgProc = PageProc;
        pages[i].lParam = i;
    }
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD;
    h.hwndParent = parent;
    h.pszCaption = "Setup";
    h.nPages = 3;
    h.ppsp = pages;
    g_pagesShown.clear();
    g_refuseCancel = 1;
    // The caption check makes the handler act only on the sheet. Traced: Welcome, then Next to
    // Options, then Next to Done, where Finish shows and Next hides. Cancel is refused, Back
    // returns to Options, and Next goes to Done again.
    ovx::ui::OnDialog([](HWND dlg) {
        if (ovx::ui::Text(dlg) != "Setup") return;
        HWND next = GetDlgItem(dlg, ID_WIZNEXT), back = GetDlgItem(dlg, ID_WIZBACK), finish = GetDlgItem(dlg, ID_WIZFINISH);
        EXPECT_FALSE(ovx::ui::IsEnabled(back));
        ovx::ui::Click(next);
        ovx::ui::PumpPending();
        ovx::ui::Click(next);
        ovx::ui::PumpPending();
        EXPECT_TRUE(ovx::ui::IsVisible(finish));
        EXPECT_FALSE(ovx::ui::IsVisible(next));
        ovx::ui::Click(GetDlgItem(dlg, IDCANCEL));  // refused by the page
        EXPECT_TRUE(IsWindow(dlg));
        ovx::ui::Click(back);
        ovx::ui::PumpPending();
        ovx::ui::Click(next);
        ovx::ui::PumpPending();
        g_refuseCancel = 0;
        ovx::ui::Click(finish);
    });
    // Finishing gives 1. The handler is removed afterwards so that later dialogs in other tests do
    // not run it.
    EXPECT_EQ(PropertySheetA(&h), 1);
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(g_pagesShown, (std::vector<std::string>{"Welcome", "Options", "Done", "Options", "Done"}));
}

// One template serves both pages. Without PSH_WIZARD the sheet has tabs, and removing page 0
// leaves one tab and still a current page.
TEST_F(Controls, PropertySheetPagesCanBeRemovedAndCancelEndsWithZero) {
    ovx::test::DialogTemplateBuilder t("", WS_CHILD | DS_CONTROL, 0, 0, 150, 80);
    t.Item(0x82, "", "page", 1, SS_LEFT, 5, 5, 100, 10);
    PROPSHEETPAGEA pages[2] = {};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEA);
        pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        pages[i].pResource = t.Get();
        pages[i].pfnDlgProc = PageProc;
        pages[i].pszTitle = i ? "Second" : "First";
        pages[i].lParam = i;
    }
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = "Options";
    h.nPages = 2;
    h.ppsp = pages;
    g_refuseCancel = 0;
    ovx::ui::OnDialog([](HWND dlg) {
        if (ovx::ui::Text(dlg) != "Options") return;
        HWND tab = reinterpret_cast<HWND>(SendMessageA(dlg, PSM_GETTABCONTROL, 0, 0));
        EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
        SendMessageA(dlg, PSM_REMOVEPAGE, 0, 0);
        EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 1);
        EXPECT_NE(reinterpret_cast<HWND>(SendMessageA(dlg, PSM_GETCURRENTPAGEHWND, 0, 0)), nullptr);
        // Escape cancels the sheet, and since g_refuseCancel is 0 the pages allow it, so
        // PropertySheetA returns 0.
        ovx::ui::Key(GetDlgItem(dlg, IDOK), VK_ESCAPE);
    });
    EXPECT_EQ(PropertySheetA(&h), 0);
    ovx::ui::ClearDialogHandlers();
}
}  // namespace
