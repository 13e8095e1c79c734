// The query dialog's columns apart from the dialog: widths per search level
// and the order its sort callback gives, on a list view of its own.

#include "dialogs/data_list_columns.h"

#include <ovx/platform/ui_automation.h>
#include <win/commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ovxdata::data_list;

struct WidthCase {
    int level;
    int listWidth;
    std::vector<int> widths;  // worked by hand, truncated toward zero
};

TEST(DataListColumns, WidthsFollowTheSearchLevel) {
    const WidthCase cases[] = {
        {0, 500, {175, 175, 175, 0, 0, 0, 0, 0}},
        {-1, 500, {175, 175, 175, 0, 0, 0, 0, 0}},
        {1, 500, {75, 75, 75, 75, 125, 125, 75, 75}},
        {3, 500, {75, 75, 75, 75, 125, 125, 75, 75}},
        {0, 333, {116, 116, 116, 0, 0, 0, 0, 0}},     // 0.35 x 333 = 116.55
        {2, 333, {49, 49, 49, 49, 83, 83, 49, 49}},   // 0.15 x 333 = 49.95, 0.25 x 333 = 83.25
    };
    for (const WidthCase& c : cases) {
        int widths[kColumnCount];
        ColumnWidths(c.level, c.listWidth, widths);
        EXPECT_EQ(std::vector<int>(widths, widths + kColumnCount), c.widths) << c.level << " " << c.listWidth;
    }
}

class SortedList : public testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
        for (int c = 0; c < kColumnCount; ++c) {
            LVCOLUMNA column{LVCF_WIDTH | LVCF_SUBITEM, 0, 40, nullptr, 0, c, 0, 0};
            SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(c), reinterpret_cast<LPARAM>(&column));
        }
    }
    void TearDown() override { DestroyWindow(list); }
    // Rows with these texts in one column; item data is the insertion index + 1.
    void Fill(int column, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            LVITEMA item{LVIF_TEXT | LVIF_PARAM, int(i), 0, 0, 0, const_cast<char*>(""), 0, 0, LPARAM(i + 1), 0};
            const int row = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
            LVITEMA sub{};
            sub.iSubItem = column;
            sub.pszText = const_cast<char*>(texts[i].c_str());
            SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
        }
    }
    int Compare(int column, bool ascending, LPARAM a, LPARAM b) {
        SortParameters sort{list, column, ascending};
        return CompareRows(a, b, reinterpret_cast<LPARAM>(&sort));
    }
    HWND list = nullptr;
};

TEST_F(SortedList, DatesCompareByTheCalendarAndTextsThatAreNoDatesComeLast) {
    const std::vector<std::string> texts{"1/2/2005", "not a date", "12/1/2004", "", "3/15/2010", "12/1/2004"};
    Fill(kDateColumn, texts);
    const LPARAM n = LPARAM(texts.size());
    for (bool ascending : {true, false}) {
        // A strict weak ordering over every pair and triple of rows.
        for (LPARAM a = 1; a <= n; ++a) {
            EXPECT_EQ(Compare(kDateColumn, ascending, a, a), 0);
            for (LPARAM b = 1; b <= n; ++b) {
                const int ab = Compare(kDateColumn, ascending, a, b), ba = Compare(kDateColumn, ascending, b, a);
                EXPECT_EQ(ab < 0, ba > 0) << a << " " << b;
                for (LPARAM c = 1; c <= n; ++c) {
                    if (ab < 0 && Compare(kDateColumn, ascending, b, c) < 0) {
                        EXPECT_LT(Compare(kDateColumn, ascending, a, c), 0);
                    }
                }
            }
        }
    }
    // Rows 1..6 hold the texts above: 1 Dec 2004 (3, 6) < 2 Jan 2005 (1) < 15 Mar 2010 (5) < no date (2, 4).
    EXPECT_LT(Compare(kDateColumn, true, 3, 1), 0);
    EXPECT_LT(Compare(kDateColumn, true, 1, 5), 0);
    EXPECT_LT(Compare(kDateColumn, true, 5, 2), 0);
    EXPECT_EQ(Compare(kDateColumn, true, 3, 6), 0);
    EXPECT_EQ(Compare(kDateColumn, true, 2, 4), 0);
    EXPECT_GT(Compare(kDateColumn, false, 3, 1), 0) << "descending puts the later first";
    EXPECT_LT(Compare(kDateColumn, false, 5, 2), 0) << "no date stays last";
}

TEST_F(SortedList, TextsCompareWithoutRegardToCase) {
    Fill(0, {"smith", "Brown", "SMITH", "\xc9mile", "\xe9mile", "b"});
    EXPECT_EQ(Compare(0, true, 1, 3), 0);
    EXPECT_LT(Compare(0, true, 6, 2), 0);   // "b" before "Brown"
    EXPECT_LT(Compare(0, true, 2, 1), 0);
    EXPECT_EQ(Compare(0, true, 4, 5), 0);   // E acute in both cases (Windows-1252)
    EXPECT_GT(Compare(0, false, 2, 1), 0);
    // A row that is not in the list compares as an empty text.
    EXPECT_LT(Compare(0, true, 99, 1), 0);
}

}  // namespace
